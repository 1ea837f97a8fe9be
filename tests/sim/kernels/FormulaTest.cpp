// The turbulence, its noise volume and the births, each against its formula written out here
// step by step, so that none of them can change without a test failing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/kernels/Burst.h"
#include "sim/kernels/SimKernels.h"
#if TN_GPU_CPU
#include "sim/kernels/Turbulence.h"
#endif
#include "tests/sim/kernels/SimFixture.h"
#include "vortex/VortexModel.h"

namespace {

using simtest::Particle;
using simtest::SimTest;

constexpr float kTwoPi = 6.28318530717959f;

// The arithmetic relies on unsigned wrap-around. Zero maps to zero, which is why Draws adds a
// constant before each hash.
uint32_t Hash(uint32_t h) {
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

// h_k = hash(h_{k-1} + 0x9E3779B9), u_k = (h_k >> 8) 2^-24.
struct Draws {
  // The caller sets the starting state; Next advances it by one hash per draw.
  uint32_t h;
  // The order of calls is part of each birth's formula: one draw more or less changes every later
  // value of that particle. The result keeps 24 bits, which a float holds exactly, and lies from 0
  // to just below 1.
  float Next() {
    h = Hash(h + 0x9E3779B9u);
    return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
  }
};

// ---- the turbulence volume ----

float Corner(int ix, int iy, int iz, uint32_t stream) {
  // The mask makes the lattice repeat every 8 corners, for negative indices too: -1 becomes 7. At
  // 8 texels per lattice cell that is 64 texels, the side of the volume, so its opposite faces
  // join without a seam.
  const uint32_t key = (static_cast<uint32_t>(ix & 7) * 73856093u) ^
                       (static_cast<uint32_t>(iy & 7) * 19349663u) ^
                       (static_cast<uint32_t>(iz & 7) * 83492791u) ^ stream;
  // The 24 bits scaled by 2^-23 span 0 to 2, and the shift brings them to -1 up to just below 1.
  return static_cast<float>(Hash(key) >> 8) * (1.0f / 8388608.0f) - 1.0f;
}

// The weight runs from 0 to 1 with zero slope and curvature at both ends, so neighbouring lattice
// cells join smoothly. Halfway it is 0.1875 - 0.9375 + 1.25 = 0.5.
float Fade(float t) {
  return 6.0f * std::pow(t, 5.0f) - 15.0f * std::pow(t, 4.0f) + 10.0f * std::pow(t, 3.0f);
}

float Noise(float x, float y, float z, uint32_t stream) {
  // A plain cast would round towards zero and put negative points into the wrong cell. Texel 0
  // needs this: half a texel to its left is -0.0625, which lies in cell -1 with fraction 0.9375.
  const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y)),
            iz = static_cast<int>(std::floor(z));
  const float tx = Fade(x - std::floor(x)), ty = Fade(y - std::floor(y)),
              tz = Fade(z - std::floor(z));
  float sum = 0.0f;
  for (int c = 0; c < 8; ++c) {
    // The three bits of c choose the corner: c = 5 is dx 1, dy 0, dz 1.
    const int dx = c & 1, dy = c >> 1 & 1, dz = c >> 2;
    const float weight = (dx ? tx : 1.0f - tx) * (dy ? ty : 1.0f - ty) * (dz ? tz : 1.0f - tz);
    sum += weight * Corner(ix + dx, iy + dy, iz + dz, stream);
  }
  return sum;
}

// psi_m at a point in texels: N(c) = n(c, S1) + 0.5 n(2c + (3.1, 1.7, 5.3), S2), c = texel / 8.
float Potential(int m, float x, float y, float z, uint32_t seed) {
  // Each of the three components has two octaves, and each of these six noises gets its own stream
  // derived from the seed.
  const uint32_t b = seed * 0xDAA66D13u;
  const uint32_t streams[3][2] = {
      {b, b + 0x538453D7u}, {b + 0x9E3779B1u, b + 0xF1BBCD88u}, {b + 0x3C6EF362u, b + 0x8FF34739u}};
  const float cx = x / 8.0f, cy = y / 8.0f, cz = z / 8.0f;
  // The second octave has twice the frequency and half the amplitude. Its offset keeps its lattice
  // points off those of the first, and since it repeats every 32 texels it still fits the volume.
  return Noise(cx, cy, cz, streams[m][0]) +
         0.5f * Noise(2.0f * cx + 3.1f, 2.0f * cy + 1.7f, 2.0f * cz + 5.3f, streams[m][1]);
}

