#pragma once
// A dense density grid (as the solver's splat and the storm bake give it) placed in the index
// space of an OpenVDB tree, and the tree filled from it.
#include <cstdint>

#include "export/VdbFloatTree.h"

/// Cells at or below this are left out of the tree.
constexpr float kDensityVoxelThreshold = 1e-4f;

/// Where the grid's cell (x, y, z) lives in a tree: voxel (I + x, J + y, K + z), with
/// (I, J, K) = floor(origin / cell) per axis, and the map that puts each voxel's centre where
/// the cell's centre is (origin + (x + 0.5) cell, in scene units).
struct TnDensityPlacement {
  std::int32_t index[3] = {0, 0, 0};    // (I, J, K)
  std::int32_t bboxMin[3] = {0, 0, 0};  // the whole grid, not only the stored voxels
  std::int32_t bboxMax[3] = {0, 0, 0};
  double voxelSize = 0.0;                   // cell x units per metre
  double translation[3] = {0.0, 0.0, 0.0};  // scene units
};

/// The placement of an nx x ny x nz grid of `cell` metres from `origin` (world m, the minimum
/// corner) for a scene of unitsPerMetre. False for sizes below 1, a cell or scale that is not
/// positive and finite, or a grid whose voxel indices do not fit int32 (voxels outside the
/// tree's range are the tree's to refuse, FillDensityTree).
bool PlaceDensityGrid(int nx, int ny, int nz, const float origin[3], float cell,
                      float unitsPerMetre, TnDensityPlacement& out);

/// Sets every cell of grid (x fastest: x + nx (y + ny z)) above kDensityVoxelThreshold as
/// voxel index + (x, y, z), z outermost, then y, then x; returns how many were set. Voxels the
/// tree refuses show in its RejectedCount.
std::uint64_t FillDensityTree(const float* grid, int nx, int ny, int nz,
                              const std::int32_t index[3], VdbFloatTree& tree);
