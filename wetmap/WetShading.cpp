/*
 * Computes how wet a point is from the time since the rain began, its position and normal, and the
 * object's top. WetMono either fades in the whole surface or compares the depth below the top with
 * a descending front whose edge is roughened by WetValueNoise; mode 2 adds streaks from the same
 * noise. No state is kept, so equal input gives equal output on any thread.
 */
#include "wetmap/WetShading.h"

#include <algorithm>
#include <cmath>

namespace tn {
namespace {

float Clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

// Expects x in [0, 1], so callers clamp first; x = 2 would give -4.
float Smoothstep(float x) {
  return (3.0f - 2.0f * x) * x * x;
}

// floor(v) as a lattice index; out-of-range values are held at the ends of the int range
// instead of overflowing the conversion.
int32_t LatticeIndex(float v) {
  const double f = std::floor(static_cast<double>(v));
  if (f <= -2147483648.0) return INT32_MIN;
  if (f >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(f);
}

float CornerValue(int32_t i, int32_t j, int32_t k) {
  // Unsigned products wrap by definition, where signed ones could overflow.
  uint32_t h = (static_cast<uint32_t>(i) * 73856093u) ^ (static_cast<uint32_t>(j) * 19349663u) ^
               (static_cast<uint32_t>(k) * 83492791u);
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  // A float holds 24-bit integers exactly, so the result runs from 0 to 1 with both ends possible.
  return static_cast<float>(h & 0xFFFFFFu) / 16777215.0f;
}

float Lerp(float a, float b, float w) {
  return a + (b - a) * w;
}

}  // namespace

float WetValueNoise(float x, float y, float z) {
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return 0.0f;
  const int32_t i = LatticeIndex(x), j = LatticeIndex(y), k = LatticeIndex(z);
  // Beyond the int range the index saturates; the fraction is held inside the cell.
  const float fx = Clamp01(static_cast<float>(static_cast<double>(x) - i));
  const float fy = Clamp01(static_cast<float>(static_cast<double>(y) - j));
  const float fz = Clamp01(static_cast<float>(static_cast<double>(z) - k));
  // Smoothed weights flatten the slope at the cell borders, which hides the lattice.
  const float wx = Smoothstep(fx), wy = Smoothstep(fy), wz = Smoothstep(fz);
  // Neighbours wrap like the corner hash does, so the top of the range stays defined.
  const auto next = [](int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) + 1u); };
  const int32_t i1 = next(i), j1 = next(j), k1 = next(k);
  const float x00 = Lerp(CornerValue(i, j, k), CornerValue(i1, j, k), wx);
  const float x10 = Lerp(CornerValue(i, j1, k), CornerValue(i1, j1, k), wx);
  const float x01 = Lerp(CornerValue(i, j, k1), CornerValue(i1, j, k1), wx);
  const float x11 = Lerp(CornerValue(i, j1, k1), CornerValue(i1, j1, k1), wx);
  return Lerp(Lerp(x00, x10, wy), Lerp(x01, x11, wy), wz);
}

double WetSeconds(int t, int ticksPerFrame, float rainStartFrame) {
  // At 160 ticks per frame and a start at frame 10, t = 4000 gives (4000 - 1600) / 4800 = 0.5 s;
  // times before the rain are negative.
  return (static_cast<double>(t) - static_cast<double>(ticksPerFrame) * rainStartFrame) / 4800.0;
}

float WetMono(const TnWetSettings& settings, double seconds, const Point3& p, const Point3& n,
              float top) {
  if (!(seconds > 0.0)) return 0.0f;
  const float s = static_cast<float>(seconds);
  if (settings.mode == 0) {
    const float x = Clamp01(2.0f * s);
    return Smoothstep(x) * settings.amount;
  }
  const float f = settings.frontSoftness;
  const float d = top - p.z;
  // Fixed third coordinates make the edge depend on x and y alone. Centred on 0.5, the two noises
  // shift the front by at most 1.5 f.
  const float g1 = WetValueNoise(0.7f * p.x, 0.7f * p.y, 3.1f);
  const float g2 = WetValueNoise(3.0f * p.x, 3.0f * p.y, 7.7f);
  const float front = s * settings.frontSpeed + 2.0f * (g1 - 0.5f) * f + (g2 - 0.5f) * f;
  // The edge spans front - f to front + f. With front at 15 and f = 0.8, a depth of 14.2 is fully
  // wet, 15 is half wet and 15.8 is dry.
  const float x = Clamp01((d - (front - f)) / (2.0f * f));
  float wet = 1.0f - Smoothstep(x);
  if (settings.mode == 2) {
    // Horizontal direction along the wall, at right angles to the normal. On nearly level surfaces
    // it is too short to use, and world x replaces it.
    const float hx = -n.y, hy = n.x;
    const float hl = std::sqrt(hx * hx + hy * hy);
    const float a = hl > 0.2f ? (hx * p.x + hy * p.y) / hl : p.x;
    const float w = settings.streakWidth;
    // Cells are 14 times as high as wide, which draws the noise out into streaks. Adding time to
    // the height makes the pattern slide down at streakSpeed.
    const float g3 = WetValueNoise(a / w, (s * settings.streakSpeed + p.z) / (14.0f * w), 1.3f);
    const float y = Clamp01((g3 - 0.62f) / 0.18f);
    const float streak = Smoothstep(y);
    const float z = Clamp01((d - front) / (6.0f * f));
    const float trail = (1.0f - Smoothstep(z)) * streak;
    // Behind the front, the surface between streaks drops to 0.6; the maximum lets trails show up
    // to 6 f below it.
    wet = std::max(trail, (0.4f * streak + 0.6f) * wet);
  }
  // NaN fails the test and counts as dry.
  const float v = wet > 0.0f ? std::min(wet, 1.0f) : 0.0f;
  return v * settings.amount;
}

}  // namespace tn