// 2.8 curl psi by central differences half a texel either side.
float4 ExpectedTexel(int i, int j, int k, uint32_t seed) {
  const float x = static_cast<float>(i), y = static_cast<float>(j), z = static_cast<float>(k);
  // The two points are exactly one texel apart, so the difference is already the derivative per
  // texel and needs no division.
  const auto d = [&](int m, int axis) {
    const float a = axis == 0 ? 0.5f : 0.0f, b = axis == 1 ? 0.5f : 0.0f,
                c = axis == 2 ? 0.5f : 0.0f;
    return Potential(m, x + a, y + b, z + c, seed) - Potential(m, x - a, y - b, z - c, seed);
  };
  // The x component is the y derivative of the third potential minus the z derivative of the
  // second, and the others follow by rotating the axes. The divergence of a curl vanishes, so this
  // noise neither gathers nor spreads air.
  return make_float4(2.8f * (d(2, 1) - d(1, 2)), 2.8f * (d(0, 2) - d(2, 0)),
                     2.8f * (d(1, 0) - d(0, 1)), 0.0f);
}

class Formulas : public SimTest {};

TEST_F(Formulas, TurbulenceTexelsAreTheCurlOfTheNoisePotential) {
  constexpr int n = 64;
  for (const uint32_t seed : {1u, 7u}) {
    float4* out = Alloc<float4>(n * n * n);
    tn::LaunchBuildTurb(out, seed);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<float4> texels = Download(out, n * n * n);
    // Among the picks are lattice points such as (8, 8, 8), where the first octave's fractions are
    // zero, and texels at 0 and 63, whose differences reach across the seam.
    const int picks[][3] = {{0, 0, 0},    {1, 0, 0},    {0, 1, 0},    {0, 0, 1},   {7, 8, 9},
                            {8, 8, 8},    {63, 63, 63}, {63, 0, 31},  {12, 40, 3}, {33, 17, 56},
                            {5, 62, 14},  {48, 24, 61}, {31, 32, 33}, {16, 0, 47}, {2, 59, 23},
                            {57, 11, 38}, {20, 20, 20}, {44, 6, 50},  {9, 53, 0},  {63, 31, 8},
                            {27, 45, 12}, {39, 2, 63}};
    for (const auto& t : picks) {
      // The volume is stored with x running fastest, then y, then z.
      const float4 got = texels[t[0] + n * (t[1] + n * t[2])];
      const float4 want = ExpectedTexel(t[0], t[1], t[2], seed);
      EXPECT_NEAR(got.x, want.x, 1e-5f) << seed << " (" << t[0] << ", " << t[1] << ", " << t[2];
      EXPECT_NEAR(got.y, want.y, 1e-5f) << seed << " (" << t[0] << ", " << t[1] << ", " << t[2];
      EXPECT_NEAR(got.z, want.z, 1e-5f) << seed << " (" << t[0] << ", " << t[1] << ", " << t[2];
      EXPECT_EQ(got.w, 0.0f);
    }
  }
}

// ---- the turbulence term ----
// Evaluated on the host, which only the CPU runtime allows.
#if TN_GPU_CPU

float4 Sample(cudaTextureObject_t t, float x, float y, float z) {
  return tex3D<float4>(t, x, y, z);
}

