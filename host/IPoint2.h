/*
 * Two small value types for integer coordinates, zero when default-constructed and usable in
 * constant expressions, with equality taken component by component.
 */
#pragma once
// Integer screen points (pixels; y grows downwards).

class IPoint2 {
 public:
  int x = 0, y = 0;

  constexpr IPoint2() = default;
  constexpr IPoint2(int ax, int ay) : x(ax), y(ay) {}

  // Works in plain int, so both sums must stay within its range; (3, 4) + (1, -2) gives (4, 2).
  constexpr IPoint2 operator+(const IPoint2& p) const { return IPoint2(x + p.x, y + p.y); }
  constexpr IPoint2 operator-(const IPoint2& p) const { return IPoint2(x - p.x, y - p.y); }
  constexpr bool operator==(const IPoint2& p) const { return x == p.x && y == p.y; }
  constexpr bool operator!=(const IPoint2& p) const { return !(*this == p); }
};

class IPoint3 {
 public:
  int x = 0, y = 0, z = 0;

  constexpr IPoint3() = default;
  constexpr IPoint3(int ax, int ay, int az) : x(ax), y(ay), z(az) {}
  constexpr bool operator==(const IPoint3& p) const { return x == p.x && y == p.y && z == p.z; }
  constexpr bool operator!=(const IPoint3& p) const { return !(*this == p); }
};
