/*
 * Builds the cloud's noise from one integer hash of lattice cells. Value noise blends the hashes
 * at a cell's eight corners, while Worley noise uses three hashes per cell to place a feature
 * point and measures the distance to the nearest. The fractal sums, the billow and the vector
 * field combine these two, shifting the seed between octaves or fields so that their patterns do
 * not line up. Changing the hash or a seed offset therefore changes the shape of every cloud.
 */
#include "sim/storm/StormNoise.h"

#include <cmath>

#include "sim/storm/StormMath.h"

using tn::V3f;
using tn::storm::FloorCell;
using tn::storm::Rotl;
using tn::storm::UnitOf;

namespace {

// StormValueNoise adds this to its seed, but StormLatticeHash takes its start as given, so a
// caller that wants a value noise corner has to add it first.
constexpr uint32_t kStartOffset = 0x9E3779B9u;

// The three mixing rounds of the lattice hash, split so that value noise can share the
// rounds of i and of (i, j) between the corners of one cell.
inline uint32_t MixI(uint32_t start, uint32_t i) {
  // Each round feeds the next, so the order i, j, k is part of the result: swapping two
  // coordinates gives a different value.
  return Rotl(start ^ (i * 0x27D4EB2Du), 13) * 0x85EBCA6Bu;
}
inline uint32_t MixJ(uint32_t h, uint32_t j) {
  return Rotl(h ^ (j * 0x165667B1u), 11) * 0xC2B2AE35u;
}
inline uint32_t MixK(uint32_t h, uint32_t k) {
  return Rotl(h ^ (k * 0x1B873593u), 7) * 0x27D4EB2Du;
}

inline float Lerp(float a, float b, float t) {
  return a + (b - a) * t;
}

// Averaging octaves crowds values around 0.5, and this spreads them again: 0.7 becomes 0.84, while
// averages below about 0.206 or above 0.794 saturate at 0 or 1.
inline float Stretch(float average) {
  return tn::storm::Sat((average - 0.5f) * 1.7f + 0.5f);
}

// Smallest squared distance from a coordinate to the unit interval [c, c + 1].
inline float GapSquared(float v, float c) {
  const float d = v < c ? c - v : (v > c + 1.0f ? v - c - 1.0f : 0.0f);
  return d * d;
}

}  // namespace

inline float LatticeValue(int32_t i, int32_t j, int32_t k, uint32_t start) {
  return UnitOf(MixK(MixJ(MixI(start, uint32_t(i)), uint32_t(j)), uint32_t(k)));
}

float StormLatticeHash(int32_t i, int32_t j, int32_t k, uint32_t start) {
  return LatticeValue(i, j, k, start);
}

// Sharing the rounds takes 2 of MixI, 4 of MixJ and 8 of MixK for the eight corners, instead of 8
// of each. The smooth step has zero slope at both ends, so neighbouring cells join without a
// crease.
float StormValueNoise(V3f p, uint32_t seed) {
  const int32_t ix = FloorCell(p.x), iy = FloorCell(p.y), iz = FloorCell(p.z);
  const float fx = p.x - std::floor(p.x), fy = p.y - std::floor(p.y), fz = p.z - std::floor(p.z);
  const float wx = tn::storm::Smooth(fx), wy = tn::storm::Smooth(fy), wz = tn::storm::Smooth(fz);
  const uint32_t start = seed + kStartOffset;
  const uint32_t i0 = uint32_t(ix), j0 = uint32_t(iy), k0 = uint32_t(iz);
  float c[2][2][2];  // [z][y][x]
  for (uint32_t di = 0; di < 2; ++di) {
    const uint32_t hi = MixI(start, i0 + di);
    for (uint32_t dj = 0; dj < 2; ++dj) {
      const uint32_t hij = MixJ(hi, j0 + dj);
      c[0][dj][di] = UnitOf(MixK(hij, k0));
      c[1][dj][di] = UnitOf(MixK(hij, k0 + 1u));
    }
  }
  const float x00 = Lerp(c[0][0][0], c[0][0][1], wx);
  const float x10 = Lerp(c[0][1][0], c[0][1][1], wx);
  const float x01 = Lerp(c[1][0][0], c[1][0][1], wx);
  const float x11 = Lerp(c[1][1][0], c[1][1][1], wx);
  return Lerp(Lerp(x00, x10, wy), Lerp(x01, x11, wy), wz);
}

float StormFbm(V3f p, float octaves, uint32_t seed) {
  const float n = octaves >= 1.0f ? tn::storm::Min(octaves, 8.0f) : 1.0f;  // NaN counts as 1
  const int k = static_cast<int>(n);
  const float f = n - static_cast<float>(k);
  float sum = 0.0f, weights = 0.0f, amp = 0.5f, freq = 1.0f;
  for (int i = 0; i < k; ++i) {
    sum += amp * StormValueNoise(p * freq, seed + 131u * uint32_t(i));
    weights += amp;
    amp *= 0.5f;
    freq *= 2.02f;
  }
  // The fractional octave enters with part of its weight, so detail grows smoothly with the count.
  // For 3.77 octaves the weights are 0.5, 0.25, 0.125 and 0.77 · 0.0625, and dividing by their sum
  // keeps the average in [0, 1].
  if (f > 0.0f) {
    sum += amp * f * StormValueNoise(p * freq, seed + 131u * uint32_t(k));
    weights += amp * f;
  }
  return Stretch(sum / weights);
}

