/*
 * Runs the impact simulation on regular lattices of particles and checks its labels, clusters,
 * bond counts and step count. A single-threaded CPU run serves as the reference; runs with other
 * thread counts, on the GPU, or with a GPU failure injected must match it exactly. The GPU hooks
 * and the limit on thread starts are shared by the whole process, so the fixture restores them
 * around each test.
 */
#include "fracture/ImpactModel.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "fracture/PhaseTeam.h"
#include "gpu/Cuda.h"
#include "gpu/TestHooks.h"

namespace shc {
namespace {

// A lattice of nx x ny x nz points one unit apart, starting at the origin.
std::vector<V3> Lattice(int nx, int ny, int nz) {
  // x runs fastest, so point (x, y, z) has index x + nx * (y + ny * z) and particle 0 is the
  // origin. Tests on label order depend on this.
  std::vector<V3> points;
  for (int z = 0; z < nz; ++z) {
    for (int y = 0; y < ny; ++y) {
      for (int x = 0; x < nx; ++x) {
        points.emplace_back(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
      }
    }
  }
  return points;
}

// A glass rod along x, struck hard at one end.
ImpactParams HardBlow() {
  ImpactParams params;
  params.material = 0;
  params.scale = 0.01f;
  params.point = V3(0.0f, 1.5f, 1.5f);
  params.speed = 400.0f;
  params.radius = 5.0f;
  params.threads = 1;
  // Keeps the run on the CPU; tests of the GPU road set this back to 0.
  params.skipGpu = 1;
  return params;
}

ImpactResult Simulate(const std::vector<V3>& points, const ImpactParams& params) {
  ImpactResult result;
  // The spacing of 1 matches Lattice. This is an EXPECT because a gtest ASSERT cannot be used in a
  // function that returns a value.
  EXPECT_TRUE(SimulateImpact(points, 1.0f, params, result));
  return result;
}

// The gpu flag is left out on purpose, since it differs between two roads that must otherwise
// agree.
void ExpectSameOutcome(const ImpactResult& a, const ImpactResult& b) {
  EXPECT_EQ(a.labels, b.labels);
  EXPECT_EQ(a.clusters, b.clusters);
  EXPECT_EQ(a.bonds, b.bonds);
  EXPECT_EQ(a.broken, b.broken);
  EXPECT_EQ(a.steps, b.steps);
}

class ImpactModel : public ::testing::Test {
 protected:
  void SetUp() override { gpu::test::Reset(); }
  void TearDown() override {
    gpu::test::Reset();
    // -1 lifts the limit again; left in place, it would shrink the thread teams of later tests.
    PhaseTeam::LimitThreadStartsForTesting(-1);
  }
};

TEST_F(ImpactModel, NeedsEightParticlesAndAPositiveSpacing) {
  ImpactParams params;
  params.skipGpu = 1;
  ImpactResult result;
  // A stale value, to show that a refused call also resets the result. Seven particles are one too
  // few.
  result.clusters = 5;
  EXPECT_FALSE(SimulateImpact(Lattice(7, 1, 1), 1.0f, params, result));
  EXPECT_TRUE(result.labels.empty());
  EXPECT_EQ(result.clusters, 0);
  EXPECT_FALSE(SimulateImpact(Lattice(2, 2, 2), 0.0f, params, result));
  std::vector<V3> bad = Lattice(2, 2, 2);
  bad[3].y = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(SimulateImpact(bad, 1.0f, params, result));

  ASSERT_TRUE(SimulateImpact(Lattice(2, 2, 2), 1.0f, params, result));
  EXPECT_EQ(result.labels.size(), 8u);
  EXPECT_EQ(result.clusters, 1);
  // Eight particles form 8 * 7 / 2 = 28 pairs.
  EXPECT_EQ(result.bonds, 28);  // every pair lies within the horizon
  EXPECT_GE(result.steps, 50);
}

TEST_F(ImpactModel, NoSpeedBreaksNothing) {
  std::vector<V3> points = Lattice(6, 3, 3);
  points.emplace_back(40.0f, 0.0f, 0.0f);  // beyond every horizon: a cluster of its own
  ImpactParams params = HardBlow();
  params.speed = 0.0f;
  const ImpactResult result = Simulate(points, params);
  EXPECT_EQ(result.broken, 0);
  // The 54 lattice points stay one cluster and the lone point is the second. It was added last, so
  // it takes label 1.
  EXPECT_EQ(result.clusters, 2);
  EXPECT_EQ(result.labels.front(), 0);
  EXPECT_EQ(result.labels.back(), 1);
  EXPECT_EQ(result.gpu, 0);
}

TEST_F(ImpactModel, HardBlowOnARodCracksIt) {
  const ImpactResult result = Simulate(Lattice(24, 4, 4), HardBlow());
  EXPECT_GT(result.broken, 0);
  EXPECT_GE(result.clusters, 2);
  EXPECT_EQ(result.labels[0], 0);
  // Labels are numbered in order of each cluster's lowest particle.
  std::int32_t highest = -1;
  for (std::int32_t label : result.labels) {
    // A new label may exceed the highest seen so far by one at most: 0, 0, 1, 0, 2 passes, while
    // 0, 2 fails.
    EXPECT_LE(label, highest + 1);
    highest = std::max(highest, label);
  }
  EXPECT_EQ(highest + 1, result.clusters);
}

TEST_F(ImpactModel, DirectedBlowCracksToo) {
  ImpactParams params = HardBlow();
  // HardBlow leaves the direction at its default; here the blow is aimed along the rod's length.
  params.direction = V3(1.0f, 0.0f, 0.0f);
  params.point = V3(0.0f, 1.5f, 1.5f);
  const ImpactResult result = Simulate(Lattice(24, 4, 4), params);
  EXPECT_GE(result.clusters, 2);
}

TEST_F(ImpactModel, CpuRoadIsTheSameForAnyThreadCount) {
  const std::vector<V3> points = Lattice(40, 4, 4);  // 640 particles: three ranges at most
  ImpactParams params = HardBlow();
  const ImpactResult one = Simulate(points, params);
  // Eight asks for more threads than there are ranges of work, and 0 must be accepted and give the
  // same outcome too.
  for (int threads : {2, 3, 8, 0}) {
    params.threads = threads;
    ExpectSameOutcome(Simulate(points, params), one);
  }
  // A team whose threads the system refuses still does all the work.
  PhaseTeam::LimitThreadStartsForTesting(0);
  params.threads = 8;
  ExpectSameOutcome(Simulate(points, params), one);
}

TEST_F(ImpactModel, PhaseTeamShrinksWhenThreadsAreRefused) {
  PhaseTeam::LimitThreadStartsForTesting(2);
  PhaseTeam team(6);
  // The calling thread is a member itself, so two permitted starts give a team of three, not six.
  EXPECT_EQ(team.Size(), 3);
  std::vector<int> hits(3, 0);
  for (int phase = 0; phase < 100; ++phase) {
    team.Run([&](int member, int members) {
      EXPECT_EQ(members, 3);
      // No lock is needed, since each member writes only its own element. Reading the counts
      // afterwards relies on Run returning only when all members have finished the phase.
      ++hits[static_cast<std::size_t>(member)];
    });
  }
  EXPECT_EQ(hits, std::vector<int>(3, 100));
}

TEST_F(ImpactModel, GpuRoadEqualsCpuRoad) {
  if (!gpu::test::Available()) GTEST_SKIP() << "needs the CPU runtime";
  const std::vector<V3> points = Lattice(20, 4, 3);
  ImpactParams params = HardBlow();
  // The reference must be taken while skipGpu is still 1.
  const ImpactResult cpu = Simulate(points, params);
  params.skipGpu = 0;
  const ImpactResult gpu = Simulate(points, params);
  EXPECT_EQ(gpu.gpu, 1);
  ExpectSameOutcome(gpu, cpu);
  EXPECT_GE(gpu.clusters, 2);
}

TEST_F(ImpactModel, GpuFailuresFallBackToTheCpuRoad) {
  if (!gpu::test::Available()) GTEST_SKIP() << "needs the CPU runtime";
  const std::vector<V3> points = Lattice(12, 3, 3);
  ImpactParams params = HardBlow();
  const ImpactResult cpu = Simulate(points, params);
  params.skipGpu = 0;

  struct Case {
    const char* name;
    void (*inject)();
  };
  // Each entry breaks the GPU road at a different stage. The 7 has to follow the number of
  // allocations that road makes, or the case no longer hits the last one.
  const Case cases[] = {
      {"no device", [] { gpu::test::SetDeviceCount(0); }},
      {"first allocation", [] { gpu::test::FailAllocation(1); }},
      {"last allocation", [] { gpu::test::FailAllocation(7); }},
      {"upload", [] { gpu::test::FailNextSync(); }},
      {"first launch", [] { gpu::test::FailNextLaunch(); }},
      {"launch not started", [] { gpu::test::FailNextLaunch(cudaErrorInvalidConfiguration); }},
  };
  // Taken before the loop, so memory that a failed attempt does not give back shows up as a
  // difference.
  const std::size_t liveBefore = gpu::test::LiveAllocations();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gpu::test::Reset();
    c.inject();
    // Simulate also expects success, so a GPU failure must not reach the caller as a failed
    // simulation.
    const ImpactResult result = Simulate(points, params);
    EXPECT_EQ(result.gpu, 0);
    ExpectSameOutcome(result, cpu);
    gpu::test::Reset();
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(gpu::test::LiveAllocations(), liveBefore);
  }
}

TEST_F(ImpactModel, StepCountStaysWithinBounds) {
  ImpactParams params;
  params.skipGpu = 1;
  params.scale = 1e-6f;  // a tiny object: three wave crossings take very few steps
  ImpactResult result;
  ASSERT_TRUE(SimulateImpact(Lattice(3, 3, 3), 1.0f, params, result));
  // 50 is the lower bound on the step count, reached exactly here.
  EXPECT_EQ(result.steps, 50);

  // Two far-apart clumps: the box is so large that the count saturates.
  std::vector<V3> points = Lattice(2, 2, 2);
  // Whole numbers near one million are exact in a float, so the shifted clump keeps its unit
  // spacing.
  for (V3 p : Lattice(2, 2, 2)) points.push_back(p + V3(1e6f, 0.0f, 0.0f));
  ASSERT_TRUE(SimulateImpact(points, 1.0f, params, result));
  // 6000 is the upper bound. The tiny scale is still set, so the distance between the clumps alone
  // drives the count up.
  EXPECT_EQ(result.steps, 6000);
  EXPECT_EQ(result.clusters, 2);
}

}  // namespace
}  // namespace shc
