#pragma once
// The inline reads of the two texture set-ups the solvers sample in their inner loops: float
// texels with linear filtering, wrap addressing and normalised coordinates (the turbulence
// volume), and float texels with point sampling, clamp addressing and unnormalised coordinates
// (the height field). Every other set-up goes through the general read of Textures.cpp. Both roads
// give the same bits: the floors and the rounding of the filter weight below are exact
// replacements of std::floor and std::nearbyint over the ranges they are used on.
#include <cstdint>
#include <cstring>

#include "gpu/cpu/VectorTypes.h"

namespace gpu::cpu {

enum class TextureRoad : int { General = 0, LinearWrap = 1, PointClamp = 2 };

/// What a texture object's handle points to: the fields the inline reads need, and the texture
/// behind it for the general read.
struct TextureHeader {
  TextureRoad road;
  int channels;    // float channels of a texel (1, 2 or 4) on the inline roads
  int dimensions;  // 1, 2 or 3
  int size[3];     // texels per axis, all at least 1
  const float* texels;
  const void* owner;  // the runtime's texture record
};

inline const TextureHeader* HeaderOf(unsigned long long texture) {
  return reinterpret_cast<const TextureHeader*>(static_cast<uintptr_t>(texture));
}

/// floor for finite x: truncation is exact below 2^23, and beyond it every float is whole.
__attribute__((always_inline)) inline float FloorExact(float x) {
  if (!(x > -8388608.0f && x < 8388608.0f)) return x;
  const float t = static_cast<float>(static_cast<int32_t>(x));
  return t > x ? t - 1.0f : t;
}

/// A filter weight in [0, 1) kept to 8 fractional bits, rounded to nearest even as nearbyint does
/// in the default rounding mode: adding and taking away 2^23 leaves v rounded to a whole number
/// (float arithmetic is not reassociated without -ffast-math, which the build does not use).
__attribute__((always_inline)) inline float QuantisedWeightExact(float f) {
  const float v = f * 256.0f;
  return ((v + 8388608.0f) - 8388608.0f) * (1.0f / 256.0f);
}

__attribute__((always_inline)) inline bool FiniteFloat(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, 4);
  return (bits & 0x7f800000u) != 0x7f800000u;
}

struct LinearTaps {
  int i0, i1;
  float w;
};

// One axis of a linear, wrapped, normalised read of n texels.
__attribute__((always_inline)) inline LinearTaps WrapTaps(float x, int n) {
  if (!FiniteFloat(x)) x = 0.0f;
  x -= FloorExact(x);
  const float b = x * static_cast<float>(n) - 0.5f;
  const float f = FloorExact(b);
  int i = static_cast<int>(f);
  // b lies in [-0.5, n - 0.5]: the taps are i and i + 1, each wrapped once at most.
  LinearTaps t{i < 0 ? i + n : i, i + 1 >= n ? i + 1 - n : i + 1, QuantisedWeightExact(b - f)};
  return t;
}

// One axis of a point, clamped, unnormalised read of n texels.
__attribute__((always_inline)) inline int ClampTap(float x, int n) {
  if (!FiniteFloat(x)) return 0;
  if (!(x >= 0.0f)) return 0;
  if (x >= static_cast<float>(n)) return n - 1;
  return static_cast<int>(x);
}

template <int C>
struct Texel {
  float c[C];
};

template <int C>
__attribute__((always_inline)) inline Texel<C> LoadTexel(const TextureHeader& h, int x, int y,
                                                         int z) {
  Texel<C> t;
  const size_t at = (static_cast<size_t>(z) * h.size[1] + static_cast<size_t>(y)) * h.size[0] +
                    static_cast<size_t>(x);
  std::memcpy(t.c, h.texels + at * C, sizeof(t.c));
  return t;
}

template <int C>
__attribute__((always_inline)) inline Texel<C> LerpTexel(const Texel<C>& a, const Texel<C>& b,
                                                         float w) {
  const float v = 1.0f - w;
  Texel<C> r;
  for (int i = 0; i < C; ++i) r.c[i] = v * a.c[i] + w * b.c[i];
  return r;
}

template <int C>
__attribute__((always_inline)) inline Texel<C> LinearWrapRead(const TextureHeader& h, float x,
                                                              float y, float z) {
  const LinearTaps tx = WrapTaps(x, h.size[0]);
  if (h.dimensions == 1)
    return LerpTexel(LoadTexel<C>(h, tx.i0, 0, 0), LoadTexel<C>(h, tx.i1, 0, 0), tx.w);
  const LinearTaps ty = WrapTaps(y, h.size[1]);
  const auto row = [&](int yi, int zi) {
    return LerpTexel(LoadTexel<C>(h, tx.i0, yi, zi), LoadTexel<C>(h, tx.i1, yi, zi), tx.w);
  };
  const auto plane = [&](int zi) { return LerpTexel(row(ty.i0, zi), row(ty.i1, zi), ty.w); };
  if (h.dimensions == 2) return plane(0);
  const LinearTaps tz = WrapTaps(z, h.size[2]);
  return LerpTexel(plane(tz.i0), plane(tz.i1), tz.w);
}

template <int C>
__attribute__((always_inline)) inline Texel<C> PointClampRead(const TextureHeader& h, float x,
                                                              float y, float z) {
  const int xi = ClampTap(x, h.size[0]);
  const int yi = h.dimensions >= 2 ? ClampTap(y, h.size[1]) : 0;
  const int zi = h.dimensions >= 3 ? ClampTap(z, h.size[2]) : 0;
  return LoadTexel<C>(h, xi, yi, zi);
}

/// Reads a texel of C float channels on an inline road into out; false when the texture takes the
/// general road (another set-up, another channel count, or object 0).
template <int C>
__attribute__((always_inline)) inline bool InlineRead(unsigned long long texture, float x, float y,
                                                      float z, float* out) {
  if (texture == 0) return false;
  const TextureHeader& h = *HeaderOf(texture);
  if (h.channels != C) return false;
  Texel<C> t;
  if (h.road == TextureRoad::LinearWrap)
    t = LinearWrapRead<C>(h, x, y, z);
  else if (h.road == TextureRoad::PointClamp)
    t = PointClampRead<C>(h, x, y, z);
  else
    return false;
  std::memcpy(out, t.c, sizeof(t.c));
  return true;
}

}  // namespace gpu::cpu
