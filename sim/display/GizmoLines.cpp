/*
 * Builds the funnel gizmo as pairs of points, one pair per line segment. Points are computed in
 * metres, scaled to scene units and only then taken to object space.
 */
#include "sim/display/GizmoLines.h"

#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kRingSegments = 48;
constexpr int kAxisSegments = 24;

}  // namespace

// Appends 96 points, or nothing when a context pointer is null.
void AddCircleLines(const TnCircleContext& context, float cx, float cy, float cz, float r) {
  if (!context.list || !context.unitsPerMetre || !context.inverse) return;
  const float u = *context.unitsPerMetre;
  const Matrix3& inv = *context.inverse;
  auto at = [&](int i) {
    const float a = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(kRingSegments);
    return Point3((cx + r * std::cos(a)) * u, (cy + r * std::sin(a)) * u, cz * u) * inv;
  };
  Point3 prev = at(0);
  for (int i = 0; i < kRingSegments; ++i) {
    // The last segment reuses at(0), so the ring closes without a rounding gap.
    const Point3 next = i + 1 == kRingSegments ? at(0) : at(i + 1);
    context.list->push_back(prev);
    context.list->push_back(next);
    prev = next;
  }
}

void FunnelAxisLines(const tn::VortexParams& v, float pickupRadius, float u, const Matrix3& inverse,
                     std::vector<Point3>& list) {
  list.clear();
  // Height rises evenly while the lean follows a power: with leanPower 2, point 12 of 24 is at
  // half height but a quarter of the lean.
  auto p = [&](int i) {
    const float f =
        std::pow(static_cast<float>(i) / static_cast<float>(kAxisSegments), v.leanPower);
    return Point3((f * v.leanX + v.x) * u, (f * v.leanY + v.y) * u,
                  (static_cast<float>(i) * v.cloudBase / static_cast<float>(kAxisSegments) + v.z) *
                      u) *
           inverse;
  };
  for (int k = 0; k < kAxisSegments; ++k) {
    list.push_back(p(k));
    list.push_back(p(k + 1));
  }
  // Borrows the address of the parameter u, so it is valid only during this call.
  const TnCircleContext ring{&list, &u, &inverse};
  AddCircleLines(ring, v.x, v.y, v.z + 0.2f, v.coreRadius);
  AddCircleLines(ring, v.x, v.y, v.z + 0.2f, pickupRadius * v.coreRadius);
  AddCircleLines(ring, v.x + v.leanX, v.y + v.leanY, v.z + v.cloudBase,
                 (v.flare + 1.0f) * v.coreRadius);
}
