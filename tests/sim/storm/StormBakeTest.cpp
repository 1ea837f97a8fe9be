/*
 * Checks the baking of the storm's density into a box of cells. The density field is first
 * computed into a grid that is kept between calls, then resampled for the current time and faded
 * towards the rim. StormBakeFills counts the costly first step, which lets the tests tell a reuse
 * from a recompute. Because that grid outlives a test, the tests use different cloud keys so that
 * none finds the grid of another.
 */
#include "sim/storm/StormBake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sim/storm/StormModel.h"
#include "tests/sim/storm/StormTestScenes.h"

namespace {

using stormtest::Scene;

struct Baked {
  std::vector<float> grid;
  // The -1 shows whether the bake wrote the sizes: a rejected storm must set them to 0, not leave
  // them untouched.
  int nx = -1, ny = -1, nz = -1;
  float ox = 0, oy = 0, oz = 0, cell = 0;
};

Baked Bake(const Scene& s, const TnCloudCache& c, int resolution, int workers = 0) {
  Baked b;
  BakeStormDensity(s.vortex, s.storm, c, resolution, b.grid, b.nx, b.ny, b.nz, b.ox, b.oy, b.oz,
                   b.cell, workers);
  return b;
}

// A storm of radius 1024 m over the origin: cells of 2048 / n are exact in float.
Scene ExactStorm() {
  Scene s;
  s.storm.radius = 1024.0f;
  s.storm.pointCount = 1000;
  return s;
}

// Stands in for a built cloud without any points. The key is a free label here, not a settings
// hash, so a test can force or prevent a refill by choosing it.
TnCloudCache FakeCache(uint64_t key, float offset) {
  TnCloudCache c;
  c.key = key;
  c.heightOffset = offset;
  c.built = true;
  return c;
}

TEST(StormBake, GeometryFollowsTheResolutionAndTheCloudBox) {
  Scene s = ExactStorm();
  s.vortex.x = 40.0f;
  s.vortex.leanY = 25.0f;
  const TnCloudCache c = FakeCache(11u, 300.0f);
  const TnStormModel m = MakeStormModel(s.vortex, s.storm);
  const float margin = StormWarpMargin(m);
  const Baked b = Bake(s, c, 4);  // below 8: 8 columns
  EXPECT_EQ(b.nx, 8);
  EXPECT_EQ(b.ny, 8);
  EXPECT_FLOAT_EQ(b.cell, 256.0f);
  // The cloud was lowered by its height offset to sit on the base, so the box moves down by the
  // same 300 m.
  const float zmin = m.base - margin - 300.0f,
              zmax = m.base + 1.45f * m.thickness + margin - 300.0f;
  EXPECT_FLOAT_EQ(b.oz, zmin);
  EXPECT_EQ(b.nz, int(std::ceil((zmax - zmin) / 256.0f)));
  // The box is centred on the funnel top, the position plus the lean, which puts its corner at
  // -984 and -999.
  EXPECT_FLOAT_EQ(b.ox, 40.0f - 1024.0f);
  EXPECT_FLOAT_EQ(b.oy, 25.0f - 1024.0f);
  EXPECT_EQ(b.grid.size(), size_t(b.nx) * b.ny * b.nz);

  Scene shallow = s;
  shallow.storm.depth = 50.0f;  // thickness 100 m: fewer than 4 cells of 256 m
  // The wide radius gives cells of 10000 / 8 = 1250 m, so the flat cloud would need fewer layers
  // than the minimum of 4.
  shallow.storm.radius = 5000.0f;
  const Baked sb = Bake(shallow, c, 8);
  EXPECT_EQ(sb.nz, 4);
}

TEST(StormBake, LayerCountIsCappedByTheCellBound) {
  Scene s = ExactStorm();
  s.storm.radius = 50.0f;
  s.storm.depth = 20000.0f;
  const TnCloudCache c = FakeCache(1u, 0.0f);
  const TnStormBakeLayout l = StormBakeLayout(s.vortex, s.storm, c, 256);
  ASSERT_TRUE(l.valid);
  EXPECT_EQ(l.n, 256);
  // 29,000 m in cells of 0.39 m would be 74,000 layers.
  EXPECT_EQ(int64_t(l.nz), kStormBakeMaxCells / (256 * 256));
  // The product is taken in 64 bits so that a large layout cannot overflow the check itself.
  EXPECT_LE(int64_t(l.n) * l.n * l.nz, kStormBakeMaxCells);

  const TnStormBakeLayout huge = StormBakeLayout(s.vortex, s.storm, c, 1 << 30);
  EXPECT_EQ(huge.n, kStormBakeMaxResolution);
  EXPECT_GE(huge.nz, 4);
  EXPECT_LE(int64_t(huge.n) * huge.n * huge.nz, kStormBakeMaxCells);

  s.storm.radius = 0.0f;
  EXPECT_FALSE(StormBakeLayout(s.vortex, s.storm, c, 64).valid);
  const Baked none = Bake(s, c, 64);
  EXPECT_EQ(none.nx, 0);
  EXPECT_EQ(none.nz, 0);
  EXPECT_TRUE(none.grid.empty());
}

TEST(StormBake, AtTimeZeroTheOutputIsTheFieldOverTheFunnelTop) {
  const Scene s = ExactStorm();
  const TnCloudCache c = FakeCache(21u, 150.0f);
  const Baked b = Bake(s, c, 16);
  const TnStormModel m = MakeStormModel(s.vortex, s.storm);
  const float R = s.storm.radius;
  int positive = 0;
  for (int k = 0; k < b.nz; ++k) {
    for (int j = 0; j < b.ny; ++j) {
      for (int i = 0; i < b.nx; ++i) {
        // x runs fastest, then y, then z.
        const float v = b.grid[size_t(i + b.nx * (j + b.ny * k))];
        if (i == b.nx - 1 || j == b.ny - 1) {
          EXPECT_EQ(v, 0.0f);  // the last half cell has no neighbour to blend with
          continue;
        }
        const float x = (float(i) + 0.5f) * b.cell - R, y = (float(j) + 0.5f) * b.cell - R;
        // The height offset is added back, because the field is defined at the heights before the
        // cloud was lowered.
        const float z = (float(k) + 0.5f) * b.cell + b.oz + 150.0f;
        // The fade is a smoothstep from 1 at 0.62 R to 0 at R. At 0.81 R, t is 0.19 / 0.38 = 0.5
        // and the weight 1 - 0.25 * 2 = 0.5.
        const float t = std::clamp((std::hypot(x, y) / R - 0.62f) / 0.38f, 0.0f, 1.0f);
        const float w = 1.0f - t * t * (3.0f - 2.0f * t);
        const float expect = w > 0.0f ? w * StormDensityAt(x, y, z, m, b.cell) : 0.0f;
        EXPECT_NEAR(v, expect, 1e-6f) << i << " " << j << " " << k;
        if (v > 0.0f) ++positive;
      }
    }
  }
  // Without this, a field that is zero throughout would pass the comparison.
  EXPECT_GT(positive, 0);
}

TEST(StormBake, TheGridIsReusedUntilTheKeyChanges) {
  const Scene s = ExactStorm();
  const TnCloudCache c = FakeCache(31u, 0.0f);
  const uint64_t fills = StormBakeFills();
  const Baked first = Bake(s, c, 16);
  EXPECT_EQ(StormBakeFills(), fills + 1);

  // Another object with the same cloud shares the grid.
  const TnCloudCache twin = FakeCache(31u, 0.0f);
  EXPECT_EQ(Bake(s, twin, 16).grid, first.grid);
  EXPECT_EQ(StormBakeFills(), fills + 1);

  // Time and horizontal position only resample.
  Scene later = s;
  later.vortex.time = 40.0f;
  const Baked turned = Bake(later, c, 16);
  EXPECT_NE(turned.grid, first.grid);
  Scene moved = s;
  moved.vortex.x = 300.0f;
  const Baked shifted = Bake(moved, c, 16);
  EXPECT_FLOAT_EQ(shifted.ox, first.ox + 300.0f);
  EXPECT_EQ(StormBakeFills(), fills + 1);

  // A new cloud key, resolution or height offset recomputes.
  Bake(s, FakeCache(32u, 0.0f), 16);
  EXPECT_EQ(StormBakeFills(), fills + 2);
  Bake(s, FakeCache(32u, 0.0f), 20);
  EXPECT_EQ(StormBakeFills(), fills + 3);
  Bake(s, FakeCache(32u, 10.0f), 20);
  EXPECT_EQ(StormBakeFills(), fills + 4);
}

TEST(StormBake, TurnedCellsOutsideTheCachedSquareAreEmpty) {
  Scene s = ExactStorm();
  s.vortex.time = 400.0f;
  s.storm.spin = 10.0f;
  const Baked b = Bake(s, FakeCache(41u, 0.0f), 16);
  // Corner columns turn out of the square whatever the angle, unless it is a multiple of 90°:
  // the rim fade made them 0 before turning anyway, so all four corners stay empty.
  for (int k = 0; k < b.nz; ++k) {
    // The centre of a corner cell is 960 m out on both axes, about 1358 m from the middle and
    // beyond the 1024 m rim.
    for (auto [i, j] : {std::pair{0, 0}, {15, 0}, {0, 15}, {15, 15}}) {
      EXPECT_EQ(b.grid[size_t(i + 16 * (j + 16 * k))], 0.0f);
    }
  }
}

}  // namespace