// The noise is carried along by the swirl in two layers. Each follows the flow for one period,
// restarts elsewhere in the volume and is faded out around its restart, so that the shearing never
// builds up without limit.
tn::V3f ExpectedTurbulence(const tn::VortexParams& p, const tn::WindTerms& w,
                           cudaTextureObject_t texture) {
  const tn::V3f zero{0.0f, 0.0f, 0.0f};
  // Written as a negation so that a NaN amplitude also yields zero.
  if (!(p.turbLarge + p.turbMedium + p.turbSmall > 0.0f)) return zero;
  const float inside = w.h > -5.0f ? 1.0f : 0.0f;
  // The envelope is 1.25 on the axis and falls towards 0.25 far outside, so some turbulence
  // remains in the surrounding air.
  const float envelope = inside * (std::exp(-std::pow(w.r / (2.5f * w.coreR), 2.0f)) + 0.25f);
  // The floor on the speed avoids a division by zero and limits the period to 80. With the test's
  // 0.8 the period is 5.
  const float period = 4.0f / std::max(p.turbSpeed, 0.05f);
  const float ph = p.time / period;
  // The limit keeps the turn rate bounded near the axis, where dividing by a small r would make it
  // very large.
  const float omega = std::clamp(w.vTheta / w.r, -2.0f, 2.0f);
  const float k = 1.0f / (8.0f * std::max(p.turbScale, 1.0f));
  tn::V3f sum = zero;
  for (const float t : {ph, ph + 0.5f}) {
    // Floor rather than truncation keeps the fraction between 0 and 1 for negative times, which
    // the test also samples.
    const float j = std::floor(t);
    const float f = t - j;
    // The weight is 0 at the restart and 1 midway. The layers are half a period apart, so their
    // weights add up to 1: fractions 0.2 and 0.7 give 0.4 and 0.6.
    const float weight = 1.0f - std::fabs(2.0f * f - 1.0f);
    const float tau = period * f;
    // The point is turned back by the angle the flow has covered since this layer's restart, which
    // finds where its air came from.
    const float beta = -omega * tau;
    // The multiples of j move every restart to another part of the volume. The jump is invisible
    // because the layer's weight is zero at that moment.
    const float X = w.dx * std::cos(beta) - w.dy * std::sin(beta) + 37.1f * j;
    const float Y = w.dy * std::cos(beta) + w.dx * std::sin(beta) + 11.7f * j;
    const float Z = w.h - 0.5f * w.w * tau + 23.3f * j;
    const float4 a = Sample(texture, k * X, k * Y, k * Z);
    // The same volume is read at 1, 3.1 and 9.7 times the frequency for the large, medium and
    // small eddies. The added 5 and 9 stop the three reads from coinciding at the origin.
    const float4 b = Sample(texture, k * (3.1f * X + 5.0f), k * 3.1f * Y, k * 3.1f * Z);
    const float4 c = Sample(texture, k * 9.7f * X, k * (9.7f * Y + 9.0f), k * 9.7f * Z);
    sum.x += weight * (p.turbLarge * a.x + p.turbMedium * b.x + p.turbSmall * c.x);
    sum.y += weight * (p.turbLarge * a.y + p.turbMedium * b.y + p.turbSmall * c.y);
    sum.z += weight * (p.turbLarge * a.z + p.turbMedium * b.z + p.turbSmall * c.z);
  }
  return tn::V3f{envelope * sum.x, envelope * sum.y, envelope * sum.z};
}

