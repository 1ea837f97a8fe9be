#pragma once
// Rotations as unit quaternions (x, y, z, w), w the scalar part.
//
// Conventions, shared with Matrix3 and AngAxis: a quaternion made from an angle about an axis
// rotates points counter-clockwise about that axis (right-hand rule); MakeMatrix gives the
// row-vector matrix of that rotation (p * m rotates p), and Quat(Matrix3) is its exact inverse.
// Products follow the matrices: (a * b).MakeMatrix() == a.MakeMatrix() * b.MakeMatrix(), so
// a * b rotates by a first, then by b.
#include "host/Point3.h"

class Matrix3;
class AngAxis;

class Quat {
 public:
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

  /// The identity rotation.
  constexpr Quat() = default;
  constexpr Quat(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
  constexpr Quat(const Point3& v, float aw) : x(v.x), y(v.y), z(v.z), w(aw) {}
  /// The rotation part of a matrix (its rows are normalised first, so scale does not matter).
  explicit Quat(const Matrix3& m);
  Quat(const AngAxis& aa);

  /// The rotation as a row-vector matrix with zero translation; `transposed` gives the
  /// opposite rotation (the matrix's transpose).
  void MakeMatrix(Matrix3& mat, bool transposed = false) const;

  constexpr void Identity() {
    x = y = z = 0.0f;
    w = 1.0f;
  }
  constexpr bool IsIdentity() const { return x == 0.0f && y == 0.0f && z == 0.0f && w == 1.0f; }
  /// Scales to unit length; a zero quaternion becomes the identity.
  Quat& Normalize();
  constexpr Quat Conjugate() const { return Quat(-x, -y, -z, w); }
  /// The opposite rotation (conjugate over squared length).
  Quat Inverse() const;
  constexpr float LengthSquared() const { return x * x + y * y + z * z + w * w; }
  bool Equals(const Quat& q, float epsilon = 1e-6f) const;
  /// True when both stand for the same rotation (q and -q do).
  bool SameRotation(const Quat& q, float epsilon = 1e-6f) const;

  float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
  constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }

  /// Rotation by this, then by q.
  Quat operator*(const Quat& q) const;
  Quat& operator*=(const Quat& q) { return *this = *this * q; }
  constexpr Quat operator+(const Quat& q) const { return Quat(x + q.x, y + q.y, z + q.z, w + q.w); }
  constexpr Quat operator-(const Quat& q) const { return Quat(x - q.x, y - q.y, z - q.z, w - q.w); }
  constexpr Quat operator*(float f) const { return Quat(x * f, y * f, z * f, w * f); }
  constexpr Quat operator-() const { return Quat(-x, -y, -z, -w); }
  constexpr bool operator==(const Quat& q) const {
    return x == q.x && y == q.y && z == q.z && w == q.w;
  }
  constexpr bool operator!=(const Quat& q) const { return !(*this == q); }
};

/// Four-dimensional dot product.
inline constexpr float QuatDot(const Quat& a, const Quat& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
inline Quat Normalize(const Quat& q) {
  Quat r(q);
  return r.Normalize();
}
inline Quat Inverse(const Quat& q) {
  return q.Inverse();
}
inline Quat Conjugate(const Quat& q) {
  return q.Conjugate();
}
/// Spherical interpolation along the shorter arc; u = 0 gives p, u = 1 gives q (unit inputs).
Quat Slerp(const Quat& p, const Quat& q, float u);
/// The rotation by `angle` radians about `axis` (normalised here; a zero axis gives identity).
Quat QFromAngAxis(float angle, const Point3& axis);
/// Angle (radians, 0..2 pi) and unit axis of a rotation; the identity gives 0 about x.
void AngAxisFromQ(const Quat& q, float* angle, Point3& axis);
/// q's rotation applied to a vector.
Point3 RotateVector(const Quat& q, const Point3& v);
