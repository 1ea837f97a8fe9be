// Whole frame steps through the solver's interface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "sim/kernels/ParticleSolver.h"
#include "tests/sim/kernels/SimFixture.h"

namespace {

using simtest::Context;
using simtest::SimTest;

TnSimStats Stats(const Context& c) {
  TnSimStats s;
  TnGetStats(&s, c.get());
  return s;
}

struct Fetched {
  int count = 0;
  std::vector<float> positions, velocities, ages;
  std::vector<uint8_t> kinds;
  std::vector<uint32_t> colours;
};

Fetched Fetch(const Context& c) {
  const int capacity = Stats(c).capacity;
  Fetched f;
  f.positions.resize(3 * capacity);
  f.velocities.resize(3 * capacity);
  f.ages.resize(capacity);
  f.kinds.resize(capacity);
  f.colours.resize(capacity);
  std::string error;
  EXPECT_TRUE(TnFetchParticles(c.get(), f.positions.data(), f.velocities.data(), f.kinds.data(),
                               f.ages.data(), f.colours.data(), &f.count, &error))
      << error;
  f.positions.resize(3 * f.count);
  f.velocities.resize(3 * f.count);
  f.ages.resize(f.count);
  f.kinds.resize(f.count);
  f.colours.resize(f.count);
  return f;
}

class Step : public SimTest {
 protected:
  bool Run(const Context& c, const tn::VortexParams& p, const TnParticleSettings& s, float dt,
           std::string* error = nullptr) {
    std::string own;
    const bool ok = TnStep(c.get(), &p, &s, &grid_, dt, error ? error : &own);
    EXPECT_TRUE(ok || error) << own;
    return ok;
  }
  TnGridSettings grid_;
};

TEST_F(Step, BirthsCarryAcrossSubstepsAndFrames) {
  TnParticleSettings s = simtest::NoBirths(4096);
  s.dustRate = 10.0f;  // 2.5 a frame of 0.25 s: 0.625 in each of its four substeps
  s.dustLife = 100.0f;
  tn::VortexParams p;
  p.coreRadius = 32.0f;  // 128 m/s over 8 m per substep: 4 substeps of a 0.25 s frame
  Context c = Create(s);
  for (int frame = 1; frame <= 8; ++frame) {
    p.time = 0.25f * static_cast<float>(frame);
    ASSERT_TRUE(Run(c, p, s, 0.25f));
    const TnSimStats st = Stats(c);
    EXPECT_EQ(st.liveDust, static_cast<int>(std::floor(2.5 * frame))) << frame;
    EXPECT_EQ(st.liveDebris + st.liveCloud, 0);
    EXPECT_FLOAT_EQ(st.simTime, p.time);
    EXPECT_GT(st.maxWind, 5.0f);
    EXPECT_EQ(st.deviceBytes, 4096u * 36u);
    EXPECT_GE(st.stepMs, 0.0);
  }
}

TEST_F(Step, RatesScaleDownToNinetyFivePercentOfThePool) {
  TnParticleSettings s = simtest::NoBirths(1024);
  s.dustRate = 100.0f;
  s.dustLife = 10.0f;  // 1.4 x 100 x 10 = 1400 > 0.95 x 1024
  Context c = Create(s);
  ASSERT_TRUE(Run(c, simtest::StillAir(), s, 1.0f));
  EXPECT_EQ(Stats(c).liveDust, static_cast<int>(100.0 * (0.95 * 1024) / 1400.0));
}

tn::Burst Box(float x, float count) {
  tn::Burst b;
  b.centre[0] = x;
  b.centre[2] = 20.0f;
  b.halfExtent[0] = b.halfExtent[1] = b.halfExtent[2] = 1.0f;
  b.count = count;
  b.colour = 0x406080;
  return b;
}

TEST_F(Step, BurstsReleaseAQuarterOfThePoolInQueueOrder) {
  const TnParticleSettings s = simtest::NoBirths(1024);
  Context c = Create(s);
  const tn::Burst first[] = {Box(0.0f, 100.0f), Box(200.0f, 100.9f)};
  const tn::Burst more[] = {Box(400.0f, 100.0f), Box(600.0f, 50.0f)};
  TnQueueBursts(c.get(), first, 2);
  TnQueueBursts(c.get(), more, 2);
  TnQueueBursts(c.get(), more, 0);
  ASSERT_TRUE(Run(c, simtest::StillAir(), s, 1.0f / 24));
  EXPECT_EQ(Stats(c).liveDebris, 256);
  const Fetched f = Fetch(c);
  ASSERT_EQ(f.count, 256);
  int perBox[4] = {0, 0, 0, 0};
  for (int i = 0; i < f.count; ++i) {
    EXPECT_EQ(f.kinds[i], 1);
    const int box = static_cast<int>(std::lround(f.positions[3 * i] / 200.0f));
    ASSERT_GE(box, 0);
    ASSERT_LT(box, 4);
    ++perBox[box];
  }
  EXPECT_EQ(perBox[0], 100);
  EXPECT_EQ(perBox[1], 100);
  EXPECT_EQ(perBox[2], 56);
  EXPECT_EQ(perBox[3], 0);
  // The rest was dropped with the queue.
  ASSERT_TRUE(Run(c, simtest::StillAir(), s, 1.0f / 24));
  EXPECT_EQ(Stats(c).liveDebris, 256);
}

TEST_F(Step, TheSameSeedRepeatsBitForBitAfterKillAll) {
  TnParticleSettings s = simtest::NoBirths(3000);
  s.dustRate = 2000.0f;
  s.debrisRate = 300.0f;
  s.cloudRate = 1500.0f;
  s.dustLife = s.debrisLife = s.cloudLife = 1.0f;
  Context c = Create(s);
  const tn::Burst bursts[] = {Box(30.0f, 40.0f), Box(-60.0f, 25.0f)};
  const auto run = [&](const Context& context) {
    TnQueueBursts(context.get(), bursts, 2);
    tn::VortexParams p;
    p.vx = 10.0f;
    p.suctionCount = 2;
    for (int frame = 0; frame < 6; ++frame) {
      p.time = static_cast<float>(frame) / 12.0f;
      p.x = p.vx * p.time;
      EXPECT_TRUE(Run(context, p, s, 1.0f / 12));
    }
    return Fetch(context);
  };
  const Fetched a = run(c);
  ASSERT_GT(a.count, 500);
  TnKillAll(c.get());
  EXPECT_EQ(Stats(c).liveDust, 0);
  EXPECT_EQ(Fetch(c).count, 0);
  const Fetched b = run(c);
  ASSERT_EQ(a.count, b.count);
  EXPECT_EQ(0, std::memcmp(a.positions.data(), b.positions.data(), a.positions.size() * 4));
  EXPECT_EQ(0, std::memcmp(a.velocities.data(), b.velocities.data(), a.velocities.size() * 4));
  EXPECT_EQ(a.ages, b.ages);
  EXPECT_EQ(a.kinds, b.kinds);
  EXPECT_EQ(a.colours, b.colours);
  // A second context gives the same run too: the turbulence is the same in every context.
  Context other = Create(s);
  const Fetched o = run(other);
  ASSERT_EQ(o.count, a.count);
  EXPECT_EQ(0, std::memcmp(a.positions.data(), o.positions.data(), a.positions.size() * 4));
}

TEST_F(Step, BadArgumentsAreRefused) {
  const TnParticleSettings s = simtest::NoBirths(1024);
  Context c = Create(s);
  const tn::VortexParams p;
  std::string error;
  for (float dt : {0.0f, -1.0f, std::nanf(""), INFINITY}) {
    error.clear();
    EXPECT_FALSE(TnStep(c.get(), &p, &s, &grid_, dt, &error)) << dt;
    EXPECT_EQ(error, "step: the frame length is not a positive number of seconds");
  }
  EXPECT_FALSE(TnStep(c.get(), nullptr, &s, &grid_, 0.1f, &error));
  EXPECT_EQ(error, "step: no vortex or settings were given");
}

// Each failing step reports its name and the runtime's text and leaves only the context's own
// memory behind.
TEST_F(Step, EveryStepReportsItsFailure) {
  if (!HooksAvailable()) GTEST_SKIP() << "needs the CPU runtime's hooks";
  TnParticleSettings s = simtest::NoBirths(2048);
  s.dustRate = 240.0f;
  Context c = Create(s);
  const size_t live = gpu::test::LiveAllocations();
  const tn::VortexParams p;
  struct Case {
    const char* what;
    bool bursts;
    void (*inject)();
    const char* message;
  };
  const Case cases[] = {
      {"burst buffer", true, [] { gpu::test::FailAllocation(1); }, "bursts: out of memory"},
      {"offset buffer", true, [] { gpu::test::FailAllocation(2); }, "bursts: out of memory"},
      {"burst upload", true, [] { gpu::test::FailNextSync(); },
       "bursts: unspecified launch failure"},
      {"device", false, [] { gpu::test::FailNextSync(); }, "step: unspecified launch failure"},
      {"launch", false, [] { gpu::test::FailNextLaunch(); },
       "step kernels: too many resources requested for launch"},
      {"no device", false, [] { gpu::test::SetDeviceCount(0); },
       "step: no CUDA-capable device is detected"},
  };
  for (const Case& k : cases) {
    const TnSimStats before = Stats(c);
    if (k.bursts) {
      const tn::Burst b = Box(0.0f, 10.0f);
      TnQueueBursts(c.get(), &b, 1);
    }
    k.inject();
    std::string error;
    EXPECT_FALSE(TnStep(c.get(), &p, &s, &grid_, 1.0f / 24, &error)) << k.what;
    gpu::test::Reset();
    EXPECT_EQ(error, k.message) << k.what;
    EXPECT_EQ(gpu::test::LiveAllocations(), live) << k.what;
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << k.what;
    if (std::strncmp(k.message, "step kernels", 12) != 0) {
      EXPECT_EQ(Stats(c).liveDust, before.liveDust) << k.what << ": statistics kept";
    }
    EXPECT_TRUE(c->pendingBursts.empty()) << k.what;
    // The next step works again.
    EXPECT_TRUE(Run(c, p, s, 1.0f / 24)) << k.what;
  }
}

}  // namespace
