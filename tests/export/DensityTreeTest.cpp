/*
 * Checks the step that turns a dense grid of densities into a sparse OpenVDB tree.
 * PlaceDensityGrid computes the integer index, voxel size and translation, and FillDensityTree
 * then takes that index and stores the cells above the threshold. The index has to come from a
 * successful placement, since the tree is addressed with absolute voxel coordinates. Refusals
 * happen at two levels: placement returns false, or the tree counts voxels it cannot hold.
 */
#include "export/DensityTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

TEST(DensityTree, PlacementPutsEveryVoxelCentreOnItsCell) {
  struct Case {
    float origin[3];
    float cell;
    float unitsPerMetre;
  };
  const Case cases[] = {
      {{-9.3f, 4.1f, -0.7f}, 2.0f, 1.0f},
      {{-123.45f, 0.0f, 17.9f}, 3.3f, 39.37f},
      {{6.0f, -6.0f, 0.0f}, 2.0f, 100.0f},  // on the lattice
  };
  for (const Case& c : cases) {
    TnDensityPlacement p;
    ASSERT_TRUE(PlaceDensityGrid(10, 11, 12, c.origin, c.cell, c.unitsPerMetre, p));
    EXPECT_DOUBLE_EQ(p.voxelSize, double(c.cell) * c.unitsPerMetre);
    const int sizes[3] = {10, 11, 12};
    for (int a = 0; a < 3; ++a) {
      // The index is a floor, so negative origins round down: -9.3 / 2 = -4.65 gives -5. The
      // translation carries the remainder: -5 * 2 + 1.7 = -8.3, the centre of the first cell.
      EXPECT_EQ(p.index[a], int(std::floor(double(c.origin[a]) / c.cell)));
      EXPECT_EQ(p.bboxMin[a], p.index[a]);
      EXPECT_EQ(p.bboxMax[a], p.index[a] + sizes[a] - 1);
      for (int x : {0, 1, sizes[a] - 1}) {
        const double voxel = double(p.index[a] + x) * p.voxelSize + p.translation[a];
        const double cellCentre = (double(c.origin[a]) + (x + 0.5) * c.cell) * c.unitsPerMetre;
        EXPECT_NEAR(voxel, cellCentre, 1e-9 * std::abs(cellCentre) + 1e-9) << a << " " << x;
      }
    }
  }
}

TEST(DensityTree, PlacementRefusesGridsWithoutInt32Indices) {
  const float origin[3] = {0, 0, 0};
  // 3e9 cells of size 1 exceed the int32 maximum of 2147483647.
  const float far[3] = {0, 3e9f, 0};
  const float nan[3] = {0, std::numeric_limits<float>::quiet_NaN(), 0};
  TnDensityPlacement p;
  EXPECT_FALSE(PlaceDensityGrid(0, 4, 4, origin, 1.0f, 1.0f, p));
  EXPECT_FALSE(PlaceDensityGrid(4, 4, 4, origin, 0.0f, 1.0f, p));
  EXPECT_FALSE(PlaceDensityGrid(4, 4, 4, origin, 1.0f, -1.0f, p));
  EXPECT_FALSE(PlaceDensityGrid(4, 4, 4, far, 1.0f, 1.0f, p));
  EXPECT_FALSE(PlaceDensityGrid(4, 4, 4, nan, 1.0f, 1.0f, p));
  // Beyond the tree's range but within int32: placed, and the tree refuses the voxels.
  const float beyond[3] = {float(kVdbRootKeyBias) - 2.0f, 0, 0};
  // The row straddles the limit: two voxels are stored and two rejected, so both counts together
  // cover all four.
  ASSERT_TRUE(PlaceDensityGrid(4, 1, 1, beyond, 1.0f, 1.0f, p));
  const float grid[4] = {1, 1, 1, 1};
  VdbFloatTree tree;
  EXPECT_EQ(FillDensityTree(grid, 4, 1, 1, p.index, tree), 2u);
  EXPECT_EQ(tree.RejectedCount(), 2u);
}

TEST(DensityTree, FillStoresOnlyCellsAboveTheThreshold) {
  const int nx = 5, ny = 4, nz = 3;
  std::vector<float> grid(size_t(nx * ny * nz), 0.0f);
  grid[0] = 1e-4f;                             // at the threshold: left out
  grid[1] = 2e-4f;                             // (1, 0, 0)
  // x runs fastest: 2 + 5 * (3 + 4 * 2) = 57. With the index added, the cell lands at (-1, 13, 1).
  grid[size_t(2 + nx * (3 + ny * 2))] = 0.5f;  // (2, 3, 2)
  // NaN and negative cells are skipped as too thin, so they do not count as rejected either.
  grid[7] = std::numeric_limits<float>::quiet_NaN();
  grid[8] = -1.0f;
  const std::int32_t index[3] = {-3, 10, -1};
  VdbFloatTree tree;
  EXPECT_EQ(FillDensityTree(grid.data(), nx, ny, nz, index, tree), 2u);
  EXPECT_EQ(tree.VoxelCount(), 2u);
  EXPECT_EQ(tree.GetVoxel(-2, 10, -1), 2e-4f);
  EXPECT_EQ(tree.GetVoxel(-1, 13, 1), 0.5f);
  EXPECT_EQ(tree.RejectedCount(), 0u);
}

}  // namespace