TEST_F(Formulas, TurbulenceFollowsItsFormulaAtManyPoints) {
  simtest::Context c = Create(1024);
  ASSERT_NE(c->turbulence, 0u);
  tn::VortexParams p;
  p.turbLarge = 8.0f;
  p.turbMedium = 5.0f;
  p.turbSmall = 3.0f;
  p.turbScale = 1.7f;
  p.turbSpeed = 0.8f;
  int checked = 0, nonZero = 0;
  for (int i = 0; i < 24; ++i) {
    // The times run from -1.1 to about 7.4. With a period of 5 this covers negative phases and
    // several restarts.
    p.time = 0.37f * static_cast<float>(i) - 1.1f;
    p.spin = i % 3 == 0 ? -1.0f : 1.0f;
    const float angle = 0.7f * static_cast<float>(i);
    const float radius = 3.0f + 9.0f * static_cast<float>(i % 7);
    const float x = p.x + radius * std::cos(angle), y = p.y + radius * std::sin(angle);
    // Point 5 lies 6 below p.z, past the cut at -5 where the turbulence ends. Points 0, 9 and 18
    // are only 4 below and still count.
    const float z = p.z + (i == 5 ? -6.0f : -4.0f + 13.0f * static_cast<float>(i % 9));
    tn::WindTerms terms{};
    (void)VortexWindAt(p, x, y, z, &terms);
    const tn::V3f got = tn::TurbulenceAt(p, terms, c->turbulence);
    const tn::V3f want = ExpectedTurbulence(p, terms, c->turbulence);
    EXPECT_NEAR(got.x, want.x, 1e-5f) << i;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << i;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << i;
    ++checked;
    // Two zeros would agree whatever the formula, so the points with a real value are counted and
    // their number checked at the end.
    if (std::fabs(want.x) + std::fabs(want.y) + std::fabs(want.z) > 0.01f) ++nonZero;
  }
  EXPECT_GE(checked, 20);
  EXPECT_GE(nonZero, 20) << "the points sample real turbulence";
  // No volume, or no amplitude: nothing.
  tn::WindTerms terms{};
  (void)VortexWindAt(p, p.x + 20.0f, p.y, p.z + 10.0f, &terms);
  const tn::V3f none = tn::TurbulenceAt(p, terms, 0);
  EXPECT_EQ(none.x, 0.0f);
  p.turbLarge = p.turbMedium = p.turbSmall = 0.0f;
  EXPECT_EQ(tn::TurbulenceAt(p, terms, c->turbulence).z, 0.0f);
}
#endif  // TN_GPU_CPU

// ---- births ----

struct Born {
  // The age is missing because ExpectSame requires zero for each birth. The flag underCloud is not
  // compared; it lets the test count which branch was taken.
  float x, y, z, vx, vy, vz, life;
  uint32_t tag;
  bool underCloud;  // condensation of the cloud base rather than of the funnel
};

void ExpectSame(const Particle& got, const Born& want, const char* what) {
  EXPECT_EQ(got.x, want.x) << what;
  EXPECT_EQ(got.y, want.y) << what;
  EXPECT_EQ(got.z, want.z) << what;
  EXPECT_EQ(got.age, 0.0f) << what;
  EXPECT_EQ(got.vx, want.vx) << what;
  EXPECT_EQ(got.vy, want.vy) << what;
  EXPECT_EQ(got.vz, want.vz) << what;
  EXPECT_EQ(got.life, want.life) << what;
  EXPECT_EQ(got.tag, want.tag) << std::hex << what;
}

// The radius grows with the power 1.5 of the relative height: a quarter of the way up it has an
// eighth of the flare, and from the cloud base upwards all of it. The inner maximum guards the
// division against a zero cloud base.
float CoreRadiusAt(const tn::VortexParams& p, float h) {
  const float s = std::clamp(h / std::max(p.cloudBase, 1.0f), 0.0f, 1.0f);
  return p.coreRadius * (1.0f + p.flare * s * std::sqrt(s));
}

