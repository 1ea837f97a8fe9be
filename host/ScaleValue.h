#pragma once
// A scale along three axes, with the rotation of those axes.
#include "host/Point3.h"
#include "host/Quat.h"

class ScaleValue {
 public:
  Point3 s = Point3(1.0f, 1.0f, 1.0f);
  Quat q;

  constexpr ScaleValue() = default;
  constexpr explicit ScaleValue(const Point3& as) : s(as) {}
  constexpr ScaleValue(const Point3& as, const Quat& aq) : s(as), q(aq) {}
  constexpr bool operator==(const ScaleValue& o) const { return s == o.s && q == o.q; }
};
