/*
 * The tests scatter seeds through simple solids and check how many come out, where they lie, and
 * whether equal settings repeat them exactly. Prepared makes the two inputs ScatterSeeds needs, a
 * prepared mesh and its inside grid, and the settings choose mode, count and random seed. The
 * random generator is tested by running several side by side, and merging on a short hand-written
 * list.
 */
#include "fracture/SeedPlacement.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fracture/SeedRandom.h"
#include "tests/fracture/TestMeshes.h"

namespace shc {
namespace {

// The order in the constructor matters: the grid is built from the prepared mesh, so PrepareMesh
// has to fill it first.
struct Prepared {
  PreparedMesh mesh;
  InsideGrid inside;
  explicit Prepared(const FractureMesh& source) {
    PrepareMesh(source, mesh);
    InsideGrid::Build(inside, mesh);
  }
};

// Exact and order-sensitive: the same seeds in another order don't count as the same.
bool SameSeeds(const std::vector<V3>& a, const std::vector<V3>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z) return false;
  }
  return true;
}

TEST(SeedRandom, SeedZeroActsAsOneAndDrawsAreInUnitRange) {
  SeedRandom zero(0);
  SeedRandom one(1);
  SeedRandom other(2);
  bool differs = false;
  for (int i = 0; i < 1000; ++i) {
    const float a = zero.Next();
    EXPECT_EQ(a, one.Next());
    // Once differs is true, the short circuit stops drawing from other; one difference is enough.
    differs = differs || a != other.Next();
    EXPECT_GE(a, 0.0f);
    EXPECT_LT(a, 1.0f);
  }
  EXPECT_TRUE(differs);
}

TEST(ScatterSeeds, EveryModeIsReproducibleAndInside) {
  Prepared sphere(test::SphereMesh(V3(1, 2, 3), 2.0f, 12, 16));
  for (int mode = 0; mode <= 4; ++mode) {
    FractureSettings settings;
    settings.mode = mode;
    settings.pieceCount = 40;
    settings.focusPoint = V3(1.5f, 2.0f, 3.0f);
    std::vector<V3> first;
    std::vector<V3> second;
    ScatterSeeds(sphere.mesh, settings, first, &sphere.inside);
    ScatterSeeds(sphere.mesh, settings, second, &sphere.inside);
    EXPECT_TRUE(SameSeeds(first, second)) << "mode " << mode;
    EXPECT_EQ(first.size(), 40u) << "mode " << mode;
    for (const V3& p : first) EXPECT_TRUE(InsideGrid::Contains(sphere.inside, p));
    settings.seed = 2;
    // second is passed again without being cleared, so the comparisons rely on ScatterSeeds
    // replacing what the vector holds.
    ScatterSeeds(sphere.mesh, settings, second, &sphere.inside);
    EXPECT_FALSE(SameSeeds(first, second)) << "mode " << mode;
    // Seed 0 must give the same seeds as seed 1, so both vectors are filled afresh, one with each.
    settings.seed = 0;
    ScatterSeeds(sphere.mesh, settings, second, &sphere.inside);
    settings.seed = 1;
    ScatterSeeds(sphere.mesh, settings, first, &sphere.inside);
    EXPECT_TRUE(SameSeeds(first, second)) << "mode " << mode;
  }
}

TEST(ScatterSeeds, PieceCountZeroAsksForOne) {
  Prepared cube(test::BoxMesh(V3(0, 0, 0), V3(1, 1, 1)));
  FractureSettings settings;
  settings.pieceCount = 0;
  std::vector<V3> seeds;
  ScatterSeeds(cube.mesh, settings, seeds, &cube.inside);
  EXPECT_EQ(seeds.size(), 1u);
}

TEST(ScatterSeeds, RingsLieInTheThinnestPlaneAroundTheFocus) {
  Prepared slab(test::BoxMesh(V3(0, 0, 0), V3(10, 8, 1)));
  FractureSettings settings;
  settings.mode = 3;
  settings.pieceCount = 50;
  settings.focusPoint = V3(4, 3, 0.2f);
  std::vector<V3> seeds;
  ScatterSeeds(slab.mesh, settings, seeds, &slab.inside);
  ASSERT_EQ(seeds.size(), 50u);
  // The slab is thinnest along z, so the rings lie at its mid-height, (0 + 1) / 2 = 0.5, and the
  // focus height of 0.2 isn't used.
  for (const V3& p : seeds) EXPECT_EQ(p.z, 0.5f);
  EXPECT_EQ(seeds[0].x, 4.0f);
  EXPECT_EQ(seeds[0].y, 3.0f);
  // Ten asked for: three per ring (the minimum) and a stop at a ring boundary.
  settings.pieceCount = 10;
  ScatterSeeds(slab.mesh, settings, seeds, &slab.inside);
  EXPECT_EQ(seeds.size(), 10u);
}

