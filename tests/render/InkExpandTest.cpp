/*
 * Checks how source particles are multiplied into render particles on the device, against values
 * worked out on the host. A Set owns the host arrays and the InkSource that points into them.
 * Expand uploads such a source, runs the expansion and gathers each chunk into one host-side list.
 * The tests compare that list with the source arrays, with the hash functions or with a formula
 * evaluated in double. The last two tests work on the uploaded device source directly, because
 * they look at its buffers.
 */
#include "render/InkExpand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render/InkHash.h"
#include "tests/render/InkReference.h"
#include "vortex/VortexModel.h"

namespace {

using inktest::InkTest;

// SameBits compares these with memcmp, so the members must leave no padding between them.
struct RenderParticle {
  ixo::Vec position, colour;
  float density;
};

// A particle set of N particles around the funnel with its own host arrays.
struct Set {
  // The source points into these vectors and at vortex, so a Set must not be copied, and a vector
  // that is reassigned needs its pointer set again.
  std::vector<float> positions, colours, weights, spreads;
  tn::VortexParams vortex;
  InkSource source;
  explicit Set(int n, int m, float spread = -0.7f) {
    vortex.x = 3.0f;
    vortex.y = -2.0f;
    vortex.z = 1.0f;
    vortex.time = 2.5f;
    vortex.ropeAmount = 4.0f;
    for (int i = 0; i < n; ++i) {
      const float f = static_cast<float>(i);
      positions.insert(positions.end(),
                       {20.0f * std::sin(f), 15.0f * std::cos(1.3f * f), 2.0f + 9.0f * f});
      colours.insert(colours.end(), {0.1f * f, 0.5f, 1.0f - 0.05f * f});
      weights.push_back(0.5f + 0.1f * f);
      // The sign alternates: with the default of -0.7, particle 0 gets -0.7 and particle 1 gets
      // 0.7. Banding applies to positive spreads only, so a set holds both kinds.
      spreads.push_back(i % 2 ? -spread : spread);
    }
    source.positions = positions.data();
    source.colours = colours.data();
    source.weights = weights.data();
    source.spreads = spreads.data();
    source.streakSeconds = 0.8f;
    source.vortex = &vortex;
    // The vortex is evaluated at position plus centre: particle 0 at (0, 15, 2) is at (10, 20,
    // 2.5) there.
    source.centre[0] = 10.0f;
    source.centre[1] = 5.0f;
    source.centre[2] = 0.5f;
    source.count = n;
    source.multiplier = m;
    source.densityWeight = 1.0f;
  }
};

struct Expanded {
  std::vector<RenderParticle> particles;
  std::vector<std::pair<std::int64_t, std::int64_t>> chunks;  // first, count
};

// Failures are recorded with EXPECT and do not stop the test, so the result may be short or empty
// after one.
Expanded Expand(const InkSource& source, std::int64_t cap) {
  Expanded out;
  InkDeviceSource device;
  std::string error;
  EXPECT_TRUE(InkUploadSource(source, cap, device, error)) << error;
  const bool ok = InkExpandChunks(
      source, device,
      [&out](const ink::Chunk& c) {
        out.chunks.emplace_back(c.first, c.count);
        std::vector<ixo::Vec> p(c.count), col(c.count);
        std::vector<float> d(c.count);
        // Copied to the host before the consumer returns, since the next chunk may use the same
        // device buffers.
        cudaMemcpy(p.data(), c.positions, c.count * sizeof(ixo::Vec), cudaMemcpyDeviceToHost);
        cudaMemcpy(col.data(), c.colours, c.count * sizeof(ixo::Vec), cudaMemcpyDeviceToHost);
        cudaMemcpy(d.data(), c.densities, c.count * sizeof(float), cudaMemcpyDeviceToHost);
        for (std::int64_t i = 0; i < c.count; ++i) out.particles.push_back({p[i], col[i], d[i]});
        return true;
      },
      error);
  EXPECT_TRUE(ok) << error;
  InkFreeSource(device);
  return out;
}

// The size check must come first, because memcmp reads as many elements from b as a holds. Unlike
// a float comparison, this tells -0 from +0.
bool SameBits(const Expanded& a, const Expanded& b) {
  return a.particles.size() == b.particles.size() &&
         std::memcmp(a.particles.data(), b.particles.data(),
                     a.particles.size() * sizeof(RenderParticle)) == 0;
}

class InkExpand : public InkTest {};

TEST(InkHash, Fmix64OfHandComputedInputs) {
  EXPECT_EQ(ink::Fmix64(0), 0u);
  EXPECT_EQ(ink::Fmix64(1), 0xb456bcfc34c2cb2cull);
  EXPECT_EQ(ink::Fmix64(2), 0x3abf2a20650683e7ull);
  EXPECT_EQ(ink::Fmix64(0x0123456789abcdefull), 0x87cbfbfe89022ceaull);
  EXPECT_EQ(ink::Fmix64(~0ull), 0x64b5720b4b825f21ull);
  // 24 bits of the low word: 0x34c2cb2c >> 8.
  EXPECT_EQ(ink::HashUnit(1), static_cast<float>(0x34c2cbu) / 16777216.0f);
}

TEST_F(InkExpand, OutputsAreTheSameBitForBitForAnyChunkCap) {
  Set set(13, 5);
  set.source.bands = 0.6f;
  set.source.bandArms = 3;
  set.source.bandPitch = 0.02f;
  // 13 particles with 5 copies each give 65 render particles, which fit one chunk and serve as the
  // reference.
  const Expanded whole = Expand(set.source, 4096);
  ASSERT_EQ(whole.particles.size(), 65u);
  ASSERT_EQ(whole.chunks.size(), 1u);
  // These caps give 65, 10, 2 and 1 chunks. A cap of 7 also cuts through the five copies of one
  // particle, so a copy's result may not depend on where its chunk begins.
  for (const std::int64_t cap : {1, 7, 64, 65}) {
    const Expanded e = Expand(set.source, cap);
    EXPECT_TRUE(SameBits(e, whole)) << "cap " << cap;
    EXPECT_EQ(e.chunks.size(), static_cast<size_t>((65 + cap - 1) / cap));
    std::int64_t next = 0;
    for (const auto& [first, count] : e.chunks) {
      EXPECT_EQ(first, next);
      EXPECT_LE(count, cap);
      next += count;
    }
  }
}

TEST_F(InkExpand, CapPlusOneRenderParticlesMakeTwoChunks) {
  Set set(7, 1);
  const Expanded e = Expand(set.source, 6);
  ASSERT_EQ(e.chunks.size(), 2u);
  EXPECT_EQ(e.chunks[0], (std::pair<std::int64_t, std::int64_t>{0, 6}));
  EXPECT_EQ(e.chunks[1], (std::pair<std::int64_t, std::int64_t>{6, 1}));
}

TEST_F(InkExpand, MultiplierOneIsTheIdentity) {
  // Multipliers of 0 and -4 must act like 1.
  for (const int m : {1, 0, -4}) {
    Set set(9, m);
    const Expanded e = Expand(set.source, 4096);
    ASSERT_EQ(e.particles.size(), 9u) << m;
    for (int i = 0; i < 9; ++i) {
      const RenderParticle& r = e.particles[i];
      EXPECT_EQ(r.position.x, set.positions[3 * i]);
      EXPECT_EQ(r.position.y, set.positions[3 * i + 1]);
      EXPECT_EQ(r.position.z, set.positions[3 * i + 2]);
      EXPECT_EQ(r.colour.x, set.colours[3 * i]);
      EXPECT_EQ(r.colour.z, set.colours[3 * i + 2]);
      EXPECT_EQ(r.density, set.weights[i]);
    }
  }
}

TEST_F(InkExpand, CopiesAreStreakedUpwindAndScatteredBySpread) {
  // With no spread there is no scatter, so the displacement is the streak alone.
  Set set(6, 8, 0.0f);
  set.source.streakSeconds = 0.1f;
  const Expanded streaked = Expand(set.source, 4096);
  int moved = 0;
  for (int g = 0; g < 48; ++g) {
    // Render particle g is copy g % 8 of source g / 8: g = 19 is copy 3 of particle 2. Copy 0 is
    // the particle itself and must not move.
    const int src = g / 8;
    const RenderParticle& r = streaked.particles[g];
    const float* p = &set.positions[3 * src];
    if (g % 8 == 0) {
      EXPECT_EQ(r.position.x, p[0]);
      continue;
    }
    const tn::V3f w = VortexWindAt(set.vortex, p[0] + 10.0f, p[1] + 5.0f, p[2] + 0.5f);
    const float d[3] = {r.position.x - p[0], r.position.y - p[1], r.position.z - p[2]};
    const float along = d[0] * w.x + d[1] * w.y + d[2] * w.z;
    EXPECT_LE(along, 0.0f) << "copy " << g << " lies downwind";
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    EXPECT_LE(len, 0.1f * 150.0f);
    moved += len > 0.0f;
  }
  // A copy that stays put also passes the checks above, so more than 30 of the 42 copies must
  // really have moved.
  EXPECT_GT(moved, 30);

  // Without a streak, the copies sit at their offset: radius from u1, height from u1 and u3.
  Set still(4, 6, 0.5f);
  still.source.streakSeconds = 0.0f;
  const Expanded scattered = Expand(still.source, 4096);
  for (int g = 0; g < 24; ++g) {
    if (g % 6 == 0) continue;
    const int src = g / 6;
    const std::uint64_t ug = static_cast<std::uint64_t>(g);
    // The floor of 1e-7 keeps the logarithm finite when the hash gives 0. It also bounds the
    // radius: sqrt(-2 ln 1e-7) is about 5.68, times 0.5 * 0.6 gives about 1.7.
    const float rho = std::sqrt(-2.0f * std::log(std::max(1e-7f, ink::HashUnit(2 * ug + 1)))) *
                      std::fabs(still.spreads[src]) * 0.6f;
    const float cosT = 2.0f * ink::HashUnit(7 * ug + 5) - 1.0f;
    const RenderParticle& r = scattered.particles[g];
    const float* p = &still.positions[3 * src];
    const float d[3] = {r.position.x - p[0], r.position.y - p[1], r.position.z - p[2]};
    EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), rho, 1e-4f) << g;
    EXPECT_NEAR(d[2], rho * cosT, 1e-4f) << g;
  }
}

