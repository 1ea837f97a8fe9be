#pragma once
// Cubic-cell grid over the seeds, compressed by cell, for the cells' neighbour search.
#include <cstdint>
#include <vector>

#include "fracture/V3.h"

namespace shc {

struct SeedGrid {
  V3 origin;
  float cell = 1.0f;
  std::int32_t nx = 1;
  std::int32_t ny = 1;
  std::int32_t nz = 1;
  std::vector<std::int32_t> cellStart;  ///< cells + 1 offsets into seedIds
  std::vector<std::int32_t> seedIds;    ///< grouped by cell, ascending within a cell
  std::vector<V3> points;  ///< the seeds' positions in seedIds order, read without indirection

  /// Cell (ix, iy, iz) has the linear index ix + nx * (iy + ny * iz).
  static void Build(SeedGrid& grid, const std::vector<V3>& seeds, const V3& boxMin,
                    const V3& boxMax);
  /// floor((x - origin) / cell) on axis, clamped to the grid.
  std::int32_t CellOf(float x, int axis) const;
  std::int32_t Count(int axis) const { return axis == 0 ? nx : (axis == 1 ? ny : nz); }
};

}  // namespace shc
