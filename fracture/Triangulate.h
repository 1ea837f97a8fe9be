#pragma once
// Triangulation of cap outlines: polygons with holes in the plane of one cell face.
#include <cstdint>
#include <vector>

#include "fracture/V2.h"

namespace shc {

/// Signed area (shoelace, in double); counter-clockwise loops are positive.
float LoopArea2D(const std::vector<std::int32_t>& loop, const std::vector<V2>& points);
/// Crossing parity of the point against the loop.
bool PointInLoop2D(const V2& p, const std::vector<std::int32_t>& loop,
                   const std::vector<V2>& points);
/// True when the segments a-b and c-d properly cross; touching or collinear ones do not.
bool SegmentsCross2D(const V2& a, const V2& b, const V2& c, const V2& d);
/// Ear clipping of one counter-clockwise polygon; appends three indices per triangle. Returns
/// false when part of the polygon was left untriangulated.
bool EarClip(std::vector<std::int32_t> polygon, const std::vector<V2>& points,
             std::vector<std::int32_t>& outTriangles);
/// Outer loops (positive area) with their holes (the others), bridged and ear-clipped. Returns
/// false when a hole lay inside no outer loop or a polygon was left untriangulated.
bool TriangulateLoops(const std::vector<std::vector<std::int32_t>>& loops,
                      const std::vector<V2>& points, std::vector<std::int32_t>& outTriangles);

}  // namespace shc
