#pragma once
// The vector of the fracture library and the rigid-body core: three packed floats.
#include <cmath>

#include "gpu/HostDevice.h"

namespace shc {

struct V3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  V3() = default;
  TN_HDI V3(float xIn, float yIn, float zIn) : x(xIn), y(yIn), z(zIn) {}

  TN_HDI V3 operator+(const V3& b) const { return V3(x + b.x, y + b.y, z + b.z); }
  TN_HDI V3 operator-(const V3& b) const { return V3(x - b.x, y - b.y, z - b.z); }
  TN_HDI V3 operator-() const { return V3(-x, -y, -z); }
  TN_HDI V3 operator*(float s) const { return V3(x * s, y * s, z * s); }
  TN_HDI V3& operator+=(const V3& b) {
    x += b.x;
    y += b.y;
    z += b.z;
    return *this;
  }
  TN_HDI V3& operator-=(const V3& b) {
    x -= b.x;
    y -= b.y;
    z -= b.z;
    return *this;
  }
  TN_HDI float operator[](int axis) const { return axis == 0 ? x : (axis == 1 ? y : z); }
  TN_HDI float& operator[](int axis) { return axis == 0 ? x : (axis == 1 ? y : z); }

  TN_HDI static float Dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  TN_HDI static V3 Cross(const V3& a, const V3& b) {
    return V3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
  }
  TN_HDI static float Length(const V3& a) { return sqrtf(Dot(a, a)); }
  /// fminf and fmaxf as plain comparisons (a NaN side gives the other side), so that they
  /// inline without a library call.
  TN_HDI static float Lesser(float a, float b) { return (a < b || b != b) ? a : b; }
  TN_HDI static float Greater(float a, float b) { return (a > b || b != b) ? a : b; }
  /// Component-wise minimum; where one side is NaN the other one is taken.
  TN_HDI static V3 Min(const V3& a, const V3& b) {
    return V3(Lesser(a.x, b.x), Lesser(a.y, b.y), Lesser(a.z, b.z));
  }
  /// Component-wise maximum; where one side is NaN the other one is taken.
  TN_HDI static V3 Max(const V3& a, const V3& b) {
    return V3(Greater(a.x, b.x), Greater(a.y, b.y), Greater(a.z, b.z));
  }
  /// v rotated by the unit quaternion q stored w, x, y, z: v + w t + u x t with t = 2 (u x v).
  TN_HDI static V3 Rotate(const float q[4], const V3& v) {
    const V3 u(q[1], q[2], q[3]);
    const V3 t = Cross(u, v) * 2.0f;
    return v + t * q[0] + Cross(u, t);
  }
  /// a divided by its length; the zero vector when the length is 1e-20 or less.
  TN_HDI static V3 Normalized(const V3& a) {
    const float length = Length(a);
    if (!(length > 1e-20f)) return V3();
    return V3(a.x / length, a.y / length, a.z / length);
  }
};

TN_HDI V3 operator*(float s, const V3& v) {
  return v * s;
}

static_assert(sizeof(V3) == 12, "V3 is three packed floats");

}  // namespace shc
