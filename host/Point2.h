/*
 * A small value type for 2-D points and vectors, with component-wise arithmetic and `%` as the dot
 * product. Apart from Normalize, divisions are not guarded against zero.
 */
#pragma once
// A 2-D point of two floats.
#include <cmath>

class Point2 {
 public:
  float x = 0.0f, y = 0.0f;

  constexpr Point2() = default;
  constexpr Point2(float ax, float ay) : x(ax), y(ay) {}

  // Indexes are not checked: anything other than 0 gives y.
  float& operator[](int i) { return i == 0 ? x : y; }
  constexpr float operator[](int i) const { return i == 0 ? x : y; }
  float Length() const { return std::sqrt(x * x + y * y); }
  // Saves the square root when lengths are only compared.
  constexpr float LengthSquared() const { return x * x + y * y; }
  // (3, 4) has length 5 and gives (0.6, 0.8); a zero vector is returned unchanged instead of
  // dividing by zero.
  Point2 Normalize() const {
    const float len = Length();
    return len > 0.0f ? Point2(x / len, y / len) : *this;
  }

  constexpr Point2 operator-() const { return Point2(-x, -y); }
  constexpr Point2 operator+(const Point2& p) const { return Point2(x + p.x, y + p.y); }
  constexpr Point2 operator-(const Point2& p) const { return Point2(x - p.x, y - p.y); }
  constexpr Point2 operator*(float f) const { return Point2(x * f, y * f); }
  constexpr Point2 operator/(float f) const { return Point2(x / f, y / f); }
  constexpr Point2& operator+=(const Point2& p) {
    x += p.x;
    y += p.y;
    return *this;
  }
  constexpr Point2& operator-=(const Point2& p) {
    x -= p.x;
    y -= p.y;
    return *this;
  }
  constexpr Point2& operator*=(float f) {
    x *= f;
    y *= f;
    return *this;
  }
  /// Dot product.
  constexpr float operator%(const Point2& p) const { return x * p.x + y * p.y; }
  // Exact comparison without a tolerance, so a point with a NaN does not equal itself.
  constexpr bool operator==(const Point2& p) const { return x == p.x && y == p.y; }
  constexpr bool operator!=(const Point2& p) const { return !(*this == p); }
};

inline constexpr Point2 operator*(float f, const Point2& p) {
  return p * f;
}
