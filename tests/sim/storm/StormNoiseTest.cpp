/*
 * Checks the storm's noise functions against values worked out a second way. The lattice hash is
 * rebuilt round by round, and value noise is then tied to it at integer points. The layered noises
 * are compared with plain sums of the simpler ones, and the cell noise with a full search of the
 * neighbouring cells. Shared sample points feed most of these comparisons, and the last test
 * covers coordinates too large for an int.
 */
#include "sim/storm/StormNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using tn::V3f;

constexpr uint32_t kSeed = 7u;
// Value noise does not hash with the seed as given but with this sum, so tests that compare it
// with StormLatticeHash directly must pass kStart. The unsigned addition may wrap.
constexpr uint32_t kStart = kSeed + 0x9E3779B9u;

// A spread of points with negative, zero and large coordinates.
std::vector<V3f> SamplePoints() {
  std::vector<V3f> pts;
  // A fixed start value gives the same points on every run, so a failure can be repeated.
  uint32_t s = 99u;
  auto next = [&] {
    s = s * 1664525u + 1013904223u;
    // Dropping 8 bits leaves 24, which a float holds exactly. Dividing by 2^24 gives a value from
    // 0 up to but not including 1.
    return static_cast<float>(s >> 8) / 16777216.0f;
  };
  for (int i = 0; i < 200; ++i) {
    // Braces evaluate their parts from left to right, so x, y and z take successive numbers in a
    // fixed order. Each lies in -20 to 20.
    pts.push_back(V3f{(next() - 0.5f) * 40.0f, (next() - 0.5f) * 40.0f, (next() - 0.5f) * 40.0f});
  }
  pts.push_back(V3f{-0.5f, 0.0f, 0.0f});
  pts.push_back(V3f{1234.56f, -987.6f, 0.001f});
  return pts;
}

// Worley's F1 over all 27 neighbour cells without any pruning.
float BruteWorley(V3f p, uint32_t s) {
  const int ix = int(std::floor(p.x)), iy = int(std::floor(p.y)), iz = int(std::floor(p.z));
  // A squared distance of 4 is already far beyond saturation, so this start value never shows in
  // the result.
  float best = 4.0f;
  for (int k = iz - 1; k <= iz + 1; ++k) {
    for (int j = iy - 1; j <= iy + 1; ++j) {
      for (int i = ix - 1; i <= ix + 1; ++i) {
        // Three different seeds give the x, y and z of the cell's one feature point. The
        // subtraction wraps for small seeds, which is well defined for unsigned values.
        const float fx = float(i) + StormLatticeHash(i, j, k, s - 0x61C88647u) - p.x;
        const float fy = float(j) + StormLatticeHash(i, j, k, s - 0x61C86758u) - p.y;
        const float fz = float(k) + StormLatticeHash(i, j, k, s - 0x61C6ED2Eu) - p.z;
        best = std::min(best, fx * fx + fy * fy + fz * fz);
      }
    }
  }
  // Searching 27 cells is enough: a point in a cell further out is at least 1 away, and the result
  // is already clamped to 1 from a distance of about 0.866.
  return std::clamp(1.1547f * std::sqrt(best), 0.0f, 1.0f);
}

// At integer points the fraction is zero on every axis, so no blending takes place and the match
// can be exact.
TEST(StormNoise, ValueNoiseIsTheLatticeValueAtIntegerPoints) {
  for (int k = -3; k <= 3; ++k) {
    for (int j = -3; j <= 3; ++j) {
      for (int i = -3; i <= 3; ++i) {
        EXPECT_EQ(StormValueNoise(V3f{float(i), float(j), float(k)}, kSeed),
                  StormLatticeHash(i, j, k, kStart))
            << i << " " << j << " " << k;
      }
    }
  }
}

TEST(StormNoise, LatticeHashFollowsTheMixingRounds) {
  // The count must stay between 1 and 31, since a count of 0 would shift by 32, which is
  // undefined.
  auto rotl = [](uint32_t h, int n) { return (h << n) | (h >> (32 - n)); };
  for (int i : {-7, 0, 3, 100000}) {
    const int j = 2 * i + 1, k = -i;
    uint32_t h = 5u ^ (uint32_t(i) * 0x27D4EB2Du);
    h = rotl(h, 13) * 0x85EBCA6Bu;
    h ^= uint32_t(j) * 0x165667B1u;
    h = rotl(h, 11) * 0xC2B2AE35u;
    h ^= uint32_t(k) * 0x1B873593u;
    h = rotl(h, 7) * 0x27D4EB2Du;
    // The mask keeps 24 bits and the divisor is the largest such value, so the hash can reach both
    // 0 and 1.
    EXPECT_EQ(StormLatticeHash(i, j, k, 5u), float(((h >> 15) ^ h) & 0xFFFFFFu) / 16777215.0f);
  }
}

