#pragma once
// Box-cell grid over the prepared mesh's faces: which triangles can touch a cell.
#include <cstdint>
#include <vector>

#include "fracture/PreparedMesh.h"
#include "fracture/V3.h"

namespace shc {

struct TriangleGrid {
  V3 origin;
  float cellSizeX = 1.0f;
  float cellSizeY = 1.0f;
  float cellSizeZ = 1.0f;
  std::int32_t nx = 1;  ///< 1..128
  std::int32_t ny = 1;
  std::int32_t nz = 1;
  std::vector<std::int32_t> cellStart;  ///< cells + 1 offsets into faceIds
  std::vector<std::int32_t> faceIds;    ///< ascending within a cell

  struct Range {
    std::int32_t low[3] = {0, 0, 0};
    std::int32_t high[3] = {0, 0, 0};
  };

  static void Build(TriangleGrid& grid, const PreparedMesh& mesh);
  /// The cells covering the box min..max, each bound floored and clamped to the grid.
  Range CellRange(const V3& boxMin, const V3& boxMax) const;
};

}  // namespace shc