// Repeats the seed step of 131 and the frequency step of 2.02 from StormFbm; the two must change
// together to stay equal.
float StormFbm2(V3f p, uint32_t seed) {
  const float sum =
      0.5f * StormValueNoise(p, seed) + 0.25f * StormValueNoise(p * 2.02f, seed + 131u);
  return Stretch(sum / 0.75f);
}

float StormWorley(V3f p, uint32_t seed) {
  const int32_t ix = FloorCell(p.x), iy = FloorCell(p.y), iz = FloorCell(p.z);
  // With wrap-around these are seed, seed + 7919 and seed + 104729, each plus kStartOffset, so the
  // three coordinates of a feature point come from separate hashes.
  const uint32_t sx = seed - 0x61C88647u, sy = seed - 0x61C86758u, sz = seed - 0x61C6ED2Eu;
  float best = 4.0f;  // F1 is taken as at most 2
  // The own cell first, so that the box test below skips most of the neighbours.
  static constexpr int kOrder[3] = {0, -1, 1};
  for (int dk : kOrder) {
    const int32_t k = int32_t(uint32_t(iz) + uint32_t(dk));
    const float gz = GapSquared(p.z, static_cast<float>(iz) + float(dk));
    // The gap to a cell's box is a lower bound on the distance to its feature point, so a cell
    // farther than the best so far can be skipped without changing the result.
    if (gz > best) continue;
    for (int dj : kOrder) {
      const int32_t j = int32_t(uint32_t(iy) + uint32_t(dj));
      const float gy = gz + GapSquared(p.y, static_cast<float>(iy) + float(dj));
      if (gy > best) continue;
      for (int di : kOrder) {
        const int32_t i = int32_t(uint32_t(ix) + uint32_t(di));
        const float cx = static_cast<float>(ix) + float(di);
        if (gy + GapSquared(p.x, cx) > best) continue;
        const float fx = cx + LatticeValue(i, j, k, sx) - p.x;
        const float fy = static_cast<float>(iy) + float(dj) + LatticeValue(i, j, k, sy) - p.y;
        const float fz = static_cast<float>(iz) + float(dk) + LatticeValue(i, j, k, sz) - p.z;
        best = tn::storm::Min(best, fx * fx + fy * fy + fz * fz);
      }
    }
  }
  // The result reaches 1 at a distance of 0.866. Points outside the 27 cells are at least 1 away,
  // so searching farther could not alter it.
  return tn::storm::Sat(1.1547f * std::sqrt(best));
}

float StormBillow(V3f p, uint32_t seed) {
  return 0.625f * (1.0f - StormWorley(p, seed)) +
         0.25f * (1.0f - StormWorley(p * 2.03f, seed + 17u)) +
         0.125f * (1.0f - StormWorley(p * 4.07f, seed + 31u));
}

float StormWorleyFbm(V3f p, float octaves, uint32_t seed) {
  // Counts of 2^31 and more (and NaN) count as 0 whole octaves, as the integer conversion
  // that this mirrors cannot hold them.
  const int k =
      (octaves > -2147483520.0f && octaves < 2147483520.0f) ? static_cast<int>(octaves) : 0;
  float sum = 0.0f, weights = 0.0f, base = 1.0f, freq = 1.0f;
  for (int i = 0; i < 8 && i <= k; ++i) {
    // The last octave gets the fraction as its weight: 2.5 octaves weigh 1, 0.55 and 0.5 · 0.3025.
    // A whole count makes that weight 0 and ends the loop, as do NaN and fractions below 0.
    const float w = i < k ? base : (octaves - static_cast<float>(k)) * base;
    if (!(w > 0.0f)) break;
    sum += w * StormWorley(p * freq, seed + 97u * uint32_t(i));
    weights += w;
    base *= 0.55f;
    freq *= 2.03f;
  }
  return weights > 0.0f ? sum / weights : 0.0f;
}

// Both samples of a pair share a seed, so their difference follows the slope of one field. Each
// component lies within ±2, which StormWarpMargin relies on, and the three sum to zero apart from
// rounding.
V3f StormVectorNoise(V3f p, uint32_t seed) {
  constexpr float e = 0.35f;
  const float a = StormValueNoise(V3f{p.x, p.y, p.z + e}, seed + 29u) -
                  StormValueNoise(V3f{p.x, p.y, p.z - e}, seed + 29u);
  const float b = StormValueNoise(V3f{p.x, p.y + e, p.z}, seed + 17u) -
                  StormValueNoise(V3f{p.x, p.y - e, p.z}, seed + 17u);
  const float c = StormValueNoise(V3f{p.x + e, p.y, p.z}, seed + 43u) -
                  StormValueNoise(V3f{p.x - e, p.y, p.z}, seed + 43u);
  return V3f{b - a, a - c, c - b};
}
