// Whole frame steps through the solver's interface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "sim/kernels/ParticleSolver.h"
#include "sim/kernels/StepPlan.h"
#include "tests/sim/kernels/SimFixture.h"
#include "vortex/VortexModel.h"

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

// The number of live particles is known only after the fetch, so the arrays are first sized for
// the whole pool and then cut to the count. Without the cut, comparing two results would also
// compare unused tail entries.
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
  // A caller that passes no error string expects success, so a failed step is reported here with
  // its message. A caller that passes one gets the result and the text back and must judge them
  // itself.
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
  // 0.625 is a sum of powers of two, so the carry stays exact over all 32 substeps and the floor
  // below can be compared without a tolerance.
  s.dustRate = 10.0f;  // 2.5 a frame of 0.25 s: 0.625 in each of its four substeps
  s.dustLife = 100.0f;
  tn::VortexParams p;
  p.coreRadius = 32.0f;  // 128 m/s over 8 m per substep: 4 substeps of a 0.25 s frame
  Context c = Create(s);
  for (int frame = 1; frame <= 8; ++frame) {
    p.time = 0.25f * static_cast<float>(frame);
    ASSERT_TRUE(Run(c, p, s, 0.25f));
    const TnSimStats st = Stats(c);
    // Frame 1 gives 2 births and leaves 0.5 in the carry; frame 2 adds 2.5 and reaches 5. Dropping
    // the fraction in each substep would give no births at all, since 0.625 truncates to 0.
    EXPECT_EQ(st.liveDust, static_cast<int>(std::floor(2.5 * frame))) << frame;
    EXPECT_EQ(st.liveDebris + st.liveCloud, 0);
    EXPECT_FLOAT_EQ(st.simTime, p.time);
    EXPECT_GT(st.maxWind, 5.0f);
    // 36 bytes a slot: 16 for the position, 16 for the velocity and 4 for the tag.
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
  // 100 x 972.8 / 1400 = 69.5, so 69 are born in the one second and the half stays in the carry.
  EXPECT_EQ(Stats(c).liveDust, static_cast<int>(100.0 * (0.95 * 1024) / 1400.0));
}

// The box is 2 m wide, so boxes placed 200 m apart along x stay apart and a particle's x tells
// which burst released it.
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
  // A quarter of 1024 is 256. The bursts ask for 100, 100 (100.9 truncated), 100 and 50 in queue
  // order, so the third gets the remaining 56 and the fourth gets nothing.
  const tn::Burst first[] = {Box(0.0f, 100.0f), Box(200.0f, 100.9f)};
  const tn::Burst more[] = {Box(400.0f, 100.0f), Box(600.0f, 50.0f)};
  TnQueueBursts(c.get(), first, 2);
  TnQueueBursts(c.get(), more, 2);
  // A count of 0 must add nothing to the queue even though the pointer is valid.
  TnQueueBursts(c.get(), more, 0);
  ASSERT_TRUE(Run(c, simtest::StillAir(), s, 1.0f / 24));
  EXPECT_EQ(Stats(c).liveDebris, 256);
  const Fetched f = Fetch(c);
  ASSERT_EQ(f.count, 256);
  int perBox[4] = {0, 0, 0, 0};
  for (int i = 0; i < f.count; ++i) {
    EXPECT_EQ(f.kinds[i], 1);
    // Rounding x / 200 gives the box index, because in still air a particle stays far closer to
    // its own box than the 100 m halfway to the next.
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
  // Each run queues the bursts again and starts its clock at 0, so two runs differ only in what
  // the context kept from before. Any ring position, carry or random state that survived TnKillAll
  // and affects the particles would show up in the comparison.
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
  // Two empty or nearly empty runs would match trivially, so the run must first have produced a
  // real number of particles.
  ASSERT_GT(a.count, 500);
  TnKillAll(c.get());
  EXPECT_EQ(Stats(c).liveDust, 0);
  EXPECT_EQ(Fetch(c).count, 0);
  const Fetched b = run(c);
  ASSERT_EQ(a.count, b.count);
  // The bytes are compared and not the values, so even a difference in the last bit or in the sign
  // of a zero fails. The sizes were found equal just above, which keeps the read within both
  // arrays.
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
    // The string is emptied so that a message left by the previous length cannot satisfy the
    // check.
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
  // 240 a second gives 10 births in a frame of 1/24 s, so a step that wrongly counted its births
  // would change liveDust.
  s.dustRate = 240.0f;
  Context c = Create(s);
  // Taken after Create, so it covers the context's own memory; temporary burst buffers must bring
  // the count back to this value on each failure path.
  const size_t live = gpu::test::LiveAllocations();
  const tn::VortexParams p;
  struct Case {
    const char* what;
    bool bursts;
    void (*inject)();
    const char* message;
  };
  // The number given to FailAllocation picks which allocation from now on fails. Failing the
  // second one checks that the first buffer is freed again.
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
    // The fault is armed after the statistics are read and the burst is queued, so that the step
    // itself is what meets it.
    k.inject();
    std::string error;
    EXPECT_FALSE(TnStep(c.get(), &p, &s, &grid_, 1.0f / 24, &error)) << k.what;
    // The hooks are reset before anything else calls the runtime; otherwise the zero device count
    // would also break the retry.
    gpu::test::Reset();
    EXPECT_EQ(error, k.message) << k.what;
    EXPECT_EQ(gpu::test::LiveAllocations(), live) << k.what;
    // cudaGetLastError holds an error until it is read, so one left here would be blamed on the
    // next step's kernels.
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << k.what;
    // The launch case is exempt from this check, so nothing is promised here about the statistics
    // after a failed kernel launch.
    if (std::strncmp(k.message, "step kernels", 12) != 0) {
      EXPECT_EQ(Stats(c).liveDust, before.liveDust) << k.what << ": statistics kept";
    }
    // A failed release keeps its bursts for the next step, which releases them.
    EXPECT_EQ(c->pendingBursts.size(), k.bursts ? 1u : 0u) << k.what;
    EXPECT_TRUE(Run(c, p, s, 1.0f / 24)) << k.what;
    EXPECT_TRUE(c->pendingBursts.empty()) << k.what;
  }
}

