/*
 * Evaluates the storm cloud's density at a point from the parameters MakeStormModel gathers.
 * StormDensityAt bends the point by the domain warp, then StormLayerDensityAt multiplies the
 * vertical profile by the towers to get an envelope, and noise decides how much of it is filled.
 * Tests that can return 0 come before the costlier noise. A positive hint, the caller's cell size,
 * fades out detail too fine for such cells.
 */
#include "sim/storm/StormModel.h"

#include <algorithm>
#include <cmath>

#include "sim/storm/StormMath.h"
#include "sim/storm/StormNoise.h"
#include "sim/storm/StormTowers.h"

using tn::V3f;
using tn::storm::Sat;
using tn::storm::Smooth;

TnStormModel MakeStormModel(const tn::VortexParams& vortex, const TnStormSettings& storm) {
  TnStormModel m;
  // fmax rather than std::max: a NaN setting falls back to the floor instead of spreading.
  m.spacing = tn::storm::Max(0.9f * storm.radius, 200.0f);
  m.towerRadius = tn::storm::Max(0.45f * storm.radius, 60.0f);
  m.base = vortex.cloudBase + vortex.z;
  m.thickness = tn::storm::Max(storm.depth, 100.0f);
  m.coverage = storm.coverage;
  m.detail = tn::storm::Max(storm.detail, 20.0f);
  m.shearX = 0.0f;
  m.seed = storm.seed;
  return m;
}

// Up to the 600 m cap this bounds the z shift of StormDensityAt: a vector noise component lies
// within ±2 and is scaled by 0.6, so 1.2 stays under the 1.5 here. The defaults give 0.5 · 150 ·
// 1.5 · 1.5 = 168.75 m.
float StormWarpMargin(const TnStormModel& m) {
  if (!(m.warpAmount > 0.0f)) return 0.0f;
  const int n = std::clamp(m.warpOctaves, 1, 5);
  float sum = 0.0f, w = 1.0f;
  for (int i = 0; i < n; ++i) {
    sum += w;
    w *= m.warpFalloff;
  }
  return tn::storm::Min(600.0f, m.warpAmount * tn::storm::Max(m.warpScale, 1.0f) * 1.5f * sum *
                                    tn::storm::Max(m.warpVertical, 1.0f));
}

// With the default amount of 0.5 the coverage factor runs from 0.5 to 1.3. The thickness factor
// cannot fall below 0.55, so the layer keeps a positive height to divide by.
std::pair<float, float> StormCoverageAt(float x, float y, const TnStormModel& m) {
  if (!(m.coverageAmount > 0.0f)) return {1.0f, 1.0f};
  const float c = Sat(m.coverageAmount);
  const float scale = tn::storm::Max(m.coverageScale, 1.0f);
  const float X = x / scale, Y = y / scale;
  const uint32_t seed = uint32_t(m.seed);
  const float g = StormFbm2(V3f{X, Y, 0.37f}, seed + 991u);
  const float h = StormFbm2(V3f{0.6f * X + 11.0f, 0.6f * Y - 7.0f, 5.1f}, seed + 1777u);
  return {(1.6f * g - 1.0f) * c + 1.0f, (h - 0.45f) * Sat(m.bulge) * c + 1.0f};
}

// At t = 0.95 the top fade q contributes 0.352 and the shoulder, which shrinks as r grows, adds
// about 0.17, giving 0.52.
float StormProfile(float t) {
  const float a = Sat(t), b = 1.0f - a;
  const float g = Sat(26.0f * a), q = Sat(8.0f * b);
  const float m = Sat(3.6f * (a - 0.62f)), r = Sat(7.0f * (a - 0.86f));
  const float sq = Smooth(q);
  return Sat(((1.0f - Smooth(r)) * Smooth(m) * 0.85f * (1.0f - sq) + sq) * Smooth(g));
}

float StormDensityAt(float x, float y, float z, const TnStormModel& m, float hint) {
  if (m.warpAmount > 0.0f) {
    const float s = tn::storm::Max(m.warpScale, 1.0f);
    // The warp fades as cells grow: with s = 150, a hint of 60 m halves it and 120 m skips it.
    const float f = hint > 0.0f ? Sat(1.0f - hint / (0.8f * s)) : 1.0f;
    if (f > 0.0f) {
      const int n = std::clamp(m.warpOctaves, 1, 5);
      const V3f p{x, y, z};
      V3f v{0.0f, 0.0f, 0.0f};
      float w = 1.0f, freq = 1.0f;
      for (int i = 0; i < n; ++i) {
        v += w * StormVectorNoise(p * freq / s, uint32_t(m.seed) + 211u + 106u * uint32_t(i));
        w *= m.warpFalloff;
        freq *= 2.03f;
      }
      const float a = m.warpAmount * s * 0.6f * f;
      x += a * v.x;
      y += a * v.y;
      z += a * v.z * m.warpVertical;
    }
  }
  return StormLayerDensityAt(x, y, z, m, hint);
}

