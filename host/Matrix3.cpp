/*
 * Implements the affine transform on four row vectors, together with a word of identity hints that
 * has to stay true to the values. Each change to a row clears or sets the matching hints, and
 * products and inverses derive theirs from their operands. ValidateFlags rebuilds them from the
 * values, since writes through the non-const operator[] do not touch them. Most rotations are
 * built as a separate matrix and multiplied in, on the right to apply after this one and on the
 * left to apply before it.
 */
#include "host/Matrix3.h"

#include <cmath>

#include "host/AngAxis.h"
#include "host/Quat.h"

Matrix3::Matrix3(const Point3& r0, const Point3& r1, const Point3& r2, const Point3& r3)
    : m_{r0, r1, r2, r3}, flags_(0) {}

Matrix3::Matrix3(const float (&m)[4][3]) : flags_(0) {
  for (int i = 0; i < 4; ++i) m_[i] = Point3(m[i][0], m[i][1], m[i][2]);
}

void Matrix3::SetRow(int i, const Point3& p) {
  // The index wraps to 0-3, so row 4 is row 0. Row 3 affects only the position hint; the other
  // rows carry rotation and scale mixed together, so both of those hints go.
  m_[i & 3] = p;
  flags_ &= (i & 3) == 3 ? ~POS_IDENT : ~(ROT_IDENT | SCL_IDENT);
}

Point3 Matrix3::GetColumn3(int i) const {
  return Point3(m_[0][i], m_[1][i], m_[2][i]);
}

Point4 Matrix3::GetColumn(int i) const {
  return Point4(m_[0][i], m_[1][i], m_[2][i], m_[3][i]);
}

void Matrix3::SetTrans(const Point3& p) {
  m_[3] = p;
  flags_ &= ~POS_IDENT;
}

void Matrix3::SetTrans(int i, float v) {
  m_[3][i] = v;
  flags_ &= ~POS_IDENT;
}

void Matrix3::NoTrans() {
  m_[3] = Point3(0.0f, 0.0f, 0.0f);
  flags_ |= POS_IDENT;
}

void Matrix3::NoRot() {
  for (int i = 0; i < 3; ++i) {
    // The length has to be taken before the row is cleared. A row (0, 3, 4) at i = 0 becomes (5,
    // 0, 0); lengths are not negative, so a mirroring is lost as well.
    const float len = m_[i].Length();
    m_[i] = Point3(0.0f, 0.0f, 0.0f);
    m_[i][i] = len;
  }
  flags_ = (flags_ & ~SCL_IDENT) | ROT_IDENT;
}

void Matrix3::NoScale() {
  for (int i = 0; i < 3; ++i) m_[i].Unify();
  flags_ |= SCL_IDENT;
}

void Matrix3::IdentityMatrix() {
  m_[0] = Point3(1.0f, 0.0f, 0.0f);
  m_[1] = Point3(0.0f, 1.0f, 0.0f);
  m_[2] = Point3(0.0f, 0.0f, 1.0f);
  m_[3] = Point3(0.0f, 0.0f, 0.0f);
  flags_ = MAT_IDENT;
}

void Matrix3::Zero() {
  for (Point3& r : m_) r = Point3(0.0f, 0.0f, 0.0f);
  // A zero translation is the identity translation, so that one hint holds even for the zero
  // matrix.
  flags_ = POS_IDENT;
}

bool Matrix3::IsIdentity() const {
  return *this == Matrix3();
}

void Matrix3::ValidateFlags() {
  // The comparisons are exact, and rotation and scale are recognised only together. A pure
  // rotation by a non-zero angle therefore ends up without SCL_IDENT, although its scale is one.
  flags_ = 0;
  if (m_[3] == Point3(0.0f, 0.0f, 0.0f)) flags_ |= POS_IDENT;
  if (m_[0] == Point3(1.0f, 0.0f, 0.0f) && m_[1] == Point3(0.0f, 1.0f, 0.0f) &&
      m_[2] == Point3(0.0f, 0.0f, 1.0f))
    flags_ |= ROT_IDENT | SCL_IDENT;
}

void Matrix3::Translate(const Point3& p) {
  m_[3] += p;
  flags_ &= ~POS_IDENT;
}

