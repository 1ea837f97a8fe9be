#pragma once
// Point queries against a triangle mesh given as a vertex list and three indices per triangle. A
// trailing incomplete triple and triangles with an index outside the vertex list are ignored.
#include <vector>

#include "fracture/V3.h"

namespace shc {

/// Odd number of crossings of a fixed ray; fewer than three indices: false.
bool PointInMesh(const std::vector<V3>& vertices, const std::vector<int>& triangles, const V3& p);

/// The distance to the nearest triangle; 1e30 when there is none.
float DistanceToMesh(const std::vector<V3>& vertices, const std::vector<int>& triangles,
                     const V3& p);

/// The point of triangle (a, b, c) nearest to p.
V3 ClosestPointOnTriangle(const V3& p, const V3& a, const V3& b, const V3& c);

}  // namespace shc