float StormLayerDensityAt(float x, float y, float z, const TnStormModel& m, float hint) {
  const uint32_t seed = uint32_t(m.seed);
  const auto [cf, tf] = StormCoverageAt(x, y, m);
  const float A = tn::storm::Max(m.thickness, 1.0f) * tf;
  const float B = (z - m.base) / A;
  // The negated test also returns 0 for a NaN height.
  if (!(B >= 0.0f && B <= 1.0f)) return 0.0f;

  float l = StormProfile(B);
  if (l <= 0.0f) return 0.0f;
  const float towers = StormTowersAt(x, y, B, m, A);
  if (!(towers > 0.0f)) return 0.0f;
  l *= towers;

  const float G = tn::storm::Max(m.detail, 1.0f);
  V3f q = V3f{x, y, z} / G;
  if (m.warp > 0.0f) q += (2.2f * m.warp) * StormVectorNoise(q, seed + 53u);

  float N = static_cast<float>(m.octaves), M = m.billow, F = m.fineAmount;
  const bool hinted = hint > 0.0f;
  const float O = 2.0f * hint;
  if (hinted) {
    const float ratio = G / O;
    // Octaves are a factor 2.02 apart and ln 2.02 = 0.7031, so the count ends where the noise
    // period is two cells: detail 700 with hint 50 gives ratio 7 and 3.77 octaves.
    const float P = ratio > 1.0f ? tn::storm::Max(1.0f, std::log(ratio) / 0.7031f + 1.0f) : 1.0f;
    N = tn::storm::Min(N + 3.0f, P);
    M *= Sat(0.25f * m.billowScale * ratio - 0.5f);
    F *= Sat(0.5f * m.fineScale * ratio - 0.5f);
  }

  float n = StormFbm(q, N, seed);
  // Remaps n from [k, 1] to [0, 1]. Billow 0.2 with M = 0.7 gives k = 0.14 and lowers n = 0.5 to
  // 0.42; billow above 0.4 raises n instead. The clamp keeps the divisor at 0.08 or more.
  if (M > 0.0f) {
    const float k =
        std::clamp((0.4f - StormBillow(q / tn::storm::Max(m.billowScale, 0.05f), seed + 911u)) *
                       tn::storm::Min(M, 1.0f),
                   -0.92f, 0.92f);
    n = 1.0f - k <= 1e-6f ? 0.0f : Sat((n - k) / (1.0f - k));
  }

  const float t = Sat(cf * m.coverage);

  // Wisps exist only for grids finer than 24 m; full detail (no hint) leaves them out too.
  if (hinted && hint < 24.0f) {
    const float w = tn::storm::Min(1.0f, (24.0f - hint) / 18.0f);
    const float s = m.wispScale;
    const float r = s / O > 1.0f ? std::log(s / O) / 0.70804f + 1.0f : 1.0f;
    const float R = StormWorleyFbm(V3f{x, y, z} / s, tn::storm::Min(r, 6.0f), seed + 577u);
    l -= Sat(4.0f * (B - 0.08f)) * w * m.wispAmount * 0.3f * (R - 0.36f);
    if (l <= 0.0f) return 0.0f;
  }

  // Q is the envelope value that cloud must exceed: t = 0.35 and n = 0.6 give 0.468, so l = 0.8
  // yields g = 0.62, which a densityGain of 0.35 lifts to 1.
  const float Q = 1.8f * (1.0f - t) * (1.0f - n);
  if (l - Q <= 0.0f) return 0.0f;
  float g = tn::storm::Min(1.0f, (l - Q) / tn::storm::Max(1.0f - Q, 0.05f));
  if (m.densityGain > 0.0f && m.densityGain < 1.0f) g = tn::storm::Min(1.0f, g / m.densityGain);

  if (m.erosion > 0.0f && F > 0.0f) {
    const float s = tn::storm::Max(m.fineScale, 0.01f) * G;
    const V3f r = V3f{x, y, z} / s;
    float o = 3.0f;
    if (hinted && s / O > 1.0f) o = std::clamp(std::log(s / O) / 0.69315f + 1.0f, 3.0f, 6.0f);
    float a = StormFbm(r, o, seed + 401u);
    const float b = StormWorleyFbm(0.8f * r, o, seed + 433u);
    const float mix = Sat((B - 0.1f) / 0.3f);
    const float E = m.erosion * F * (1.0f + 0.6f * mix);
    a = a + (b - a) * mix;
    // Squaring 1 - g confines the erosion to thin edges: with E · a = 0.2, g = 0.3 loses 0.098 but
    // g = 0.9 only 0.002.
    g = Sat(g - (1.0f - g) * (1.0f - g) * E * a);
  }
  return g * m.gain;
}