void Matrix3::PreTranslate(const Point3& p) {
  // The offset is given in the space before the matrix, so it goes through rows 0-2 first. With
  // axes scaled by 2, moving by (1, 0, 0) adds (2, 0, 0) to the translation.
  m_[3] += VectorTransform(p);
  flags_ &= ~POS_IDENT;
}

void Matrix3::RotateX(float angle) {
  *this = *this * RotateXMatrix(angle);
}
void Matrix3::RotateY(float angle) {
  *this = *this * RotateYMatrix(angle);
}
void Matrix3::RotateZ(float angle) {
  *this = *this * RotateZMatrix(angle);
}
void Matrix3::PreRotateX(float angle) {
  *this = RotateXMatrix(angle) * *this;
}
void Matrix3::PreRotateY(float angle) {
  *this = RotateYMatrix(angle) * *this;
}
void Matrix3::PreRotateZ(float angle) {
  *this = RotateZMatrix(angle) * *this;
}

void Matrix3::Rotate(const Quat& q) {
  Matrix3 r;
  q.MakeMatrix(r);
  *this = *this * r;
}

void Matrix3::PreRotate(const Quat& q) {
  Matrix3 r;
  q.MakeMatrix(r);
  *this = r * *this;
}

void Matrix3::SetRotateX(float angle) {
  *this = RotateXMatrix(angle);
}
void Matrix3::SetRotateY(float angle) {
  *this = RotateYMatrix(angle);
}
void Matrix3::SetRotateZ(float angle) {
  *this = RotateZMatrix(angle);
}
void Matrix3::SetRotate(const Quat& q) {
  q.MakeMatrix(*this);
}
void Matrix3::SetRotate(const AngAxis& aa) {
  Quat(aa).MakeMatrix(*this);
}

void Matrix3::Scale(const Point3& s, bool trans) {
  // Each component of a row takes its own factor here, whereas PreScale multiplies a whole row by
  // one factor. With s = (2, 3, 1) a row 0 of (1, 2, 0) becomes (2, 6, 0) here and (2, 4, 0)
  // there.
  for (int i = 0; i < 3; ++i) m_[i] *= s;
  if (trans) m_[3] *= s;
  flags_ &= ~(SCL_IDENT | (trans ? POS_IDENT : 0u));
}

void Matrix3::PreScale(const Point3& s) {
  for (int i = 0; i < 3; ++i) m_[i] *= s[i];
  flags_ &= ~SCL_IDENT;
}

void Matrix3::SetScale(const Point3& s) {
  *this = ScaleMatrix(s);
}

void Matrix3::Invert() {
  *this = Inverse(*this);
}

float Matrix3::Determinant() const {
  return (m_[0] ^ m_[1]) % m_[2];
}

bool Matrix3::Parity() const {
  return Determinant() < 0.0f;
}

void Matrix3::Orthogonalize() {
  Point3 x = m_[0].Normalize();
  // Removes from row 1 its part along the unit row 0, which leaves it perpendicular; x must be
  // normalized first for this projection to be right.
  Point3 y = m_[1] - x * (x % m_[1]);
  y.Unify();
  Point3 z = x ^ y;
  // The cross product alone would give a right-handed basis. Turning z towards the old row 2 keeps
  // a mirroring matrix mirroring.
  if ((z % m_[2]) < 0.0f) z = -z;
  m_[0] = x;
  m_[1] = y;
  m_[2] = z;
  flags_ &= ~(ROT_IDENT | SCL_IDENT);
}

Point3 Matrix3::PointTransform(const Point3& p) const {
  return m_[0] * p.x + m_[1] * p.y + m_[2] * p.z + m_[3];
}

Point3 Matrix3::VectorTransform(const Point3& v) const {
  return m_[0] * v.x + m_[1] * v.y + m_[2] * v.z;
}

Matrix3 Matrix3::operator*(const Matrix3& b) const {
  Matrix3 r(0);
  for (int i = 0; i < 3; ++i) r.m_[i] = b.VectorTransform(m_[i]);
  r.m_[3] = b.PointTransform(m_[3]);
  // A part of the product is known to be the identity only when it is so in both factors.
  r.flags_ = flags_ & b.flags_;
  return r;
}

