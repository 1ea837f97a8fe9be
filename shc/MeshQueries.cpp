/*
 * Answers point queries by going through every triangle. PointInMesh counts the crossings of one
 * ray, and DistanceToMesh keeps the smallest distance that ClosestPointOnTriangle yields. Both
 * fetch their corners through TriangleAt and pass over a triangle it refuses. Nothing is kept
 * between calls, so the cost of a query grows with the triangle count.
 */
#include "shc/MeshQueries.h"

#include <cmath>
#include <cstddef>

namespace shc {
namespace {

// t is the position of the triangle's first index, not its number; the caller makes sure that t +
// 2 is in range. The outputs stay untouched on false.
bool TriangleAt(const std::vector<V3>& vertices, const std::vector<int>& triangles, size_t t, V3* a,
                V3* b, V3* c) {
  const int ia = triangles[t], ib = triangles[t + 1], ic = triangles[t + 2];
  const int n = static_cast<int>(vertices.size());
  if (ia < 0 || ib < 0 || ic < 0 || ia >= n || ib >= n || ic >= n) return false;
  *a = vertices[ia];
  *b = vertices[ib];
  *c = vertices[ic];
  return true;
}

}  // namespace

bool PointInMesh(const std::vector<V3>& vertices, const std::vector<int>& triangles, const V3& p) {
  if (triangles.size() < 3) return false;
  // Slightly off the axes, so that rays through edges and vertices of axis-aligned meshes are rare.
  const V3 dir = V3::Normalized(V3(1.0f, 0.000731f, 0.000419f));
  int crossings = 0;
  for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
    V3 a, b, c;
    if (!TriangleAt(vertices, triangles, t, &a, &b, &c)) continue;
    // Moeller-Trumbore.
    const V3 e1 = b - a, e2 = c - a;
    const V3 h = V3::Cross(dir, e2);
    const float det = V3::Dot(e1, h);
    // Skips triangles parallel to the ray or without area, and through the negation also a
    // determinant that is not a number. Taking the magnitude makes the winding irrelevant.
    if (!(std::fabs(det) >= 1e-20f)) continue;
    const float inv = 1.0f / det;
    const V3 s = p - a;
    const float u = inv * V3::Dot(s, h);
    if (!(u >= 0.0f)) continue;
    const V3 q = V3::Cross(s, e1);
    const float v = inv * V3::Dot(dir, q);
    if (!(v >= 0.0f) || u + v > 1.0f) continue;
    const float rayT = inv * V3::Dot(e2, q);
    if (rayT > 0.0f) ++crossings;
  }
  // From inside a closed cube the ray crosses once, from outside not at all or twice. An open mesh
  // gives no dependable answer.
  return (crossings & 1) != 0;
}

float DistanceToMesh(const std::vector<V3>& vertices, const std::vector<int>& triangles,
                     const V3& p) {
  float best = 1e30f;
  for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
    V3 a, b, c;
    if (!TriangleAt(vertices, triangles, t, &a, &b, &c)) continue;
    const float d = V3::Length(p - ClosestPointOnTriangle(p, a, b, c));
    if (d < best) best = d;
  }
  return best;
}

V3 ClosestPointOnTriangle(const V3& p, const V3& a, const V3& b, const V3& c) {
  // Voronoi regions of the triangle's features in turn (Ericson, Real-Time Collision Detection,
  // 5.1.5).
  const V3 ab = b - a, ac = c - a, ap = p - a;
  const float d1 = V3::Dot(ab, ap), d2 = V3::Dot(ac, ap);
  if (d1 <= 0.0f && d2 <= 0.0f) return a;
  const V3 bp = p - b;
  const float d3 = V3::Dot(ab, bp), d4 = V3::Dot(ac, bp);
  if (d3 >= 0.0f && d4 <= d3) return b;
  const float vc = d1 * d4 - d3 * d2;
  // Projects onto edge ab: with a at the origin, b = (4, 0, 0) and p = (1, -2, 0), d1 = 4 and d3 =
  // -12 give 4 / 16 of the edge, the point (1, 0, 0).
  if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) return a + ab * (d1 / (d1 - d3));
  const V3 cp = p - c;
  const float d5 = V3::Dot(ab, cp), d6 = V3::Dot(ac, cp);
  if (d6 >= 0.0f && d5 <= d6) return c;
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) return a + ac * (d2 / (d2 - d6));
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f) {
    return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
  }
  const float denom = va + vb + vc;
  if (!(std::fabs(denom) > 0.0f)) return a;  // degenerate triangle
  const float v = vb / denom, w = vc / denom;
  return a + ab * v + ac * w;
}

}  // namespace shc
