// One substep of particle motion on hand-made pools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "vortex/VortexModel.h"
#include "sim/kernels/SimKernels.h"
#include "tests/sim/kernels/SimFixture.h"

namespace {

using simtest::Particle;
using simtest::SimTest;
using simtest::Tag;

// Debris that keeps its velocity exactly: no response to the (still) air and no weight.
Particle Ballistic(float x, float y, float z, float vx, float vy, float vz) {
  // Age and life keep their defaults of 0 and 100, far from the age limit with steps of 0.1 s.
  Particle p;
  p.x = x;
  p.y = y;
  p.z = z;
  p.vx = vx;
  p.vy = vy;
  p.vz = vz;
  p.tag = Tag(1);
  return p;
}

// Runs the motion kernel once per Step on a fresh pool and keeps its two outputs, the live counts
// and the strongest wind, for Counts and MaxWind. Tests change move_ between steps; its values
// last until the end of the test.
class Motion : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    // The skip in the base SetUp returns from that function alone. Without this check the
    // allocations below would run on a machine without a device.
    if (IsSkipped()) return;
    move_.dt = 0.1f;
    // The lags are indexed by kind: 0 dust, 1 debris, 2 cloud. Velocity closes the gap to the wind
    // by 1 - exp(-dt / lag) per step.
    move_.lag[0] = 0.15f;
    // With this lag dt / lag is about 1e-31 and exp gives exactly 1 in float, so debris takes
    // nothing from the wind.
    move_.lag[1] = 1e30f;
    move_.lag[2] = 0.05f;
    move_.debrisWeight = 0.0f;
    move_.groundZ = 0.0f;
    move_.bounce = 0.2f;
    move_.friction = 0.6f;
    move_.killRadius = 1000.0f;
    move_.ceiling = 500.0f;
    counts_ = Alloc<int32_t>(3);
    maxWind_ = Alloc<float>(1);
  }
  void TearDown() override {
    // The context owns a texture and device memory, which the base TearDown counts as leaks if
    // they are still there. As a plain member it would be destroyed too late.
    context_.reset();
    SimTest::TearDown();
  }

  // Returns the whole pool in slot order, so out[i] is the particle given as in[i]. Slots past the
  // input start dead.
  std::vector<Particle> Step(const std::vector<Particle>& in, int capacity = 256,
                             const tn::VortexParams& p = simtest::StillAir(),
                             const tn::HFD& field = {}) {
    const tn::PartD d = Pool(capacity, in);
    // Both buffers live as long as the test, so an earlier Step must not leave its counts or its
    // maximum behind.
    EXPECT_EQ(cudaMemset(counts_, 0, 12), cudaSuccess);
    EXPECT_EQ(cudaMemset(maxWind_, 0, 4), cudaSuccess);
    tn::LaunchMove(d, move_, p, 0, tn::GridRef{}, field, counts_, maxWind_);
    // The launch returns before the kernel has run; waiting here also brings up errors from its
    // execution.
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    return Read(d);
  }
  std::vector<int32_t> Counts() { return Download(counts_, 3); }
  float MaxWind() { return Download(maxWind_, 1)[0]; }

  // A 40 m x 40 m field of 1 m cells at the origin: 0 m, except `height` where x >= 10 (or
  // y >= 10 when alongY).
  tn::HFD Block(float height, bool alongY = false) {
    const int n = 40;
    std::vector<float> h(n * n, 0.0f);
    for (int row = 0; row < n; ++row)
      for (int col = 0; col < n; ++col)
        if ((alongY ? row : col) >= 10) h[row * n + col] = height;
    TnHeightField f;
    f.columns = f.rows = n;
    f.cellSize = 1.0f;
    f.heights = h.data();
    // The returned record refers to a texture this context owns. A second Block replaces the
    // context, so a record from an earlier call must not be used after that.
    context_ = Create(1024);
    std::string error;
    EXPECT_TRUE(TnSetHeightField(context_.get(), &f, &error)) << error;
    return context_->field;
  }

  tn::MoveD move_{};

 private:
  int32_t* counts_ = nullptr;
  float* maxWind_ = nullptr;
  simtest::Context context_;
};