// Thread i of kEmit without a collider (every ground point is taken at the first attempt).
Born ExpectedBirth(const tn::EmitD& e, const tn::VortexParams& p, long long i) {
  const uint32_t kind = i < e.count[0] ? 0u : (i < e.count[0] + e.count[1] ? 1u : 2u);
  const uint64_t serial = e.emitted + static_cast<uint64_t>(i);
  // This sum wraps to the lower word of the serial number, while the upper word enters the hash
  // separately below.
  const uint32_t lower = static_cast<uint32_t>(i) + static_cast<uint32_t>(e.emitted);
  Draws u{Hash((static_cast<uint32_t>(p.seed) * 0x68BC21EBu) ^ static_cast<uint32_t>(serial >> 32) ^
               (lower * 0x9E3779B1u))};
  Born b{};
  if (kind != 2) {
    float footX, footY;
    p.FunnelAxisAt(0.0f, &footX, &footY);
    const float ro = (kind == 0 ? e.pickupRadius : 1.6f) * p.coreRadius;
    const float ri = 0.25f * p.coreRadius;
    const float a = kTwoPi * u.Next();
    // Drawing the squared radius evenly spreads the births evenly over the ring's area; an even
    // draw of the radius itself would crowd the inner edge. For radii 0.25 and 3, a draw of 0.5
    // gives 2.13.
    const float rho = std::sqrt((ro * ro - ri * ri) * u.Next() + ri * ri);
    b.x = footX + rho * std::cos(a);
    b.y = footY + rho * std::sin(a);
    b.z = e.groundZ + 0.5f + 2.0f * u.Next();
    uint32_t colour = 0x86704Fu;
    if (kind == 1) {
      // These draws happen for debris alone, so its life comes from a later draw than that of
      // dust.
      b.vz = 5.0f + 10.0f * u.Next();
      const float v = (0.18f + 0.25f * u.Next()) * 255.0f;
      const float t = u.Next();
      // Red reaches at most 0.43 * 255 * 1.4, about 153, so no channel can spill into its
      // neighbour and no clamp is needed.
      colour = static_cast<uint32_t>(v * (1.0f + 0.4f * t)) << 16 | static_cast<uint32_t>(v) << 8 |
               static_cast<uint32_t>(v * (1.0f - 0.3f * t));
    }
    b.tag = colour | kind << 24;
  } else {
    const float c = u.Next();
    // Both draws come before the branch, and the second has two uses: height in the funnel, angle
    // under the cloud base.
    const float u2 = u.Next();
    float ax, ay;
    if (c < 0.62f) {
      // The exponent below 1 moves births upwards: a draw of 0.5 lands at 0.62 of the cloud base.
      const float f = std::pow(u2, 0.7f);
      const float hc = f * p.cloudBase;
      p.FunnelAxisAt(hc, &ax, &ay);
      const float a = kTwoPi * u.Next();
      // The first factor forms a wall between 0.75 and 1.1 of the funnel's radius. The second
      // narrows it to 0.3 at the foot and opens it fully at the cloud base.
      const float rho = (0.75f + 0.35f * u.Next()) * (0.3f + 0.7f * std::sqrt(f)) * e.funnelWidth *
                        CoreRadiusAt(p, hc);
      b.x = ax + rho * std::cos(a);
      b.y = ay + rho * std::sin(a);
      b.z = p.z + hc;
    } else {
      b.underCloud = true;
      const float a = kTwoPi * u2;
      const float sigma = std::sqrt(u.Next());
      const float rho = std::min(0.7f * p.mesoRadius, 6.0f * CoreRadiusAt(p, p.cloudBase)) * sigma;
      p.FunnelAxisAt(p.cloudBase, &ax, &ay);
      b.x = ax + rho * std::cos(a);
      b.y = ay + rho * std::sin(a);
      // The cloud sags to 0.84 of its height at the centre and stays near 0.99 at the rim. The
      // layer around this surface is 0.15 of the cloud base thick at the centre and 0.05 at the
      // rim, with more of it above than below.
      b.z = p.z + p.cloudBase * ((1.0f - 0.16f * std::exp(-3.0f * sigma * sigma)) +
                                 (u.Next() - 0.3f) * (0.05f + 0.1f * (1.0f - sigma)));
    }
    b.tag = 0xC8C4BEu | 2u << 24;
  }
  // The life is the last draw in each branch.
  b.life = e.life[kind] * (0.6f + 0.8f * u.Next());
  return b;
}