TEST(ScatterSeeds, ClustersWithoutACountUseOneCentre) {
  Prepared cube(test::BoxMesh(V3(0, 0, 0), V3(10, 10, 10)));
  FractureSettings settings;
  settings.mode = 2;
  settings.clusterCount = 0;
  settings.clusterSpread = 0.02f;
  settings.pieceCount = 30;
  std::vector<V3> seeds;
  ScatterSeeds(cube.mesh, settings, seeds, &cube.inside);
  // Fatal, because the mean below divides by the number of seeds.
  ASSERT_FALSE(seeds.empty());
  V3 mean;
  for (const V3& p : seeds) mean += p;
  mean = mean * (1.0f / static_cast<float>(seeds.size()));
  // Thirty seeds spread evenly over a ten-unit cube would hardly all lie within 3 of their mean,
  // so this tells one tight cluster from a scatter.
  for (const V3& p : seeds) EXPECT_LT(V3::Length(p - mean), 3.0f);
}

TEST(ScatterSeeds, ImpactFocusedGathersAtTheFocus) {
  Prepared cube(test::BoxMesh(V3(0, 0, 0), V3(10, 10, 10)));
  FractureSettings settings;
  settings.mode = 1;
  settings.focusAmount = 1.0f;
  settings.focusPoint = V3(2, 2, 2);
  settings.pieceCount = 60;
  std::vector<V3> seeds;
  ScatterSeeds(cube.mesh, settings, seeds, &cube.inside);
  int near = 0;
  for (const V3& p : seeds) near += V3::Length(p - settings.focusPoint) < 3.0f ? 1 : 0;
  // A ball of radius 3 has a volume of about 113, at most 11 per cent of the cube, so an even
  // scatter would fall far short of half. The share is taken of the seeds that came out, not of
  // the 60 asked for.
  EXPECT_GT(near, static_cast<int>(seeds.size()) / 2);
}

TEST(ScatterSeeds, ThinShellRejectsMostAttempts) {
  // Two nested spheres, the inner one inside out: a shell a hundredth of the radius thick.
  FractureMesh outer = test::SphereMesh(V3(0, 0, 0), 1.0f, 12, 16);
  const FractureMesh inner = test::SphereMesh(V3(0, 0, 0), 0.99f, 12, 16);
  // Has to be read before the inner positions are appended, as it is the index of the first of
  // them.
  const std::int32_t base = static_cast<std::int32_t>(outer.positions.size());
  outer.positions.insert(outer.positions.end(), inner.positions.begin(), inner.positions.end());
  for (std::size_t t = 0; t < inner.triangles.size(); t += 3) {
    // Swapping the last two corners turns the inner sphere's faces towards the cavity. With 178
    // vertices per sphere, triangle (0, 1, 2) becomes (178, 180, 179).
    outer.triangles.insert(
        outer.triangles.end(),
        {base + inner.triangles[t], base + inner.triangles[t + 2], base + inner.triangles[t + 1]});
  }
  Prepared shell(outer);
  FractureSettings settings;
  settings.pieceCount = 2000;
  std::vector<V3> seeds;
  ScatterSeeds(shell.mesh, settings, seeds, &shell.inside);
  // The shell fills 1 - 0.99^3, about 3 per cent, of the outer sphere, so the attempts run out
  // before 2000 seeds are found.
  EXPECT_LT(seeds.size(), 2000u);
  // The bound is below 0.99 because the inner sphere's flat facets dip under its radius between
  // their corners.
  for (const V3& p : seeds) EXPECT_GT(V3::Length(p), 0.95f);
}

TEST(MergeCloseSeeds, DropsSeedsWithinTheToleranceOfAnEarlierOne) {
  std::vector<V3> seeds = {V3(0, 0, 0),        V3(0.5e-3f, 0, 0), V3(1, 1, 1),
                           V3(-1.5e-3f, 0, 0), V3(1, 1, 1.0005f), V3(-1, -1, -1)};
  // The second seed is 0.0005 from the first and the fifth 0.0005 from the third, so both go. The
  // fourth is 0.0015 from the first and stays. The survivors keep their order.
  MergeCloseSeeds(seeds, 1e-3f);
  ASSERT_EQ(seeds.size(), 4u);
  EXPECT_EQ(seeds[1].x, 1.0f);
  EXPECT_EQ(seeds[2].x, -1.5e-3f);
  EXPECT_EQ(seeds[3].x, -1.0f);
}

}  // namespace
}  // namespace shc