TEST_F(Motion, StillAirSettlesDustAndDropsDebris) {
  Particle dust;
  dust.z = 100.0f;
  dust.tag = Tag(0);
  Particle debris = dust;
  debris.tag = Tag(1);
  Particle cloud = dust;
  cloud.tag = Tag(2);
  // The fixture switches debris drag and weight off; this test needs both.
  move_.lag[1] = 1.8f;
  move_.debrisWeight = 1.0f;
  const std::vector<Particle> out = Step({dust, debris, cloud});
  const float h = move_.dt;
  // Dust heads for a fall of 0.6 m/s: the factor is 1 - exp(-0.1 / 0.15) = 0.487, so vz = -0.292.
  // The new velocity, not the old one, then moves it, by about 3 cm.
  EXPECT_FLOAT_EQ(out[0].vz, -0.6f * (1.0f - std::exp(-h / 0.15f)));
  EXPECT_FLOAT_EQ(out[0].z, 100.0f + h * out[0].vz);
  // Debris starts at rest in still air, so drag adds nothing in this first step and the full
  // -0.981 m/s remains.
  EXPECT_FLOAT_EQ(out[1].vz, -9.81f * h);
  EXPECT_EQ(out[2].vz, 0.0f);
  EXPECT_EQ(out[2].z, 100.0f);
  for (const Particle& p : {out[0], out[1], out[2]}) {
    EXPECT_FLOAT_EQ(p.age, h);
    EXPECT_EQ(p.life, 100.0f);
    EXPECT_EQ(p.vx, 0.0f);
  }
}

TEST_F(Motion, ParticlesFollowTheWindWithTheirLag) {
  tn::VortexParams p;  // the default tornado, no turbulence texture
  Particle dust;
  dust.x = 60.0f;
  dust.z = 30.0f;
  dust.tag = Tag(0);
  Particle cloud = dust;
  cloud.tag = Tag(2);
  move_.dt = 0.02f;
  const std::vector<Particle> out = Step({dust, cloud}, 256, p);
  const tn::V3f w1 = VortexWindAt(p, 60.0f, 0.0f, 30.0f);
  // The wind is taken at the midpoint: half a step along the wind at the start, then sampled
  // again. The velocity relaxes towards this second sample.
  const tn::V3f mid = tn::V3f{60.0f, 0.0f, 30.0f} + w1 * (0.5f * move_.dt);
  const tn::V3f w2 = VortexWindAt(p, mid.x, mid.y, mid.z);
  // In 0.02 s dust takes on 1 - exp(-0.133) = 12.5 % of the wind and cloud 1 - exp(-0.4) = 33 %.
  const float aDust = 1.0f - std::exp(-move_.dt / 0.15f);
  const float aCloud = 1.0f - std::exp(-move_.dt / 0.05f);
  EXPECT_NEAR(out[0].vx, w2.x * aDust, 1e-4f);
  EXPECT_NEAR(out[0].vy, w2.y * aDust, 1e-4f);
  EXPECT_NEAR(out[0].vz, (w2.z - 0.6f) * aDust, 1e-4f);
  EXPECT_NEAR(out[1].vy, w2.y * aCloud, 1e-4f);
  EXPECT_GT(out[1].vy, out[0].vy) << "condensation follows the swirl faster than dust";
}