TEST_F(InkExpand, BandingFactorStaysInItsRangeAndMatchesAHandComputedPoint) {
  Set set(40, 4, 0.3f);
  set.source.bands = 0.5f;
  set.source.bandArms = 3;
  set.source.bandPitch = 0.015f;
  const Expanded e = Expand(set.source, 4096);
  for (size_t g = 0; g < e.particles.size(); ++g) {
    const int src = static_cast<int>(g / 4);
    // Each copy carries the full weight of its source and densityWeight is 1, so the quotient is
    // the banding factor alone. With bands at 0.5 it lies between 0.5 and 1.6.
    const float factor = e.particles[g].density / set.weights[src];
    if (set.spreads[src] > 0.0f) {
      EXPECT_GE(factor, 1.0f - 0.5f - 1e-6f);
      EXPECT_LE(factor, 1.0f + 1.2f * 0.5f + 1e-6f);
    } else {
      EXPECT_EQ(factor, 1.0f) << "no banding where the spread is not positive";
    }
  }

  // One condensation particle as itself: vortex base (3, -2, 1), no lean or rope.
  Set one(1, 1, 0.3f);
  one.vortex.ropeAmount = 0.0f;
  one.positions = {4.0f, -3.0f, 60.0f};
  // Assigning to the vector may move its storage, so the pointer is taken again.
  one.source.positions = one.positions.data();
  one.source.bands = 0.5f;
  one.source.bandArms = 3;
  one.source.bandPitch = 0.015f;
  const float density = Expand(one.source, 16).particles[0].density;
  // Height with the centre added is 60 + 0.5, and height above the vortex base at z = 1 is 59.5.
  // The angle below is taken about the vortex axis, from the offset (11, 4).
  const double zA = 60.5, hb = 59.5, t = 2.5;
  const double theta = std::atan2(-3.0 + 5.0 + 2.0, 4.0 + 10.0 - 3.0);
  const double s = 0.5 + 0.5 * std::sin(2.2 * std::sin(0.7 * t + 0.031 * zA + 2 * theta) *
                                            std::sin(0.013 * zA - 3 * theta + 1.3) -
                                        1.6 * t + 3 * theta - hb * 0.015 * 3);
  // The leading 0.5 is the particle's weight. The smoothstep of s runs from 0 to 1, so the density
  // lies between 0.25 and 0.8.
  const double want = 0.5 * (2.2 * 0.5 * s * s * (3 - 2 * s) + 1 - 0.5);
  EXPECT_NEAR(density, want, 1e-5 * want);
}

