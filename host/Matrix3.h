#pragma once
// A 3-D affine transform as four rows of three: rows 0-2 are the images of the x, y and z axes,
// row 3 the translation. Points are row vectors: p * m = p.x row0 + p.y row1 + p.z row2 + row3,
// so a * b applies a first, then b. Operations named after a transform (Translate, RotateZ, Scale)
// apply it after the matrix (multiply on the right); the Pre... forms apply it before.
#include "host/HostTypes.h"
#include "host/Point3.h"
#include "host/Point4.h"

class Quat;
class AngAxis;

/// Identity hints of a matrix (its flags word): which parts are known to be the identity.
constexpr DWORD POS_IDENT = 1;
constexpr DWORD ROT_IDENT = 2;
constexpr DWORD SCL_IDENT = 4;
constexpr DWORD MAT_IDENT = POS_IDENT | ROT_IDENT | SCL_IDENT;

class Matrix3 {
 public:
  /// The identity.
  Matrix3() { IdentityMatrix(); }
  /// The identity when init is non-zero, else the zero matrix.
  explicit Matrix3(int init) {
    if (init)
      IdentityMatrix();
    else
      Zero();
  }
  Matrix3(const Point3& r0, const Point3& r1, const Point3& r2, const Point3& r3);
  /// From 12 floats, row by row.
  explicit Matrix3(const float (&m)[4][3]);

  Point3& operator[](int i) { return m_[i & 3]; }
  const Point3& operator[](int i) const { return m_[i & 3]; }
  Point3 GetRow(int i) const { return m_[i & 3]; }
  void SetRow(int i, const Point3& p);
  /// Column i of the first three rows (x, y, z of rows 0-2).
  Point3 GetColumn3(int i) const;
  /// Column i of all four rows.
  Point4 GetColumn(int i) const;
  const Point3* GetAddr() const { return m_; }

  Point3 GetTrans() const { return m_[3]; }
  void SetTrans(const Point3& p);
  void SetTrans(int i, float v);
  void NoTrans();
  /// Keeps the scale of each axis and removes the rotation.
  void NoRot();
  /// Makes the first three rows unit length.
  void NoScale();

  void IdentityMatrix();
  void Zero();
  bool IsIdentity() const;
  DWORD GetIdentFlags() const { return flags_; }
  void SetIdentFlags(DWORD f) { flags_ = f & MAT_IDENT; }
  void ClearIdentFlag(DWORD f) { flags_ &= ~f; }
  /// Sets the identity hints from the values.
  void ValidateFlags();

  void Translate(const Point3& p);
  void PreTranslate(const Point3& p);
  void RotateX(float angle);
  void RotateY(float angle);
  void RotateZ(float angle);
  void PreRotateX(float angle);
  void PreRotateY(float angle);
  void PreRotateZ(float angle);
  void Rotate(const Quat& q);
  void PreRotate(const Quat& q);
  /// Makes this a pure rotation (zero translation).
  void SetRotateX(float angle);
  void SetRotateY(float angle);
  void SetRotateZ(float angle);
  void SetRotate(const Quat& q);
  void SetRotate(const AngAxis& aa);
  /// Scales the axes after the matrix; the translation row is scaled too only when trans is set.
  void Scale(const Point3& s, bool trans = false);
  /// Scales before the matrix (each of rows 0-2 by its factor).
  void PreScale(const Point3& s);
  void SetScale(const Point3& s);

  /// Replaces this by its inverse (identity when it has none).
  void Invert();
  /// True when the first three rows form a left-handed (mirroring) basis.
  bool Parity() const;
  /// Determinant of the 3 x 3 part.
  float Determinant() const;
  /// Makes rows 0-2 orthogonal and unit length, keeping row 0's direction first.
  void Orthogonalize();

  Point3 PointTransform(const Point3& p) const;
  Point3 VectorTransform(const Point3& v) const;

  Matrix3 operator*(const Matrix3& b) const;
  Matrix3& operator*=(const Matrix3& b) { return *this = *this * b; }
  Matrix3 operator+(const Matrix3& b) const;
  Matrix3 operator-(const Matrix3& b) const;
  bool operator==(const Matrix3& b) const;
  bool operator!=(const Matrix3& b) const { return !(*this == b); }
  bool Equals(const Matrix3& b, float epsilon = 1e-6f) const;

 private:
  Point3 m_[4];
  DWORD flags_ = MAT_IDENT;
};

/// p * m: the point transformed, translation included.
Point3 operator*(const Point3& p, const Matrix3& m);
/// m's 3 x 3 part applied to a vector (no translation).
Point3 VectorTransform(const Matrix3& m, const Point3& v);
Point3 VectorTransform(const Point3& v, const Matrix3& m);
/// The inverse of an affine matrix; a singular one (|det| < 1e-30) gives the identity.
Matrix3 Inverse(const Matrix3& m);
Matrix3 TransMatrix(const Point3& p);
Matrix3 ScaleMatrix(const Point3& s);
Matrix3 RotateXMatrix(float angle);
Matrix3 RotateYMatrix(float angle);
Matrix3 RotateZMatrix(float angle);
Matrix3 RotAngleAxisMatrix(const Point3& axis, float angle);