TEST_F(Motion, TheGroundPlaneBouncesWithFriction) {
  // The fall would end at 0.1 - 1.0 = -0.9 m and is set to the plane. The bounce returns 10 x 0.2
  // = 2 m/s upwards, and friction leaves 1 - 0.6 = 0.4 of the horizontal speed: 4 becomes 1.6 and
  // -3 becomes -1.2.
  const std::vector<Particle> out = Step({Ballistic(0, 0, 0.1f, 4.0f, -3.0f, -10.0f)});
  EXPECT_EQ(out[0].z, 0.0f) << "exactly on the ground";
  EXPECT_FLOAT_EQ(out[0].vz, 2.0f);
  EXPECT_FLOAT_EQ(out[0].vx, 1.6f);
  EXPECT_FLOAT_EQ(out[0].vy, -1.2f);
  move_.groundZ = 50.0f;
  EXPECT_EQ(Step({Ballistic(0, 0, 20.0f, 0, 0, 0)})[0].z, 50.0f) << "the plane is groundZ";
}

TEST_F(Motion, ColliderLandingAndWalls) {
  struct Case {
    const char* what;
    float height;
    bool alongY;
    Particle in;
    float x, y, z, vx, vy, vz;
  };
  // A step covers 0.5 m at 5 m/s, so 9.8 ends at 10.3, inside the block. The 2 m rise is climbed:
  // z goes to 2 and friction leaves 5 x 0.4 = 2 m/s. The 20 m rise is a wall: the blocked axis
  // keeps its old position and turns back with 5 x -0.2 = -1 m/s, while the other axis moves on
  // without friction.
  const Case cases[] = {
      {"from above onto a 2 m box", 2.0f, false, Ballistic(12.5f, 5.5f, 2.5f, 0, 0, -10.0f), 12.5f,
       5.5f, 2.0f, 0.0f, 0.0f, 2.0f},
      {"sideways onto a 2 m box", 2.0f, false, Ballistic(9.8f, 5.5f, 0.5f, 5.0f, 0, 0), 10.3f, 5.5f,
       2.0f, 2.0f, 0.0f, 0.0f},
      {"into a 20 m wall along x", 20.0f, false, Ballistic(9.8f, 5.5f, 0.5f, 5.0f, 1.0f, 0), 9.8f,
       5.6f, 0.5f, -1.0f, 1.0f, 0.0f},
      {"into a 20 m wall along y", 20.0f, true, Ballistic(5.5f, 9.8f, 0.5f, 1.0f, 5.0f, 0), 5.6f,
       9.8f, 0.5f, 1.0f, -1.0f, 0.0f},
      {"diagonally into a 20 m wall", 20.0f, false, Ballistic(9.8f, 9.8f, 0.5f, 5.0f, 5.0f, 0),
       9.8f, 10.3f, 0.5f, -1.0f, 5.0f, 0.0f},
      {"over a wall it clears", 20.0f, false, Ballistic(9.8f, 5.5f, 30.0f, 5.0f, 0, 0), 10.3f, 5.5f,
       30.0f, 5.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    const Particle out = Step({c.in}, 256, simtest::StillAir(), Block(c.height, c.alongY))[0];
    EXPECT_FLOAT_EQ(out.x, c.x) << c.what;
    EXPECT_FLOAT_EQ(out.y, c.y) << c.what;
    EXPECT_FLOAT_EQ(out.z, c.z) << c.what;
    EXPECT_FLOAT_EQ(out.vx, c.vx) << c.what;
    EXPECT_FLOAT_EQ(out.vy, c.vy) << c.what;
    EXPECT_FLOAT_EQ(out.vz, c.vz) << c.what;
    // Hitting the collider must not kill the particle.
    EXPECT_GE(out.age, 0.0f) << c.what;
  }
}

TEST_F(Motion, TheThreeKillRules) {
  tn::VortexParams p = simtest::StillAir();
  // The vortex stands away from the origin because the kill radius is measured from it. The case
  // within the radius is sqrt(600² + 790²) = 992 m from the vortex but 1019 m from the origin, so
  // measuring from the wrong point would kill it.
  p.x = 100.0f;
  p.y = -50.0f;
  struct Case {
    const char* what;
    Particle in;
    bool dies;
  };
  const auto at = [](float x, float y, float z, float age, float life) {
    Particle q = Ballistic(x, y, z, 0, 0, 0);
    q.age = age;
    q.life = life;
    return q;
  };
  // Age is tested after the step has been added: 9.95 + 0.1 passes the life of 10, 9.85 + 0.1 does
  // not.
  const Case cases[] = {
      {"young, near, low", at(100, -50, 10, 1, 10), false},
      {"older than its life", at(100, -50, 10, 9.95f, 10), true},
      {"just below its life", at(100, -50, 10, 9.85f, 10), false},
      {"beyond the kill radius", at(100 + 1001, -50, 10, 1, 10), true},
      {"within the kill radius", at(100 + 600, -50 + 790, 10, 1, 10), false},
      {"above the ceiling", at(100, -50, 501, 1, 10), true},
  };
  std::vector<Particle> in;
  for (const Case& c : cases) in.push_back(c.in);
  const std::vector<Particle> out = Step(in, 256, p);
  int alive = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    if (cases[i].dies) {
      EXPECT_EQ(out[i].age, -1.0f) << cases[i].what;
    } else {
      EXPECT_GE(out[i].age, 0.0f) << cases[i].what;
      ++alive;
    }
  }
  // Ballistic makes debris, so the survivors are in counter 1. Particles that die in this step are
  // not counted.
  EXPECT_EQ(Counts()[1], alive);
}

