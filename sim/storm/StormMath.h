#pragma once
// Small scalar helpers the storm's units share: the smooth step, clamps, 32-bit hash mixing and
// the float-to-cell conversion that stays defined for any input.

#include <cmath>
#include <cstdint>

#include "gpu/Lowbias32.h"

namespace tn::storm {

/// fmax and fmin without the library call: a NaN argument gives the other one.
inline float Max(float a, float b) {
  return (a > b || b != b) ? a : b;
}
inline float Min(float a, float b) {
  return (a < b || b != b) ? a : b;
}

/// Clamp to [0, 1]; NaN gives 0.
inline float Sat(float t) {
  return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
}

/// t² (3 − 2t), for t already in [0, 1].
inline float Smooth(float t) {
  return t * t * (3.0f - 2.0f * t);
}

inline uint32_t Rotl(uint32_t h, int n) {
  return (h << n) | (h >> (32 - n));
}

/// The 24 low bits of (h >> 15) ^ h as a float in [0, 1].
inline float UnitOf(uint32_t h) {
  return static_cast<float>(((h >> 15) ^ h) & 0xFFFFFFu) / 16777215.0f;
}

using tn::Lowbias32;

/// The 32-bit finaliser of MurmurHash3.
inline uint32_t Fmix32(uint32_t h) {
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

/// Floor of v as an int; huge and non-finite values saturate (NaN gives 0) instead of being
/// undefined, so that a wild coordinate yields some noise value rather than a fault.
inline int32_t FloorCell(float v) {
  const float f = std::floor(v);
  if (f >= -2147483520.0f && f <= 2147483520.0f) return static_cast<int32_t>(f);
  if (f > 0.0f) return 2147483520;
  if (f < 0.0f) return -2147483520;
  return 0;
}

/// Truncation toward zero with the same saturation as FloorCell.
inline int32_t TruncInt(float v) {
  if (v >= -2147483520.0f && v <= 2147483520.0f) return static_cast<int32_t>(v);
  if (v > 0.0f) return 2147483520;
  if (v < 0.0f) return -2147483520;
  return 0;
}

}  // namespace tn::storm