TEST(StormNoise, ValueNoiseIsContinuousWithFlatSlopeAcrossCellFaces) {
  const float e = 1e-3f;
  for (float face : {-2.0f, -1.0f, 0.0f, 1.0f, 5.0f}) {
    for (float other : {0.13f, 0.5f, -0.77f}) {
      for (int axis = 0; axis < 3; ++axis) {
        auto at = [&](float v) {
          V3f p{other, 0.3f * other + 0.2f, other - 0.4f};
          (axis == 0 ? p.x : axis == 1 ? p.y : p.z) = v;
          return StormValueNoise(p, kSeed);
        };
        const float below = at(face - e), on = at(face), above = at(face + e);
        // The blend weight is t * t * (3 - 2t). At t = 0.001 that is about 3e-6, so the value
        // moves by less than the 1e-5 allowed; divided by e it gives a slope of 0.003, below the
        // 0.01 limit.
        EXPECT_NEAR(below, on, 1e-5f);
        EXPECT_NEAR(above, on, 1e-5f);
        // The smooth step has zero slope at the face: the change is second order in e.
        EXPECT_LT(std::fabs(above - on) / e, 0.01f);
      }
    }
  }
}

TEST(StormNoise, NegativeCoordinatesUseTheFloorCell) {
  // -0.5 lies in cell -1: halfway between the lattice values of -1 and 0 (weight 0.5).
  const float a = StormLatticeHash(-1, 0, 0, kStart), b = StormLatticeHash(0, 0, 0, kStart);
  EXPECT_NEAR(StormValueNoise(V3f{-0.5f, 0.0f, 0.0f}, kSeed), 0.5f * (a + b), 1e-6f);
  const float c = StormLatticeHash(-2, 0, 0, kStart);
  const float w = 0.25f * 0.25f * (3.0f - 0.5f);  // fraction 0.25 of cell -2
  // The floor of -1.75 is -2, so the blend runs from the value of -2 toward that of -1 with weight
  // 0.0625 * 2.5 = 0.15625. Rounding toward zero would pick cell -1 instead.
  EXPECT_NEAR(StormValueNoise(V3f{-1.75f, 0.0f, 0.0f}, kSeed), c + (a - c) * w, 1e-6f);
}

// Adds octaves of halving weight, the last scaled by the fraction, then divides by the total
// weight. For 3.5 octaves the weights are 0.5, 0.25, 0.125 and 0.03125. The mean is stretched by
// 1.7 about 0.5, so a mean of 0.2 lands at -0.01 and is clamped to 0.
float ManualFbm(V3f p, int whole, float fraction, uint32_t s) {
  float sum = 0.0f, weights = 0.0f;
  for (int i = 0; i <= whole; ++i) {
    float a = std::pow(0.5f, float(i + 1));
    if (i == whole) a *= fraction;
    // A fraction of 0 ends the loop before the extra octave is sampled.
    if (a <= 0.0f) break;
    sum += a * StormValueNoise(p * std::pow(2.02f, float(i)), s + 131u * uint32_t(i));
    weights += a;
  }
  return std::clamp((sum / weights - 0.5f) * 1.7f + 0.5f, 0.0f, 1.0f);
}

TEST(StormNoise, FbmBlendsWholeAndFractionalOctaves) {
  for (const V3f& p : SamplePoints()) {
    EXPECT_NEAR(StormFbm(p, 3.5f, kSeed), ManualFbm(p, 3, 0.5f, kSeed), 2e-6f);
    EXPECT_NEAR(StormFbm(p, 1.0f, kSeed), ManualFbm(p, 1, 0.0f, kSeed), 2e-6f);
    // The octave count is held to 1 through 8, and NaN counts as 1. The clamped calls must match
    // exactly.
    EXPECT_EQ(StormFbm(p, 0.2f, kSeed), StormFbm(p, 1.0f, kSeed));
    EXPECT_EQ(StormFbm(p, -4.0f, kSeed), StormFbm(p, 1.0f, kSeed));
    EXPECT_EQ(StormFbm(p, 11.0f, kSeed), StormFbm(p, 8.0f, kSeed));
    EXPECT_EQ(StormFbm(p, NAN, kSeed), StormFbm(p, 1.0f, kSeed));
    EXPECT_EQ(StormFbm2(p, kSeed), StormFbm(p, 2.0f, kSeed));
    const float f = StormFbm(p, 6.0f, kSeed);
    EXPECT_GE(f, 0.0f);
    EXPECT_LE(f, 1.0f);
  }
}

TEST(StormNoise, WorleyMatchesTheUnprunedSearch) {
  // The seeds at both ends of the range make the derived seeds wrap around.
  for (uint32_t s : {0u, kSeed, 0xFFFFFFF0u}) {
    for (const V3f& p : SamplePoints()) {
      EXPECT_FLOAT_EQ(StormWorley(p, s), BruteWorley(p, s)) << p.x << " " << p.y << " " << p.z;
    }
  }
}