// Threads past the end of the pool still reach both barriers; if the block's counters were read
// before every thread had counted, or cleared after some had, the totals would be off.
TEST_F(Motion, LiveCountsPerKindAreExact) {
  // 1537 and 4099 lie 1 and 3 slots past a multiple of 256, which leaves a last block with hardly
  // any particles.
  for (int capacity : {1000, 1537, 4099}) {
    std::vector<Particle> in(capacity);
    int expected[3] = {0, 0, 0};
    for (int i = 0; i < capacity; ++i) {
      // The i / 5 term shifts the cycle of kinds every five slots, so that a kind does not stay
      // tied to the same thread positions.
      const uint32_t kind = static_cast<uint32_t>((i * 7 + i / 5) % 3);
      in[i] = Ballistic(static_cast<float>(i % 50), 0, 10, 0, 0, 0);
      in[i].tag = Tag(kind);
      if (i % 11 == 3) {
        in[i].age = -1.0f;  // dead already
      } else if (i % 13 == 5) {
        in[i].age = 200.0f;  // dies now
      } else {
        ++expected[kind];
      }
    }
    Step(in, capacity);
    const std::vector<int32_t> counts = Counts();
    EXPECT_EQ(counts[0], expected[0]) << capacity;
    EXPECT_EQ(counts[1], expected[1]) << capacity;
    EXPECT_EQ(counts[2], expected[2]) << capacity;
  }
}

TEST_F(Motion, MaxWindSamplesEverySixtyFourthLiveSlot) {
  tn::VortexParams p;
  std::vector<Particle> in(300);
  float expected = 0.0f, anywhere = 0.0f;
  for (int i = 0; i < 300; ++i) {
    in[i] = Ballistic(20.0f + 0.5f * static_cast<float>(i), 3.0f, 15.0f, 0, 0, 0);
    if (i == 128) in[i].age = -1.0f;
    const tn::V3f w = VortexWindAt(p, in[i].x, in[i].y, in[i].z);
    anywhere = std::max(anywhere, tn::Length(w));
    // Slots 0, 64, 192 and 256 count; 128 would be sampled too but is dead. The expected wind is
    // the one at the position before the move.
    if (i % 64 == 0 && i != 128) expected = std::max(expected, tn::Length(w));
  }
  Step(in, 300, p);
  EXPECT_FLOAT_EQ(MaxWind(), expected);
  EXPECT_LT(MaxWind(), anywhere) << "the slots in between are not sampled";
}

}  // namespace
