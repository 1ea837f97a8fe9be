#include "export/DensityTree.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

bool PlaceDensityGrid(int nx, int ny, int nz, const float origin[3], float cell,
                      float unitsPerMetre, TnDensityPlacement& out) {
  if (nx < 1 || ny < 1 || nz < 1) return false;
  if (!std::isfinite(cell) || !(cell > 0.0f)) return false;
  if (!std::isfinite(unitsPerMetre) || !(unitsPerMetre > 0.0f)) return false;
  const int sizes[3] = {nx, ny, nz};
  TnDensityPlacement p;
  p.voxelSize = double(cell) * double(unitsPerMetre);
  for (int a = 0; a < 3; ++a) {
    if (!std::isfinite(origin[a])) return false;
    const double first = std::floor(double(origin[a]) / double(cell));
    const double last = first + double(sizes[a]) - 1.0;
    // The indices must be int32; whether the tree can hold the voxels is the tree's to say.
    if (first < double(INT32_MIN) || last > double(INT32_MAX)) return false;
    p.index[a] = std::int32_t(first);
    p.bboxMin[a] = p.index[a];
    p.bboxMax[a] = std::int32_t(last);
    // Voxel i is centred at i voxel sizes plus the translation; cell i - I at origin + (i - I
    // + 0.5) cell.
    p.translation[a] =
        (double(origin[a]) + (0.5 - double(p.index[a])) * double(cell)) * double(unitsPerMetre);
  }
  if (!std::isfinite(p.voxelSize) || !(p.voxelSize > 0.0)) return false;
  out = p;
  return true;
}

std::uint64_t FillDensityTree(const float* grid, int nx, int ny, int nz,
                              const std::int32_t index[3], VdbFloatTree& tree) {
  if (!grid || nx < 1 || ny < 1 || nz < 1) return 0;
  std::uint64_t stored = 0;
  const float* value = grid;
  for (int z = 0; z < nz; ++z) {
    for (int y = 0; y < ny; ++y) {
      for (int x = 0; x < nx; ++x, ++value) {
        if (!(*value > kDensityVoxelThreshold)) continue;
        if (tree.SetVoxel(index[0] + x, index[1] + y, index[2] + z, *value)) ++stored;
      }
    }
  }
  return stored;
}
