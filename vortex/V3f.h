#pragma once
// A plain three-float vector for math that host and device code share. Trivial, so that it
// can live in kernel arguments and shared memory.

#include <cmath>

#include "gpu/HostDevice.h"

namespace tn {

struct V3f {
  float x, y, z;
};

TN_HDI V3f operator+(V3f a, V3f b) {
  return V3f{a.x + b.x, a.y + b.y, a.z + b.z};
}
TN_HDI V3f operator-(V3f a, V3f b) {
  return V3f{a.x - b.x, a.y - b.y, a.z - b.z};
}
TN_HDI V3f operator-(V3f a) {
  return V3f{-a.x, -a.y, -a.z};
}
TN_HDI V3f operator*(V3f a, float s) {
  return V3f{a.x * s, a.y * s, a.z * s};
}
TN_HDI V3f operator*(float s, V3f a) {
  return V3f{a.x * s, a.y * s, a.z * s};
}
TN_HDI V3f operator/(V3f a, float s) {
  return V3f{a.x / s, a.y / s, a.z / s};
}
TN_HDI V3f& operator+=(V3f& a, V3f b) {
  a.x += b.x;
  a.y += b.y;
  a.z += b.z;
  return a;
}
TN_HDI V3f& operator-=(V3f& a, V3f b) {
  a.x -= b.x;
  a.y -= b.y;
  a.z -= b.z;
  return a;
}
TN_HDI V3f& operator*=(V3f& a, float s) {
  a.x *= s;
  a.y *= s;
  a.z *= s;
  return a;
}
TN_HDI float Dot(V3f a, V3f b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
TN_HDI V3f Cross(V3f a, V3f b) {
  return V3f{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
TN_HDI float Length(V3f a) {
  return sqrtf(Dot(a, a));
}

}  // namespace tn
