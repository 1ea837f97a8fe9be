/*
 * Holds float colours as plain channels and converts them to and from Point3 and packed colour
 * words. Arithmetic works per channel without clamping, so sums and products can leave 0..1;
 * ClampMinMax limits a colour in place, while toRGB limits only the bytes it returns. AColor and
 * Color convert implicitly both ways, gaining an alpha of 1 or dropping it.
 */
#pragma once
// Colours of floats (0..1 for displayable values): Color is red, green, blue; AColor adds alpha.
#include <algorithm>

#include "host/ColorRef.h"
#include "host/Point3.h"

class Color {
 public:
  float r = 0.0f, g = 0.0f, b = 0.0f;

  constexpr Color() = default;
  constexpr Color(float ar, float ag, float ab) : r(ar), g(ag), b(ab) {}
  explicit constexpr Color(const Point3& p) : r(p.x), g(p.y), b(p.z) {}
  /// From a packed colour word: each byte / 255.
  explicit constexpr Color(COLORREF c)
      : r(GetRValue(c) / 255.0f), g(GetGValue(c) / 255.0f), b(GetBValue(c) / 255.0f) {}

  constexpr operator Point3() const { return Point3(r, g, b); }
  /// The packed colour word, each channel clamped to 0..1 and rounded.
  COLORREF toRGB() const {
    // Adding 0.5 before the truncating cast rounds to nearest: 0.5 gives 127.5 + 0.5 = 128. Values
    // from 1 up return early, so the cast sees only small numbers.
    auto byte = [](float v) {
      if (!(v > 0.0f)) return 0;  // also NaN
      return v >= 1.0f ? 255 : static_cast<int>(v * 255.0f + 0.5f);
    };
    return RGB(byte(r), byte(g), byte(b));
  }
  void ClampMinMax() {
    r = std::clamp(r, 0.0f, 1.0f);
    g = std::clamp(g, 0.0f, 1.0f);
    b = std::clamp(b, 0.0f, 1.0f);
  }
  // The index is not checked: 0 is r, 1 is g and anything else reaches b.
  float& operator[](int i) { return i == 0 ? r : (i == 1 ? g : b); }
  constexpr float operator[](int i) const { return i == 0 ? r : (i == 1 ? g : b); }

  constexpr Color operator+(const Color& c) const { return Color(r + c.r, g + c.g, b + c.b); }
  constexpr Color operator-(const Color& c) const { return Color(r - c.r, g - c.g, b - c.b); }
  constexpr Color operator*(float f) const { return Color(r * f, g * f, b * f); }
  constexpr Color operator*(const Color& c) const { return Color(r * c.r, g * c.g, b * c.b); }
  // Exact comparison with no tolerance; a NaN channel makes a colour unequal to itself.
  constexpr bool operator==(const Color& c) const { return r == c.r && g == c.g && b == c.b; }
  constexpr bool operator!=(const Color& c) const { return !(*this == c); }
};

class AColor {
 public:
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;

  constexpr AColor() = default;
  constexpr AColor(float ar, float ag, float ab, float aa = 1.0f) : r(ar), g(ag), b(ab), a(aa) {}
  constexpr AColor(const Color& c, float aa = 1.0f) : r(c.r), g(c.g), b(c.b), a(aa) {}

  constexpr operator Color() const { return Color(r, g, b); }
  // Alpha is added like the other channels, so two opaque colours give an alpha of 2.
  constexpr AColor operator+(const AColor& c) const {
    return AColor(r + c.r, g + c.g, b + c.b, a + c.a);
  }
  constexpr AColor operator*(float f) const { return AColor(r * f, g * f, b * f, a * f); }
  constexpr bool operator==(const AColor& c) const {
    return r == c.r && g == c.g && b == c.b && a == c.a;
  }
  constexpr bool operator!=(const AColor& c) const { return !(*this == c); }
};
