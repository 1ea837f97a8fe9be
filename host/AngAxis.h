#pragma once
// A rotation as an angle in radians about an axis (counter-clockwise about the axis).
#include "host/Point3.h"
#include "host/Quat.h"

class Matrix3;

class AngAxis {
 public:
  Point3 axis = Point3(1.0f, 0.0f, 0.0f);
  float angle = 0.0f;

  constexpr AngAxis() = default;
  constexpr AngAxis(const Point3& ax, float ang) : axis(ax), angle(ang) {}
  constexpr AngAxis(float ax, float ay, float az, float ang) : axis(ax, ay, az), angle(ang) {}
  explicit AngAxis(const Quat& q) { AngAxisFromQ(q, &angle, axis); }
  explicit AngAxis(const Matrix3& m);

  constexpr AngAxis& Set(const Point3& ax, float ang) {
    axis = ax;
    angle = ang;
    return *this;
  }
};
