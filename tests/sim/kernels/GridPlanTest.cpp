/*
 * Checks the arithmetic that turns a vortex and the grid settings into a fluid grid, without a
 * device or a simulation context. PlanGridSize fills in the cell counts and the cell size,
 * PlanGridPlace the origin in whole lattice cells, and GridNeedsAllocation compares a plan with
 * the present domain. The same GridPlan passes through these steps, and placing depends on its nx,
 * so sizing has to come first or nx has to be set by hand, as the placement cases do.
 */
#include "sim/kernels/GridPlan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using tn::GridPlan;
using tn::VortexParams;

TEST(GridPlan, SizesFollowTheExtentResolutionAndCloudBase) {
  struct Case {
    const char* what;
    float domainSize;
    int resolution;
    float cloudBase, coreRadius, flare, leanX, leanY;
    int nx, nz;
    float cell;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  (void)nan;
  // The height covered is 1.25 times the cloud base, and a part layer counts as a whole one: 600 m
  // gives 750 m, and 750 / 35 = 21.4 becomes 22. Resolution is held to 16..384 and layers to
  // 8..512, so 6250 / 6.25 = 1000 layers end at 512.
  const Case cases[] = {
      // 560 / 96 = 5.833 m; 750 / 5.833 = 128.6 layers
      {"default scene", 560.0f, 96, 600.0f, 40.0f, 3.0f, 0.0f, 0.0f, 96, 129, 560.0f / 96},
      {"low resolution clamped", 560.0f, 4, 600.0f, 40.0f, 3.0f, 0.0f, 0.0f, 16, 22, 35.0f},
      {"high resolution clamped", 768.0f, 1000, 600.0f, 40.0f, 3.0f, 0.0f, 0.0f, 384, 375, 2.0f},
      // max(8 x 40, 6 x 40 x 4) + 2 x 500 = 1960 m over 98 cells of 20 m; 37.5 layers
      {"fallback extent", 0.0f, 98, 600.0f, 40.0f, 3.0f, 300.0f, -400.0f, 98, 38, 20.0f},
      // max(320, 240) = 320 m; 2.5 layers raised to 8
      {"fallback without flare", 0.0f, 32, 20.0f, 40.0f, 0.0f, 0.0f, 0.0f, 32, 8, 10.0f},
      {"very high cloud base", 100.0f, 16, 5000.0f, 40.0f, 3.0f, 0.0f, 0.0f, 16, 512, 6.25f},
      {"exactly whole layers", 960.0f, 96, 600.0f, 40.0f, 3.0f, 0.0f, 0.0f, 96, 75, 10.0f},
  };
  for (const Case& c : cases) {
    VortexParams p;
    p.cloudBase = c.cloudBase;
    p.coreRadius = c.coreRadius;
    p.flare = c.flare;
    p.leanX = c.leanX;
    p.leanY = c.leanY;
    TnGridSettings g;
    g.domainSize = c.domainSize;
    g.resolution = c.resolution;
    GridPlan plan;
    ASSERT_TRUE(tn::PlanGridSize(p, g, &plan)) << c.what;
    EXPECT_EQ(plan.nx, c.nx) << c.what;
    EXPECT_EQ(plan.nz, c.nz) << c.what;
    EXPECT_FLOAT_EQ(plan.cell, c.cell) << c.what;
  }
}

TEST(GridPlan, UnusableSizesAreRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  GridPlan plan;
  VortexParams p;
  TnGridSettings g;
  // With a core radius of 0 the fallback has no width to offer either, so the plan fails.
  g.domainSize = nan;  // not positive: the fallback applies
  p.coreRadius = 0.0f;
  EXPECT_FALSE(tn::PlanGridSize(p, g, &plan)) << "no extent";
  g.domainSize = inf;
  EXPECT_FALSE(tn::PlanGridSize(p, g, &plan)) << "infinite extent";
  g.domainSize = 500.0f;
  p.cloudBase = nan;
  EXPECT_FALSE(tn::PlanGridSize(p, g, &plan)) << "NaN cloud base";
  // Unlike NaN, an infinite cloud base still has a meaningful answer: the layer count stops at its
  // upper limit.
  p.cloudBase = inf;
  ASSERT_TRUE(tn::PlanGridSize(p, g, &plan));
  EXPECT_EQ(plan.nz, 512);
}

TEST(GridPlan, TheGridSitsOnTheLatticeHalfWayAlongTheLean) {
  struct Case {
    const char* what;
    float x, y, leanX, leanY, ropeAmount, cell;
    int nx, ox, oy;
  };
  // Each origin is floor((position + lean / 2) / cell) - nx / 2. For the lean row, y gives
  // floor(-15 / 10) - 8 = -10; truncating toward zero would give -9.
  const Case cases[] = {
      {"centred at the origin", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 10.0f, 96, -48, -48},
      {"inside a lattice cell", 105.0f, -5.0f, 0.0f, 0.0f, 0.0f, 10.0f, 16, 2, -9},
      {"lean", 0.0f, 0.0f, 200.0f, -30.0f, 0.0f, 10.0f, 16, 2, -10},
      {"the rope is still at the ground", 0.0f, 0.0f, 0.0f, 0.0f, 80.0f, 10.0f, 16, -8, -8},
      {"odd resolution halves down", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 10.0f, 17, -8, -8},
      {"just across a cell border", 9.999f, 10.0f, 0.0f, 0.0f, 0.0f, 10.0f, 16, -8, -7},
  };
  for (const Case& c : cases) {
    VortexParams p;
    p.x = c.x;
    p.y = c.y;
    p.leanX = c.leanX;
    p.leanY = c.leanY;
    p.ropeAmount = c.ropeAmount;
    p.time = 3.7f;
    GridPlan plan;
    plan.nx = c.nx;
    ASSERT_TRUE(tn::PlanGridPlace(p, c.cell, &plan)) << c.what;
    EXPECT_EQ(plan.ox, c.ox) << c.what;
    EXPECT_EQ(plan.oy, c.oy) << c.what;
  }
  VortexParams far;
  far.x = 1e12f;
  GridPlan plan;
  plan.nx = 16;
  EXPECT_FALSE(tn::PlanGridPlace(far, 10.0f, &plan)) << "beyond the lattice";
  far.x = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(tn::PlanGridPlace(far, 10.0f, &plan)) << "NaN position";
}

TEST(GridPlan, NewArraysOnlyForANewSize) {
  tn::DomD d{};
  d.nx = d.ny = 32;
  d.nz = 40;
  d.cell = 10.0f;
  GridPlan plan;
  plan.nx = 32;
  plan.nz = 40;
  plan.cell = 10.0f;
  EXPECT_TRUE(tn::GridNeedsAllocation(d, false, plan)) << "not allocated";
  EXPECT_FALSE(tn::GridNeedsAllocation(d, true, plan));
  // The tolerance is relative: 1e-4 of 10 m is 0.001 m, so a difference of 0.0009 m keeps the
  // arrays and 0.0011 m replaces them.
  plan.cell = 10.0009f;  // within 1e-4 of the cell
  EXPECT_FALSE(tn::GridNeedsAllocation(d, true, plan));
  plan.cell = 10.0011f;
  EXPECT_TRUE(tn::GridNeedsAllocation(d, true, plan));
  plan.cell = 10.0f;
  plan.nz = 41;
  EXPECT_TRUE(tn::GridNeedsAllocation(d, true, plan));
  plan.nz = 40;
  plan.nx = 33;
  EXPECT_TRUE(tn::GridNeedsAllocation(d, true, plan));
}

}  // namespace