TEST(StormNoise, WorleyIsZeroOnAFeaturePointAndSaturatesFarFromAll) {
  for (int i = -2; i <= 2; ++i) {
    const int j = 3 - i, k = i * i;
    // Rebuilds the feature point of cell (i, j, k) with the same three seeds as BruteWorley, so
    // the nearest distance is zero apart from rounding.
    const V3f feature{float(i) + StormLatticeHash(i, j, k, kSeed - 0x61C88647u),
                      float(j) + StormLatticeHash(i, j, k, kSeed - 0x61C86758u),
                      float(k) + StormLatticeHash(i, j, k, kSeed - 0x61C6ED2Eu)};
    EXPECT_NEAR(StormWorley(feature, kSeed), 0.0f, 1e-5f);
  }
  // Beyond a distance of 1/1.1547 = 0.866 from every feature point the value is exactly 1.
  int saturated = 0;
  for (const V3f& p : SamplePoints()) {
    const float v = StormWorley(p, kSeed);
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
    if (v == 1.0f) ++saturated;
  }
  // Walks along a line only if none of the samples was far enough from every feature point.
  for (float x = 0.0f; x < 30.0f && saturated == 0; x += 0.05f) {
    if (StormWorley(V3f{x, 0.5f * x, -x}, kSeed) == 1.0f) ++saturated;
  }
  EXPECT_GT(saturated, 0);
}

TEST(StormNoise, BillowAndWorleyFbmFollowTheirOctaveWeights) {
  for (const V3f& p : SamplePoints()) {
    // The weights add up to 1, so the sum needs no division to stay between 0 and 1.
    const float billow = 0.625f * (1.0f - StormWorley(p, kSeed)) +
                         0.25f * (1.0f - StormWorley(p * 2.03f, kSeed + 17u)) +
                         0.125f * (1.0f - StormWorley(p * 4.07f, kSeed + 31u));
    EXPECT_NEAR(StormBillow(p, kSeed), billow, 1e-6f);

    const float w0 = StormWorley(p, kSeed), w1 = StormWorley(p * 2.03f, kSeed + 97u);
    EXPECT_NEAR(StormWorleyFbm(p, 1.0f, kSeed), w0, 1e-6f);
    // With 1.5 octaves the second one counts half of its 0.55 weight, 0.275, and the sum is
    // divided by 1.275.
    EXPECT_NEAR(StormWorleyFbm(p, 1.5f, kSeed), (w0 + 0.5f * 0.55f * w1) / (1.0f + 0.275f), 1e-6f);
    EXPECT_EQ(StormWorleyFbm(p, 0.0f, kSeed), 0.0f);
    EXPECT_EQ(StormWorleyFbm(p, -2.0f, kSeed), 0.0f);
    // 2^31 and more convert to no whole octave: the fractional weight alone is left.
    EXPECT_NEAR(StormWorleyFbm(p, 3e9f, kSeed), w0, 1e-6f);
    const float many = StormWorleyFbm(p, 20.0f, kSeed);
    EXPECT_GE(many, 0.0f);
    EXPECT_LE(many, 1.0f);
  }
}

TEST(StormNoise, VectorNoiseIsTheCurlOfThreeFields) {
  for (const V3f& p : SamplePoints()) {
    const float e = 0.35f;
    const float a = StormValueNoise(V3f{p.x, p.y, p.z + e}, kSeed + 29u) -
                    StormValueNoise(V3f{p.x, p.y, p.z - e}, kSeed + 29u);
    const float b = StormValueNoise(V3f{p.x, p.y + e, p.z}, kSeed + 17u) -
                    StormValueNoise(V3f{p.x, p.y - e, p.z}, kSeed + 17u);
    const float c = StormValueNoise(V3f{p.x + e, p.y, p.z}, kSeed + 43u) -
                    StormValueNoise(V3f{p.x - e, p.y, p.z}, kSeed + 43u);
    const V3f v = StormVectorNoise(p, kSeed);
    // The three differences are neither divided by the step nor scaled, and each is used twice
    // with opposite signs. Apart from rounding, x, y and z therefore add up to 0.
    EXPECT_EQ(v.x, b - a);
    EXPECT_EQ(v.y, a - c);
    EXPECT_EQ(v.z, c - b);
  }
}

TEST(StormNoise, HugeCoordinatesStayInRange) {
  // Beyond the int range the cell index saturates instead of being undefined.
  for (float v : {3e9f, -3e9f, 1e30f, -1e30f}) {
    // Opposite signs in x and z test both ends of the int range in a single point.
    const V3f p{v, 1.5f, -v};
    for (float n : {StormWorley(p, kSeed), StormFbm(p, 4.0f, kSeed), StormValueNoise(p, kSeed),
                    StormWorleyFbm(p, 3.0f, kSeed)}) {
      EXPECT_GE(n, 0.0f) << v;
      EXPECT_LE(n, 1.0f) << v;
    }
  }
  // Non-finite input gives some value (possibly NaN) but never faults.
  for (float v : {INFINITY, -INFINITY, NAN}) {
    const V3f p{v, v, v};
    (void)StormWorley(p, kSeed);
    (void)StormFbm(p, 4.0f, kSeed);
    (void)StormVectorNoise(p, kSeed);
  }
}

}  // namespace
