// The storm's threaded stages give bit-identical results whatever the number of workers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim/storm/StormBake.h"
#include "sim/storm/StormCloud.h"
#include "sim/storm/StormShade.h"
#include "sim/storm/StormTowers.h"
#include "tests/sim/storm/StormTestScenes.h"

namespace {

using stormtest::Scene;

// Compares raw bytes, so it is stricter than ==: 0.0 and -0.0 differ, while two NaNs with the same
// bits match. The size test runs first, which keeps memcmp from reading past the shorter vector.
// Two empty vectors count as equal, so callers must check separately that there is data.
template <class T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

TnCloudCache Build(const Scene& s, int workers) {
  TnCloudCache c;
  BuildStormCloud(s.vortex, s.storm, c, workers);
  return c;
}

TEST(StormDeterminism, CloudBuildIsTheSameOnOneAndEightWorkers) {
  const Scene s = stormtest::SmallStorm();
  const TnCloudCache one = Build(s, 1), eight = Build(s, 8), odd = Build(s, 3);
  // Without points the comparisons below would pass on empty vectors and prove nothing.
  ASSERT_GT(one.PointCount(), 0u);
  EXPECT_TRUE(SameBits(one.xyz, eight.xyz));
  EXPECT_TRUE(SameBits(one.rgb, eight.rgb));
  EXPECT_EQ(one.heightOffset, eight.heightOffset);
  EXPECT_TRUE(SameBits(one.xyz, odd.xyz));
  EXPECT_TRUE(SameBits(one.rgb, odd.rgb));

  // The per-thread coverage memo is only a cache.
  SetStormCoverageMemoEnabled(false);
  // Compared with the one-worker cloud, which was built before the memo was switched off. The
  // switch outlives this test, so it has to be turned on again right after the build.
  const TnCloudCache plain = Build(s, 8);
  SetStormCoverageMemoEnabled(true);
  EXPECT_TRUE(SameBits(one.xyz, plain.xyz));
  EXPECT_TRUE(SameBits(one.rgb, plain.rgb));
}

TEST(StormDeterminism, ImportanceGridIsTheSameOnAnyWorkerCount) {
  const Scene s = stormtest::SmallStorm();
  const TnStormModel m = MakeStormModel(s.vortex, s.storm);
  const tn::V3f lo{-600.0f, -600.0f, m.base - 150.0f}, hi{600.0f, 600.0f, m.base + 3800.0f};
  const TnStormImportance a = BuildStormImportance(m, lo, hi, 1);
  const TnStormImportance b = BuildStormImportance(m, lo, hi, 8);
  EXPECT_TRUE(SameBits(a.weights, b.weights));
  EXPECT_TRUE(SameBits(a.prefix, b.prefix));
  // Floating-point sums depend on the order of addition, so exact equality requires an order that
  // does not follow the split into workers.
  EXPECT_EQ(a.densitySum, b.densitySum);
}

TEST(StormDeterminism, ShadingIsTheSameOnOneAndEightWorkers) {
  Scene s = stormtest::SmallStorm();
  // A nonzero time makes the swirl turn the points. At time zero the shading would only shift
  // them.
  s.vortex.time = 17.5f;
  s.vortex.leanX = 50.0f;
  const TnCloudCache c = Build(s, 0);
  const std::vector<TnFlashLight> flashes{{100.0f, 50.0f, 900.0f, 1.2f}, {-300.0f, 0, 700, 0.4f}};
  std::vector<float> xyz1, xyz8;
  std::vector<uint32_t> c1, c8;
  ShadeStormCloud(s.vortex, s.storm, c, flashes, xyz1, c1, 1);
  ShadeStormCloud(s.vortex, s.storm, c, flashes, xyz8, c8, 8);
  EXPECT_TRUE(SameBits(xyz1, xyz8));
  EXPECT_TRUE(SameBits(c1, c8));
}

TEST(StormDeterminism, BakeIsTheSameOnOneAndEightWorkers) {
  Scene s = stormtest::SmallStorm();
  s.vortex.time = 9.0f;
  // Two cloud keys force two evaluations of the same field.
  TnCloudCache a, b;
  a.key = 101u;
  b.key = 102u;
  // Both caches need the same offset, because the two bakes may differ in nothing but the key and
  // the worker count.
  a.heightOffset = b.heightOffset = 120.0f;
  std::vector<float> g1, g8;
  int nx, ny, nz;
  float ox, oy, oz, cell;
  const uint64_t fills = StormBakeFills();
  BakeStormDensity(s.vortex, s.storm, a, 24, g1, nx, ny, nz, ox, oy, oz, cell, 1);
  BakeStormDensity(s.vortex, s.storm, b, 24, g8, nx, ny, nz, ox, oy, oz, cell, 8);
  // Two new fills show that the second bake really computed its grid and did not get the first one
  // back.
  EXPECT_EQ(StormBakeFills(), fills + 2);
  ASSERT_FALSE(g1.empty());
  EXPECT_TRUE(SameBits(g1, g8));
}

}  // namespace