// Everything a step carries from frame to frame.
struct Snapshot {
  std::vector<float4> pos, vel;
  std::vector<uint32_t> tag;
  int32_t ringNext = 0;
  uint64_t emittedTotal = 0;
  float carries[3] = {0, 0, 0};
  std::vector<tn::Burst> queue;
};

Snapshot Take(const Context& c) {
  Snapshot s;
  const size_t n = static_cast<size_t>(c->parts.capacity);
  s.pos.resize(n);
  s.vel.resize(n);
  s.tag.resize(n);
  EXPECT_EQ(cudaMemcpy(s.pos.data(), c->parts.pos, n * 16, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(s.vel.data(), c->parts.vel, n * 16, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(cudaMemcpy(s.tag.data(), c->parts.tag, n * 4, cudaMemcpyDeviceToHost), cudaSuccess);
  // Dead slots hold whatever the memory held, which differs from context to context.
  for (size_t i = 0; i < n; ++i) {
    // A negative w marks a dead slot. Such slots are overwritten with fixed values so that a byte
    // comparison sees only live particles and which slots are dead.
    if (s.pos[i].w >= 0.0f) continue;
    s.pos[i] = make_float4(0, 0, 0, -1);
    s.vel[i] = make_float4(0, 0, 0, 0);
    s.tag[i] = 0;
  }
  s.ringNext = c->ringNext;
  s.emittedTotal = c->emittedTotal;
  for (int k = 0; k < 3; ++k) s.carries[k] = c->emissionCarry[k];
  s.queue = c->pendingBursts;
  return s;
}

void ExpectSameState(const Snapshot& a, const Snapshot& b, const char* what) {
  EXPECT_EQ(0, std::memcmp(a.pos.data(), b.pos.data(), a.pos.size() * 16)) << what << ": positions";
  EXPECT_EQ(0, std::memcmp(a.vel.data(), b.vel.data(), a.vel.size() * 16))
      << what << ": velocities";
  EXPECT_EQ(a.tag, b.tag) << what << ": tags";
  EXPECT_EQ(a.ringNext, b.ringNext) << what;
  EXPECT_EQ(a.emittedTotal, b.emittedTotal) << what;
  for (int k = 0; k < 3; ++k) EXPECT_EQ(a.carries[k], b.carries[k]) << what << ": carry " << k;
  // The sizes must match before the bytes are compared, or the comparison would read past the
  // shorter queue. ASSERT leaves only this helper, so the calling test goes on.
  ASSERT_EQ(a.queue.size(), b.queue.size()) << what;
  if (!a.queue.empty()) {
    EXPECT_EQ(0, std::memcmp(a.queue.data(), b.queue.data(), a.queue.size() * sizeof(tn::Burst)))
        << what << ": queue";
  }
}

// A step whose burst release fails applies nothing of its frame: no births, no ring advance, no
// motion, and the queue is still there; the retried step then gives what an unbroken one gives.
TEST_F(Step, AFailedReleaseLeavesNoHalfFrame) {
  if (!HooksAvailable()) GTEST_SKIP() << "needs the CPU runtime's hooks";
  TnParticleSettings s = simtest::NoBirths(2048);
  // Dust alone asks for 1.4 x 500 x 10 = 7000 slots against a limit of 0.95 x 2048, so the rates
  // are scaled down as well and the carries are part of what a failure must leave untouched.
  s.dustRate = 500.0f;
  s.cloudRate = 130.0f;
  s.dustLife = s.cloudLife = 10.0f;
  tn::VortexParams p;
  // The limit is 1 m per substep, and 128 / 24 = 5.33 gives 6 substeps, so a release that failed
  // after some of them had run would be noticed.
  p.coreRadius = 4.0f;  // several substeps
  const tn::Burst bursts[] = {Box(0.0f, 30.0f), Box(50.0f, 12.5f)};
  // Two frames fill the ring and the carries with something other than their starting values. The
  // queued bursts then ask for 30 + 12 particles, well below the quarter of 512, so the retry can
  // release all of them.
  const auto prepare = [&](const Context& c) {
    EXPECT_TRUE(Run(c, p, s, 1.0f / 24));
    EXPECT_TRUE(Run(c, p, s, 1.0f / 24));
    TnQueueBursts(c.get(), bursts, 2);
  };
  Context c = Create(s);
  Context unbroken = Create(s);
  prepare(c);
  prepare(unbroken);
  struct Case {
    const char* what;
    void (*inject)();
  };
  const Case cases[] = {
      {"burst buffer", [] { gpu::test::FailAllocation(1); }},
      {"offset buffer", [] { gpu::test::FailAllocation(2); }},
      {"burst upload", [] { gpu::test::FailCopy(1); }},
      {"offset upload", [] { gpu::test::FailCopy(2); }},
  };
  const size_t live = gpu::test::LiveAllocations();
  for (const Case& k : cases) {
    // The snapshot itself copies from the device, so it must be taken before the fault is armed,
    // or its first copy would use up the failure meant for the step.
    const Snapshot before = Take(c);
    k.inject();
    std::string error;
    EXPECT_FALSE(TnStep(c.get(), &p, &s, &grid_, 1.0f / 24, &error)) << k.what;
    // Take copies again below, so the hooks must be disarmed first.
    gpu::test::Reset();
    EXPECT_EQ(error.rfind("bursts: ", 0), 0u) << k.what << ": " << error;
    EXPECT_EQ(gpu::test::LiveAllocations(), live) << k.what;
    ExpectSameState(before, Take(c), k.what);
  }
  ASSERT_TRUE(Run(c, p, s, 1.0f / 24));
  ASSERT_TRUE(Run(unbroken, p, s, 1.0f / 24));
  // Only c went through the four failed steps; the bursts were queued once and never again. Equal
  // states therefore show that no failure consumed a birth, a serial or a burst.
  ExpectSameState(Take(unbroken), Take(c), "after the retry");
}

// In a frame of several substeps the counts are those after the last substep and the max wind is
// the largest the substeps sampled, whichever substep met it.
TEST_F(Step, MaxWindOfAllSubstepsAndCountsOfTheLast) {
  tn::VortexParams p = simtest::StillAir();
  p.maxWind = 30.0f;  // 30 m/s over 0.5 m a substep: 3 substeps of 1/24 s
  p.coreRadius = 1.0f;
  p.mesoRadius = 1.0f;
  p.vx = 30.0f;  // the vortex moves away: 0.42 m between substeps
  const float dt = 1.0f / 24;
  // A quarter of the core radius would be 0.25 m, so the floor of 0.5 m applies: 30 / 24 / 0.5 =
  // 2.5, rounded up to 3.
  ASSERT_EQ(tn::SubstepCount(p, dt), 3);
  const float h = dt / 3.0f;
  const TnParticleSettings s = simtest::NoBirths(1024);
  Context c = Create(s);
  // Heavy, slow debris (it hardly moves) near the vortex at the first substep, where the wind
  // is strongest; slot 0 is the one sampled. The particle in slot 2 dies in the last substep.
  std::vector<simtest::Particle> particles(3);
  for (simtest::Particle& q : particles) {
    // The first substep is centred a third of a frame before p.time, when the vortex is at p.x -
    // 0.42 m. The debris starts 1 m behind that point, and the distance then grows to 1.42 m and
    // 1.83 m.
    q.x = p.x - p.vx * dt / 3.0f - 1.0f;
    q.y = p.y;
    q.z = 10.0f;
    q.tag = simtest::Tag(1);
  }
  // It is alive after two substeps and passes its life of 2.5 h during the third. A count taken
  // from an earlier substep would give 3.
  particles[2].life = 2.5f * h;
  Fill(c->parts, particles);
  TnParticleSettings heavy = s;
  // A large lag keeps the wind from carrying the debris along and zero weight keeps it from
  // falling, so its starting position can stand in for all three samples below.
  heavy.debrisLag = 1000.0f;
  heavy.debrisWeight = 0.0f;
  ASSERT_TRUE(Run(c, p, heavy, dt));
  const TnSimStats st = Stats(c);
  EXPECT_EQ(st.liveDebris, 2) << "alive after the frame, counted once";
  float sampled[3];
  for (int i = 0; i < 3; ++i) {
    // The offsets are -h, 0 and +h, the middles of the three substeps around p.time. The vortex is
    // moved along its path by the same offset.
    const float offset = (static_cast<float>(i) + 0.5f) * h - 0.5f * dt;
    tn::VortexParams ps = p;
    ps.time += offset;
    ps.x += p.vx * offset;
    ps.y += p.vy * offset;
    const tn::V3f w = VortexWindAt(ps, particles[0].x, particles[0].y, particles[0].z);
    sampled[i] = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
  }
  // The first wind must clearly exceed the others, or a solver that kept only the last substep's
  // maximum could pass within the tolerance.
  ASSERT_GT(sampled[0], sampled[1] + 1.0f);
  ASSERT_GT(sampled[0], sampled[2] + 1.0f);
  EXPECT_NEAR(st.maxWind, sampled[0], 1e-3f * sampled[0]);
}

}  // namespace
