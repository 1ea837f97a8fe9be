#pragma once
// The signed distance grid of a collider mesh, sampled once at build time.
#include <vector>

#include "fracture/V3.h"
#include "shc/WorldRecords.h"

namespace shc {

/// Samples of one collider: sample (x, y, z) at index x + nx (y + ny z), position origin + cell
/// (x, y, z); positive outside, far samples hold +-(band + cell). Collider-local scene units.
struct ColliderSdf {
  std::vector<float> samples;
  V3 origin;
  float cell = 1.0f;
  int nx = 0;
  int ny = 0;
  int nz = 0;
};

/// The grid of mesh; resolution is used clamped to [8, 256] cells along the longest box side.
ColliderSdf BuildColliderSdf(const ColliderMesh& mesh);

}  // namespace shc
