#pragma once
// A grid of flow velocities for the engine road's drag, buoyancy and drag loads. The pipeline
// never supplies one; other callers may.
#include <vector>

#include "fracture/V3.h"

namespace shc {

struct FlowGrid {
  V3 origin;          ///< m
  float cell = 1.0f;  ///< m
  int nx = 0;
  int ny = 0;
  int nz = 0;
  std::vector<float> weights;    ///< one per cell; cell (x, y, z) is nx (ny z + y) + x
  std::vector<V3> velocities;    ///< m/s, one per cell
  float fluidDensity = 1000.0f;  ///< kg/m^3

  /// The weight and velocity of the cell holding p; false outside the grid or at weight 0.
  bool Sample(const V3& p, float* weight, V3* velocity) const;
  /// True when the grid has cells and its arrays match them.
  bool HasCells() const;
};

}  // namespace shc