Matrix3 Matrix3::operator+(const Matrix3& b) const {
  Matrix3 r(0);
  for (int i = 0; i < 4; ++i) r.m_[i] = m_[i] + b.m_[i];
  // Matrix3(0) arrives with POS_IDENT set, which need not hold for the sum, so the hints are
  // cleared.
  r.flags_ = 0;
  return r;
}

Matrix3 Matrix3::operator-(const Matrix3& b) const {
  Matrix3 r(0);
  for (int i = 0; i < 4; ++i) r.m_[i] = m_[i] - b.m_[i];
  r.flags_ = 0;
  return r;
}

bool Matrix3::operator==(const Matrix3& b) const {
  for (int i = 0; i < 4; ++i)
    if (m_[i] != b.m_[i]) return false;
  return true;
}

bool Matrix3::Equals(const Matrix3& b, float epsilon) const {
  for (int i = 0; i < 4; ++i)
    if (!m_[i].Equals(b.m_[i], epsilon)) return false;
  return true;
}

Point3 operator*(const Point3& p, const Matrix3& m) {
  return m.PointTransform(p);
}

Point3 VectorTransform(const Matrix3& m, const Point3& v) {
  return m.VectorTransform(v);
}

Point3 VectorTransform(const Point3& v, const Matrix3& m) {
  return m.VectorTransform(v);
}

Matrix3 Inverse(const Matrix3& m) {
  const Point3& a = m[0];
  const Point3& b = m[1];
  const Point3& c = m[2];
  // Rows of the inverse of the 3 x 3 part are the columns of the adjugate over the determinant.
  const Point3 bc = b ^ c, ca = c ^ a, ab = a ^ b;
  const double det = static_cast<double>(a % bc);
  // The second test catches infinities and NaN, which the first would let through.
  if (std::fabs(det) < 1e-30 || !std::isfinite(det)) return Matrix3();
  const float inv = static_cast<float>(1.0 / det);
  Matrix3 r(Point3(bc.x, ca.x, ab.x) * inv, Point3(bc.y, ca.y, ab.y) * inv,
            Point3(bc.z, ca.z, ab.z) * inv, Point3(0.0f, 0.0f, 0.0f));
  // Undoing p * R + t means subtracting t and then applying the inverse of R, so the new
  // translation is -t through the inverted rows. For a scale of 2 with translation (4, 0, 0) the
  // result is a scale of 0.5 with translation (-2, 0, 0).
  r.SetTrans(-r.VectorTransform(m.GetTrans()));
  r.SetIdentFlags(m.GetIdentFlags());
  return r;
}

Matrix3 TransMatrix(const Point3& p) {
  Matrix3 r;
  r.SetTrans(p);
  return r;
}

Matrix3 ScaleMatrix(const Point3& s) {
  Matrix3 r(Point3(s.x, 0.0f, 0.0f), Point3(0.0f, s.y, 0.0f), Point3(0.0f, 0.0f, s.z),
            Point3(0.0f, 0.0f, 0.0f));
  r.SetIdentFlags(POS_IDENT | ROT_IDENT);
  return r;
}

Matrix3 RotateXMatrix(float angle) {
  // Angles are in radians. With row vectors a quarter turn about x takes y to z; the matrices
  // below take z to x about y, and x to y about z.
  const float c = std::cos(angle), s = std::sin(angle);
  Matrix3 r(Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, c, s), Point3(0.0f, -s, c),
            Point3(0.0f, 0.0f, 0.0f));
  r.SetIdentFlags(POS_IDENT | SCL_IDENT);
  return r;
}

Matrix3 RotateYMatrix(float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  Matrix3 r(Point3(c, 0.0f, -s), Point3(0.0f, 1.0f, 0.0f), Point3(s, 0.0f, c),
            Point3(0.0f, 0.0f, 0.0f));
  r.SetIdentFlags(POS_IDENT | SCL_IDENT);
  return r;
}

Matrix3 RotateZMatrix(float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  Matrix3 r(Point3(c, s, 0.0f), Point3(-s, c, 0.0f), Point3(0.0f, 0.0f, 1.0f),
            Point3(0.0f, 0.0f, 0.0f));
  r.SetIdentFlags(POS_IDENT | SCL_IDENT);
  return r;
}

Matrix3 RotAngleAxisMatrix(const Point3& axis, float angle) {
  Matrix3 r;
  QFromAngAxis(angle, axis).MakeMatrix(r);
  return r;
}
