#pragma once
// Point-in-mesh test: a grid of faces over the y-z plane and a signed crossing count along +x.
#include <cstdint>
#include <vector>

#include "fracture/PreparedMesh.h"
#include "fracture/V3.h"

namespace shc {

struct InsideGrid {
  const PreparedMesh* mesh = nullptr;  ///< not owned; must outlive the grid
  std::int32_t cellsPerSide = 1;
  float originY = 0.0f;
  float originZ = 0.0f;
  float cellY = 1.0f;
  float cellZ = 1.0f;
  std::vector<std::vector<std::int32_t>> cells;  ///< face lists, cell (iy, iz) at iy * n + iz

  /// Builds the grid over mesh's faces; read-only afterwards, safe to query from many threads.
  static void Build(InsideGrid& grid, const PreparedMesh& mesh);
  /// True when p is inside: the winding count along the +x ray is not 0. False when unbuilt.
  static bool Contains(const InsideGrid& grid, const V3& p);
  /// The signed crossing count itself (outward faces give +1 for a point inside).
  static int Winding(const InsideGrid& grid, const V3& p);
};

}  // namespace shc
