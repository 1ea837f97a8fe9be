/*
 * Converts rotations between quaternion, matrix and angle-axis form, and combines, interpolates
 * and applies them. The quaternion is the hub: AngAxis reads a matrix by way of Quat. The formulas
 * for matrices and rotated vectors assume unit length, which the conversions into Quat establish
 * by normalising. Degenerate input such as a zero axis falls back to the identity.
 */
#include "host/Quat.h"

#include <cmath>

#include "host/AngAxis.h"
#include "host/Matrix3.h"

Quat::Quat(const Matrix3& m) {
  // Rows normalised so that a scaled matrix gives its rotation. With row vectors the column-form
  // rotation is R[i][j] = m[j][i].
  Point3 r0 = m[0].Normalize(), r1 = m[1].Normalize(), r2 = m[2].Normalize();
  // Doubles keep precision in the differences of nearly equal elements below.
  const double m00 = r0.x, m01 = r0.y, m02 = r0.z;
  const double m10 = r1.x, m11 = r1.y, m12 = r1.z;
  const double m20 = r2.x, m21 = r2.y, m22 = r2.z;
  const double trace = m00 + m11 + m22;
  double qx, qy, qz, qw;
  // Shepperd's method: divide by the largest of the four candidates for stability.
  if (trace > 0.0) {
    // For a unit quaternion trace + 1 is 4 * qw * qw, so s is 4 * qw. The identity has trace 3,
    // giving s = 4 and qw = 1.
    const double s = std::sqrt(trace + 1.0) * 2.0;
    qw = 0.25 * s;
    qx = (m12 - m21) / s;
    qy = (m20 - m02) / s;
    qz = (m01 - m10) / s;
  } else if (m00 > m11 && m00 > m22) {
    // Here s is 4 * qx. A half turn about x has the diagonal 1, -1, -1, so s = 4, qx = 1 and qw =
    // 0, where dividing by qw would fail.
    const double s = std::sqrt(1.0 + m00 - m11 - m22) * 2.0;
    qw = (m12 - m21) / s;
    qx = 0.25 * s;
    qy = (m10 + m01) / s;
    qz = (m20 + m02) / s;
  } else if (m11 > m22) {
    const double s = std::sqrt(1.0 + m11 - m00 - m22) * 2.0;
    qw = (m20 - m02) / s;
    qx = (m10 + m01) / s;
    qy = 0.25 * s;
    qz = (m21 + m12) / s;
  } else {
    const double s = std::sqrt(1.0 + m22 - m00 - m11) * 2.0;
    qw = (m01 - m10) / s;
    qx = (m20 + m02) / s;
    qy = (m21 + m12) / s;
    qz = 0.25 * s;
  }
  // One NaN or infinity makes the sum non-finite, so this single test covers all four.
  if (!std::isfinite(qx + qy + qz + qw)) qx = qy = qz = 0.0, qw = 1.0;
  x = static_cast<float>(qx);
  y = static_cast<float>(qy);
  z = static_cast<float>(qz);
  w = static_cast<float>(qw);
  Normalize();
}

Quat::Quat(const AngAxis& aa) {
  *this = QFromAngAxis(aa.angle, aa.axis);
}

// Expects a unit quaternion. A quarter turn about z (z = w = 0.7071) gives row 0 as (0, 1, 0): x
// goes to y.
void Quat::MakeMatrix(Matrix3& mat, bool transposed) const {
  const float xx = x * x, yy = y * y, zz = z * z;
  const float xy = x * y, xz = x * z, yz = y * z;
  const float wx = w * x, wy = w * y, wz = w * z;
  // Row i is the image of axis i under the rotation.
  Point3 r0(1.0f - 2.0f * (yy + zz), 2.0f * (xy + wz), 2.0f * (xz - wy));
  Point3 r1(2.0f * (xy - wz), 1.0f - 2.0f * (xx + zz), 2.0f * (yz + wx));
  Point3 r2(2.0f * (xz + wy), 2.0f * (yz - wx), 1.0f - 2.0f * (xx + yy));
  if (transposed) {
    mat = Matrix3(Point3(r0.x, r1.x, r2.x), Point3(r0.y, r1.y, r2.y), Point3(r0.z, r1.z, r2.z),
                  Point3(0.0f, 0.0f, 0.0f));
  } else {
    mat = Matrix3(r0, r1, r2, Point3(0.0f, 0.0f, 0.0f));
  }
  // The identity test is exact, so (0, 0, 0, -1) takes the second set of flags although its matrix
  // is the identity too.
  mat.SetIdentFlags(IsIdentity() ? MAT_IDENT : (POS_IDENT | SCL_IDENT));
}