TEST_F(InkExpand, ParticlesPastTheSetAreZero) {
  Set set(3, 2);
  InkDeviceSource device;
  std::string error;
  ASSERT_TRUE(InkUploadSource(set.source, 4, device, error)) << error;
  // The set has 3 * 2 = 6 render particles, so of the three launched from index 5 only the first
  // exists.
  ASSERT_EQ(InkLaunchExpand(set.source, device, 5, 3), cudaSuccess);
  std::vector<float> d(3, -1.0f);
  cudaMemcpy(d.data(), device.chunkDensities, 12, cudaMemcpyDeviceToHost);
  EXPECT_NE(d[0], 0.0f);
  EXPECT_EQ(d[1], 0.0f);
  EXPECT_EQ(d[2], 0.0f);
  InkFreeSource(device);
}

TEST_F(InkExpand, ChunkBuffersAreSizedForTheRenderParticles) {
  Set set(10, 3);
  InkDeviceSource device;
  std::string error;
  const size_t before = gpu::test::LiveBytes();
  ASSERT_TRUE(InkUploadSource(set.source, kInkChunkCap, device, error)) << error;
  EXPECT_EQ(device.chunkCap, 30);
  // A render particle takes 28 bytes (seven floats) and a source particle 32 (eight floats); the
  // rest leaves 256 bytes of slack for each of seven buffers.
  EXPECT_LT(gpu::test::LiveBytes() - before, 30u * 28 + 10u * 32 + 7 * 256);
  InkFreeSource(device);
  EXPECT_EQ(gpu::test::LiveBytes(), before);
}

}  // namespace
