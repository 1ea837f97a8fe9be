/*
 * Reduces a pick region to an axis-aligned pixel box and tests projected triangles against it.
 * HitRegionBox leaves the box unwritten when it returns false, so its result must be checked
 * before the box goes to HitProjectedTriangles. Depth plays no part; x and y alone are read.
 */
#include "sim/display/LogoHitTest.h"

#include <algorithm>

namespace {

// Twice the signed area of (a, b, p): which side of a-b the point p lies on.
float Edge(const Point3& a, const Point3& b, float px, float py) {
  return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

}  // namespace

bool HitRegionBox(const HitRegion& r, TnHitBox& box) {
  switch (r.type) {
    case POINT_RGN: {
      const float e = static_cast<float>(r.epsilon);
      box = {static_cast<float>(r.pt.x) - e, static_cast<float>(r.pt.y) - e,
             static_cast<float>(r.pt.x) + e, static_cast<float>(r.pt.y) + e};
      return true;
    }
    case RECT_RGN:
      box = {static_cast<float>(std::min(r.rect.a.x, r.rect.b.x)),
             static_cast<float>(std::min(r.rect.a.y, r.rect.b.y)),
             static_cast<float>(std::max(r.rect.a.x, r.rect.b.x)),
             static_cast<float>(std::max(r.rect.a.y, r.rect.b.y))};
      return true;
    // The circle becomes its bounding square. Radius 5 at (10, 10) gives 5..15 on both axes, so
    // (14, 14) counts as inside although it is about 5.7 pixels from the centre.
    case CIRCLE_RGN: {
      const float c = static_cast<float>(r.circle.r);
      box = {static_cast<float>(r.circle.center.x) - c, static_cast<float>(r.circle.center.y) - c,
             static_cast<float>(r.circle.center.x) + c, static_cast<float>(r.circle.center.y) + c};
      return true;
    }
    default:
      return false;
  }
}

bool HitProjectedTriangles(const std::vector<Point3>& s, const TnHitBox& box, bool crossingMode) {
  // Without this, a window pick of an empty list would succeed, as no vertex could reject it.
  if (s.empty()) return false;
  if (!crossingMode) {
    for (const Point3& p : s)
      if (!box.Contains(p.x, p.y)) return false;
    return true;
  }
  const float cx = 0.5f * (box.x0 + box.x1), cy = 0.5f * (box.y0 + box.y1);
  for (size_t i = 0; i + 2 < s.size(); i += 3) {
    const Point3 &a = s[i], &b = s[i + 1], &c = s[i + 2];
    if (Edge(a, b, c.x, c.y) != 0.0f) {
      const float e0 = Edge(a, b, cx, cy), e1 = Edge(b, c, cx, cy), e2 = Edge(c, a, cx, cy);
      // Both signs are accepted because projection can reverse the winding, and zero lets a centre
      // on an edge count. For (0, 0), (4, 0), (0, 4) and centre (1, 1) the values are 4, 8 and 4:
      // a hit.
      const bool noneNegative = e0 >= 0.0f && e1 >= 0.0f && e2 >= 0.0f;
      const bool nonePositive = e0 <= 0.0f && e1 <= 0.0f && e2 <= 0.0f;
      if (noneNegative || nonePositive) return true;
    }
    if (box.Contains(a.x, a.y) || box.Contains(b.x, b.y) || box.Contains(c.x, c.y)) return true;
  }
  return false;
}
