#pragma once
// Triangle soups for the node cutter's tests and benchmark: a closed box whose faces are split
// into n x n quads (12 n^2 triangles, outward winding), and the area of a soup.
#include <cstdint>
#include <vector>

#include "host/Point3.h"

namespace tn::test {

/// Corners of a closed box from lo to hi, each face split into n x n quads.
inline std::vector<Point3> BoxSoup(const Point3& lo, const Point3& hi, int n = 1) {
  std::vector<Point3> out;
  auto at = [&](int axis, int side, float s, float t) {
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    Point3 p;
    p[axis] = side ? hi[axis] : lo[axis];
    p[a] = lo[a] + (hi[a] - lo[a]) * s;
    p[b] = lo[b] + (hi[b] - lo[b]) * t;
    return p;
  };
  for (int axis = 0; axis < 3; ++axis)
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          const float s0 = static_cast<float>(i) / n, s1 = static_cast<float>(i + 1) / n;
          const float t0 = static_cast<float>(j) / n, t1 = static_cast<float>(j + 1) / n;
          const Point3 q[4] = {at(axis, side, s0, t0), at(axis, side, s1, t0),
                               at(axis, side, s1, t1), at(axis, side, s0, t1)};
          // (a, b) x (b, c) points along +axis; the low side turns round.
          if (side)
            out.insert(out.end(), {q[0], q[1], q[2], q[0], q[2], q[3]});
          else
            out.insert(out.end(), {q[0], q[2], q[1], q[0], q[3], q[2]});
        }
  return out;
}

/// Area of the triangles [first, last) of corners.
inline double SoupArea(const std::vector<Point3>& corners, size_t first, size_t last) {
  double area = 0.0;
  for (size_t i = first; i < last; ++i) {
    const Point3& a = corners[3 * i];
    area += 0.5 * CrossProd(corners[3 * i + 1] - a, corners[3 * i + 2] - a).Length();
  }
  return area;
}

}  // namespace tn::test