// Bit for bit with the host's float functions: a property of the CPU runtime.
TEST_F(Formulas, EveryKindIsBornAsItsDrawsSay) {
  // The macro is used here as a value, so it has to be defined as 0 or 1 and not merely left
  // undefined.
  if (!TN_GPU_CPU) GTEST_SKIP() << "the device's float functions differ in their last bits";
  tn::VortexParams p;
  p.seed = 913;
  p.leanX = 30.0f;
  p.leanY = -12.0f;
  p.ropeAmount = 4.0f;
  p.time = 2.5f;
  constexpr int capacity = 1024;
  // Condensation births both in the funnel and under the cloud base among the 12.
  for (const uint64_t emitted : {uint64_t{0}, uint64_t{5'000'000'123}, (uint64_t{1} << 32) - 3}) {
    tn::EmitD e{};
    e.ringStart = 1000;
    e.capacity = capacity;
    e.count[0] = 1;
    e.count[1] = 1;
    e.count[2] = 12;
    e.emitted = emitted;
    e.life[0] = 14.0f;
    e.life[1] = 30.0f;
    e.life[2] = 6.0f;
    e.pickupRadius = 3.0f;
    e.funnelWidth = 0.55f;
    // A ground height other than zero shows that dust and debris rise from groundZ while
    // condensation is placed from p.z.
    e.groundZ = 1.5f;
    const tn::PartD d = Pool(capacity);
    tn::LaunchEmit(d, e, p, tn::HFD{});
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<Particle> out = Read(d);
    int funnel = 0, base = 0;
    for (long long i = 0; i < 14; ++i) {
      const Born want = ExpectedBirth(e, p, i);
      const std::string what =
          "emitted " + std::to_string(emitted) + ", thread " + std::to_string(i);
      ExpectSame(out[(1000 + i) % capacity], want, what.c_str());
      // Threads 0 and 1 are the dust and the debris, so the counters tell the condensation
      // branches apart. Both have to occur for each total, or one formula would go untested.
      if (i >= 2) (want.underCloud ? base : funnel)++;
    }
    EXPECT_GT(funnel, 0);
    EXPECT_GT(base, 0);
  }
}

TEST_F(Formulas, BurstDebrisIsBornAsItsDrawsSay) {
  if (!TN_GPU_CPU) GTEST_SKIP() << "the device's float functions differ in their last bits";
  std::vector<tn::Burst> bursts(2);
  bursts[0].centre[0] = 10.0f;
  bursts[0].centre[1] = -4.0f;
  bursts[0].centre[2] = 3.0f;
  bursts[0].halfExtent[0] = 2.0f;
  bursts[0].halfExtent[1] = 1.0f;
  bursts[0].halfExtent[2] = 0.5f;
  bursts[0].count = 2.0f;
  bursts[0].colour = 0x204080u;  // red 0x80, green 0x40, blue 0x20
  bursts[1] = bursts[0];
  bursts[1].centre[0] = -30.0f;
  bursts[1].colour = 0xFFF0E0u;
  const std::vector<int32_t> offsets = {0, 2};
  constexpr int capacity = 1024;
  // The second total does not fit into 32 bits. Unlike the steady births, bursts take only its
  // lower word.
  for (const uint64_t emitted : {uint64_t{77}, uint64_t{9'000'000'001}}) {
    const tn::PartD d = Pool(capacity);
    tn::LaunchEmitBursts(d, Upload(bursts), Upload(offsets), 2, 4, 1022, emitted);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<Particle> out = Read(d);
    for (int i = 0; i < 4; ++i) {
      const tn::Burst& burst = bursts[i < 2 ? 0 : 1];
      Draws u{
          Hash((static_cast<uint32_t>(i) + static_cast<uint32_t>(emitted)) * 0x9E3779B1u + 77u)};
      Born b{};
      // The loop over these pointers takes the three position draws in the order x, y, z.
      float* at[3] = {&b.x, &b.y, &b.z};
      for (int axis = 0; axis < 3; ++axis)
        *at[axis] = burst.centre[axis] + (2.0f * u.Next() - 1.0f) * burst.halfExtent[axis];
      b.vx = (u.Next() - 0.5f) * 3.0f;
      b.vy = (u.Next() - 0.5f) * 3.0f;
      b.vz = 2.0f * u.Next();
      b.life = 30.0f * (0.6f + 0.8f * u.Next());
      // One factor serves all three channels, so the brightness varies while the hue is kept.
      const float f = 0.8f + 0.4f * u.Next();
      const auto channel = [&](int shift) {
        // The clamp comes before the shift: 255 times 1.1 is 280, which would otherwise run into
        // the next channel or the kind.
        return std::min(static_cast<uint32_t>(f * static_cast<float>(burst.colour >> shift & 255u)),
                        255u);
      };
      // The burst's lowest byte is red and goes to the highest colour byte of the tag, so the
      // channels change order here.
      b.tag = 1u << 24 | channel(0) << 16 | channel(8) << 8 | channel(16);
      const std::string what =
          "emitted " + std::to_string(emitted) + ", thread " + std::to_string(i);
      // Starting at 1022, the four births take slots 1022, 1023, 0 and 1.
      ExpectSame(out[(1022 + i) % capacity], b, what.c_str());
    }
  }
}

}  // namespace
