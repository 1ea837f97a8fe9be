/*
 * The three-float value type that the matrix and quaternion code computes with. Members do the
 * arithmetic, and the free functions at the end forward to them, so both spellings give the same
 * result. Component access and division are unchecked; only normalising guards against a zero
 * length.
 */
#pragma once
// A point or vector of three floats. Products follow the host: `^` is the cross product, `%` the
// dot product, and `*` between two points multiplies component by component.
#include <cmath>

class Point3 {
 public:
  float x = 0.0f, y = 0.0f, z = 0.0f;

  constexpr Point3() = default;
  constexpr Point3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
  // Reads three consecutive floats, so v must point to at least that many. Being explicit, it
  // keeps a float pointer from turning into a point unnoticed.
  explicit constexpr Point3(const float* v) : x(v[0]), y(v[1]), z(v[2]) {}

  constexpr Point3& Set(float ax, float ay, float az) {
    x = ax;
    y = ay;
    z = az;
    return *this;
  }
  // Not range-checked: every index other than 0 and 1 gives z.
  float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

  float Length() const { return std::sqrt(x * x + y * y + z * z); }
  // Same precision and cost as Length; the F names are plain aliases here.
  float FLength() const { return Length(); }
  constexpr float LengthSquared() const { return x * x + y * y + z * z; }
  /// Index of the component with the largest / smallest absolute value.
  int MaxComponent() const;
  // Equal magnitudes give the lowest index, so a zero vector gives 0.
  int MinComponent() const;
  /// Makes this a unit vector; a zero vector stays zero.
  Point3& Unify();
  Point3 Normalize() const;
  Point3 FNormalize() const { return Normalize(); }
  // Compares each component on its own, not the distance, and a difference equal to epsilon still
  // passes. NaN never passes.
  bool Equals(const Point3& p, float epsilon = 1e-6f) const {
    return std::fabs(x - p.x) <= epsilon && std::fabs(y - p.y) <= epsilon &&
           std::fabs(z - p.z) <= epsilon;
  }

  constexpr Point3 operator-() const { return Point3(-x, -y, -z); }
  constexpr Point3 operator+() const { return *this; }
  constexpr Point3& operator+=(const Point3& p) {
    x += p.x;
    y += p.y;
    z += p.z;
    return *this;
  }
  constexpr Point3& operator-=(const Point3& p) {
    x -= p.x;
    y -= p.y;
    z -= p.z;
    return *this;
  }
  constexpr Point3& operator*=(float f) {
    x *= f;
    y *= f;
    z *= f;
    return *this;
  }
  // A zero divisor gives infinities or NaN, so callers test first, as Unify does.
  constexpr Point3& operator/=(float f) {
    x /= f;
    y /= f;
    z /= f;
    return *this;
  }
  // Scales each axis by its own factor: (1, 2, 3) times (2, 0, 1) is (2, 0, 3).
  constexpr Point3& operator*=(const Point3& p) {
    x *= p.x;
    y *= p.y;
    z *= p.z;
    return *this;
  }
  constexpr Point3 operator+(const Point3& p) const { return Point3(x + p.x, y + p.y, z + p.z); }
  constexpr Point3 operator-(const Point3& p) const { return Point3(x - p.x, y - p.y, z - p.z); }
  constexpr Point3 operator*(float f) const { return Point3(x * f, y * f, z * f); }
  constexpr Point3 operator/(float f) const { return Point3(x / f, y / f, z / f); }
  constexpr Point3 operator*(const Point3& p) const { return Point3(x * p.x, y * p.y, z * p.z); }
  constexpr Point3 operator/(const Point3& p) const { return Point3(x / p.x, y / p.y, z / p.z); }
  /// Cross product.
  constexpr Point3 operator^(const Point3& p) const {
    return Point3(y * p.z - z * p.y, z * p.x - x * p.z, x * p.y - y * p.x);
  }
  /// Dot product.
  constexpr float operator%(const Point3& p) const { return x * p.x + y * p.y + z * p.z; }
  // Exact; use Equals for computed values.
  constexpr bool operator==(const Point3& p) const { return x == p.x && y == p.y && z == p.z; }
  constexpr bool operator!=(const Point3& p) const { return !(*this == p); }

  // Shared constants, defined in Point3.cpp.
  static const Point3 Origin;
  static const Point3 XAxis;
  static const Point3 YAxis;
  static const Point3 ZAxis;
};

inline constexpr Point3 operator*(float f, const Point3& p) {
  return p * f;
}
inline float Length(const Point3& p) {
  return p.Length();
}
inline float FLength(const Point3& p) {
  return p.Length();
}
inline constexpr float LengthSquared(const Point3& p) {
  return p.LengthSquared();
}
inline Point3 Normalize(const Point3& p) {
  return p.Normalize();
}
inline Point3 FNormalize(const Point3& p) {
  return p.Normalize();
}
// The operator form needs parentheses in sums, since `^` binds more loosely than `+`: a ^ b + c
// means a ^ (b + c).
inline constexpr Point3 CrossProd(const Point3& a, const Point3& b) {
  return a ^ b;
}
inline constexpr float DotProd(const Point3& a, const Point3& b) {
  return a % b;
}
