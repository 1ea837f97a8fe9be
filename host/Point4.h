/*
 * A four-float value type whose operations treat w like the other three components, in sums,
 * scaling, length and dot product alike.
 */
#pragma once
// A point of four floats.
#include <cmath>

#include "host/Point3.h"

class Point4 {
 public:
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

  constexpr Point4() = default;
  constexpr Point4(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
  // Extends a Point3 with a chosen fourth component; XYZ takes it off again.
  constexpr Point4(const Point3& p, float aw) : x(p.x), y(p.y), z(p.z), w(aw) {}

  // Not range-checked: an index other than 0, 1 or 2 gives w.
  float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
  constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
  float Length() const { return std::sqrt(x * x + y * y + z * z + w * w); }
  // Simply drops w, without dividing by it: (2, 4, 6, 2) gives (2, 4, 6).
  constexpr Point3 XYZ() const { return Point3(x, y, z); }

  constexpr Point4 operator-() const { return Point4(-x, -y, -z, -w); }
  constexpr Point4 operator+(const Point4& p) const {
    return Point4(x + p.x, y + p.y, z + p.z, w + p.w);
  }
  constexpr Point4 operator-(const Point4& p) const {
    return Point4(x - p.x, y - p.y, z - p.z, w - p.w);
  }
  constexpr Point4 operator*(float f) const { return Point4(x * f, y * f, z * f, w * f); }
  /// Dot product.
  constexpr float operator%(const Point4& p) const { return x * p.x + y * p.y + z * p.z + w * p.w; }
  // Exact, component by component, with no tolerance.
  constexpr bool operator==(const Point4& p) const {
    return x == p.x && y == p.y && z == p.z && w == p.w;
  }
  constexpr bool operator!=(const Point4& p) const { return !(*this == p); }
};