Quat& Quat::Normalize() {
  const float len = std::sqrt(LengthSquared());
  if (len > 0.0f && std::isfinite(len)) {
    x /= len;
    y /= len;
    z /= len;
    w /= len;
  } else {
    Identity();
  }
  return *this;
}

// For a unit quaternion this equals the conjugate. A zero or NaN length gives the identity.
Quat Quat::Inverse() const {
  const float l2 = LengthSquared();
  if (!(l2 > 0.0f)) return Quat();
  return Quat(-x / l2, -y / l2, -z / l2, w / l2);
}

bool Quat::Equals(const Quat& q, float epsilon) const {
  return std::fabs(x - q.x) <= epsilon && std::fabs(y - q.y) <= epsilon &&
         std::fabs(z - q.z) <= epsilon && std::fabs(w - q.w) <= epsilon;
}

bool Quat::SameRotation(const Quat& q, float epsilon) const {
  return Equals(q, epsilon) || Equals(-q, epsilon);
}

Quat Quat::operator*(const Quat& q) const {
  // Hamilton product q (x) this: rotating by this first and then by q.
  const Quat& a = q;
  // The factors are swapped because a Hamilton product applies its right-hand factor first.
  const Quat& b = *this;
  return Quat(
      a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
      a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

Quat Slerp(const Quat& p, const Quat& q, float u) {
  Quat b = q;
  float cosom = QuatDot(p, q);
  // q and -q are the same rotation; a negative dot product means the given sign would take the
  // long way round.
  if (cosom < 0.0f) {
    cosom = -cosom;
    b = -q;
  }
  float sp, sq;
  if (cosom > 0.9995f) {
    // Nearly the same rotation: linear interpolation is exact enough and avoids 0 / 0.
    sp = 1.0f - u;
    sq = u;
  } else {
    // cosom is at most 0.9995 here, so sinom stays above 0.03. At right angles and u = 0.5 both
    // weights are 0.7071.
    const float omega = std::acos(cosom);
    const float sinom = std::sin(omega);
    sp = std::sin((1.0f - u) * omega) / sinom;
    sq = std::sin(u * omega) / sinom;
  }
  Quat r(p.x * sp + b.x * sq, p.y * sp + b.y * sq, p.z * sp + b.z * sq, p.w * sp + b.w * sq);
  return r.Normalize();
}

Quat QFromAngAxis(float angle, const Point3& axis) {
  const float len = axis.Length();
  if (!(len > 0.0f)) return Quat();
  const float h = 0.5f * angle;
  // Dividing by len normalises the axis in the same step: pi / 2 about (0, 0, 2) gives z = w =
  // 0.7071.
  const float s = std::sin(h) / len;
  return Quat(axis.x * s, axis.y * s, axis.z * s, std::cos(h));
}

void AngAxisFromQ(const Quat& q, float* angle, Point3& axis) {
  Quat n = Normalize(q);
  const float s = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  // Too small a vector part has no usable direction, so x is reported. angle may be null; axis is
  // always set.
  if (s < 1e-7f) {
    if (angle) *angle = 0.0f;
    axis = Point3(1.0f, 0.0f, 0.0f);
    return;
  }
  // s is not negative, so atan2 stays within 0..pi; a negative w gives angles above pi, such as
  // 270 degrees for z = 0.7071, w = -0.7071.
  if (angle) *angle = 2.0f * std::atan2(s, n.w);
  axis = Point3(n.x / s, n.y / s, n.z / s);
}

// Expands q * v * conjugate(q) into two cross products, which needs no matrix but does need a unit
// q.
Point3 RotateVector(const Quat& q, const Point3& v) {
  const Point3 u(q.x, q.y, q.z);
  const Point3 t = (u ^ v) * 2.0f;
  return v + t * q.w + (u ^ t);
}

AngAxis::AngAxis(const Matrix3& m) {
  AngAxisFromQ(Quat(m), &angle, axis);
}
