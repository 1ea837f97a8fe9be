/*
 * Turns a point of the cloud layer into a soft inside value by searching the 3 x 3 coarse lattice
 * cells around it for towers. A tower is rebuilt from hashes of the seed and its cell indexes on
 * each call, so no list of towers is stored. A cell must pass a cheap presence draw and then the
 * memoised coverage before its lean, wobble and size are worked out and TowerDistance is measured.
 * The deepest tower decides the value. What lasts between calls is the per-thread memo table and a
 * process-wide switch.
 */
#include "sim/storm/StormTowers.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>

#include "sim/storm/StormMath.h"
#include "sim/storm/StormNoise.h"

using tn::V3f;
using tn::storm::FloorCell;
using tn::storm::Rotl;
using tn::storm::Sat;
using tn::storm::Smooth;
using tn::storm::UnitOf;

namespace {

// Must stay a power of two: the slot index is cut out by masking with kMemoSlots - 1.
constexpr int kMemoSlots = 2048;

struct MemoSlot {
  uint64_t key = 0;
  uint32_t tag = 0;  // 0 never matches: real tags are never 0
  float value = 1.0f;
};

struct CoverageTable {
  MemoSlot slots[kMemoSlots];
};

// One table per worker thread, so the density field takes no lock.
thread_local CoverageTable tCoverage;
// Relaxed order is enough because the flag guards no other data. Switching it off leaves the
// tables filled, and their entries still match by key and tag when it is switched on again.
std::atomic<bool> gMemoEnabled{true};

// The lattice cell key: the first two rounds of the noise lattice hash from a start value.
inline uint32_t CellKey(uint32_t start, int32_t i, int32_t j) {
  // Unsigned arithmetic gives negative cells a defined wrap. i is mixed before j enters, so
  // swapping the two indexes gives a different key.
  uint32_t h = start ^ (uint32_t(i) * 0x27D4EB2Du);
  h = Rotl(h, 13) * 0x85EBCA6Bu;
  h = (uint32_t(j) * 0x165667B1u) ^ h;
  return Rotl(h, 11) * 0xC2B2AE35u;
}

// Finishes the hash with a salt, so one CellKey serves several different draws and the lattice
// rounds run once per group.
inline float CellValue(uint32_t key, uint32_t salt) {
  return UnitOf(Rotl(key ^ salt, 7) * 0x27D4EB2Du);
}

inline float LevelUniform(uint32_t state, uint32_t a, uint32_t b) {
  // The top 24 bits fit a float exactly, so the largest result is 16777215/16777216 and rounding
  // cannot reach 1.
  return static_cast<float>((state * a + b) >> 8) * (1.0f / 16777216.0f);
}

inline float SmoothMin(float a, float b, float k) {
  // h is 0 once the distances differ by k or more, which leaves the plain minimum. Equal distances
  // give h = 1 and go k/4 deeper: with k = 0.22 the seam gains 0.055. k must be above 0.
  const float h = tn::storm::Max(k - std::fabs(a - b), 0.0f) / k;
  return tn::storm::Min(a, b) - h * h * k * 0.25f;
}

inline float Length3(float x, float y, float z) {
  return std::sqrt(x * x + y * y + z * z);
}

// Multiplier and addend of the five uniforms (ring, across, along, height, radius) of the
// three spheres of a level; sphere 2's radius uses the advanced level state instead.
struct LevelPair {
  uint32_t a, b;
};
// The last pair is a filler that is not read, since the third sphere takes its radius from the
// advanced state.
constexpr LevelPair kLevelPairs[3][5] = {
    {{1664525u, 1013904223u},
     {0xAF490A95u, uint32_t(-775096599)},
     {389569705u, 1196435762u},
     {158984081u, uint32_t(-1426500812)},
     {uint32_t(-1432516515), 1649599747u}},
    {{0xBF69FAB9u, uint32_t(-1624324474)},
     {0xEA890021u, uint32_t(-1546035288)},
     {1851289957u, 1476291629u},
     {0x823B27ADu, uint32_t(-2114076953)},
     {246739401u, uint32_t(-1796165862)}},
    {{1948736821u, uint32_t(-873057359)},
     {0xFA1393FDu, uint32_t(-1658591989)},
     {0xAF4FD9B1u, uint32_t(-1127147172)},
     {0xF3AA51D9u, uint32_t(-493422866)},
     {0u, 0u}},
};

// 120 degrees spaces the three spheres of a ring; 40 degrees turns the next ring, so ring
// directions repeat after three levels.
constexpr float kCos120 = -0.5f, kSin120 = 0.8660254f;
constexpr float kCos40 = 0.7660444f, kSin40 = 0.6427876f;

// Signed distance (units of W, negative inside) of one tower's sphere stack and anvil at the
// local point (across U, along V, up Z) for a tower of height X.
float TowerDistance(uint32_t seed, int32_t i, int32_t j, float U, float V, float Z, float X,
                    float anvil) {
  uint32_t h = Rotl(CellKey(seed - 0x61C8836Au, i, j) ^ 0x8164EE0Au, 7) * 0x27D4EB2Du;
  h = (h ^ (h >> 15)) * 1664525u + 1013904223u;
  uint32_t state = h * 1664525u + 1013904223u;
  float eAlong = 2.0f * static_cast<float>(h >> 8) / 16777216.0f - 1.0f;
  float eAcross = 2.0f * static_cast<float>(state >> 8) / 16777216.0f - 1.0f;
  const float len = std::sqrt(eAlong * eAlong + eAcross * eAcross);
  // A draw this close to the centre has no usable direction and would divide by almost zero, so a
  // fixed one stands in.
  if (len <= 1e-4f) {
    eAlong = 1.0f;
    eAcross = 0.0f;
  } else {
    eAlong /= len;
    eAcross /= len;
  }

  // Taller stacks get more levels, within 3 to 14: X = 3 gives 1 + 7 = 8 levels, and X below 0.8
  // still gives 3.
  const int n = std::clamp(1 + tn::storm::TruncInt(X / 0.4f), 3, 14);
  // Far beyond the blend width, so the first sphere replaces it without any rounding of the seam.
  float d = 1e9f;
  for (int l = 0; l < n; ++l) {
    const float q = (static_cast<float>(l) + 0.5f) / static_cast<float>(n);
    // The stack narrows up to about q = 0.56, where 1.8 q reaches 1, and widens again above q =
    // 0.7.
    const float br = 0.78f - 0.14f * Smooth(Sat(1.8f * q)) + 0.12f * Smooth(Sat(3.3f * (q - 0.7f)));
    const float ring = 0.55f * br;
    float mAlong = eAlong, mAcross = eAcross;
    for (int m = 0; m < 3; ++m) {
      const LevelPair* w = kLevelPairs[m];
      const float w0 = LevelUniform(state, w[0].a, w[0].b);
      const float w1 = LevelUniform(state, w[1].a, w[1].b);
      const float w2 = LevelUniform(state, w[2].a, w[2].b);
      const float w3 = LevelUniform(state, w[3].a, w[3].b);
      float w4;
      if (m < 2) {
        w4 = LevelUniform(state, w[4].a, w[4].b);
      } else {
        // Advance only after the four draws above: they belong to the old state, while this radius
        // and the whole next level use the new one.
        state = state * 980655621u + 28987765u;
        w4 = static_cast<float>(state >> 8) / 16777216.0f;
      }
      const float rho = (0.6f + 0.8f * w0) * ring;
      const float cAcross = rho * mAcross + (w1 - 0.5f) * 0.16f;
      const float cAlong = rho * mAlong + (w2 - 0.5f) * 0.16f;
      const float cUp = (0.86f * q + (w3 - 0.5f) * 0.05f) * X;
      const float radius = (0.8f + 0.4f * w4) * br;
      d = SmoothMin(d, Length3(U - cAcross, V - cAlong, Z - cUp) - radius, 0.22f);
      // Next sphere: 120 degrees on, turning from along toward across.
      const float a2 = mAlong * kCos120 - mAcross * kSin120;
      // Still needs the old mAlong, hence the temporary; storing a2 first would skew the turn.
      mAcross = mAlong * kSin120 + mAcross * kCos120;
      mAlong = a2;
    }
    const float a2 = eAlong * kCos40 - eAcross * kSin40;
    eAcross = eAlong * kSin40 + eAcross * kCos40;
    eAlong = a2;
  }
  if (anvil > 0.0f) {
    // With anvil = 1 the half-width s is 2.5 and the centre sits 0.875 along V, so the far edge is
    // at 3.375, the same 1.35 s that StormTowersAt uses as anvilReach.
    const float s = 1.6f * anvil + 0.9f;
    const float g = tn::storm::Max(0.07f * X, 0.25f);
    // Scaling by g makes the distance exact straight above and below the centre; sideways it is
    // only an estimate.
    const float da = (Length3(U / s, (V - 0.35f * s) / s, (Z - 0.93f * X) / g) - 1.0f) * g;
    d = SmoothMin(d, da, 0.35f);
  }
  return d;
}

}  // namespace

uint32_t StormModelTag(const TnStormModel& m) {
  // Any further field that changes the coverage of a cell must join this list, or the memo would
  // hand one model's value to another. Bit patterns are hashed, so 0 and -0 count as different and
  // merely cost a recompute.
  const uint32_t words[6] = {
      std::bit_cast<uint32_t>(m.coverageAmount), std::bit_cast<uint32_t>(m.coverageScale),
      std::bit_cast<uint32_t>(m.shearX),         std::bit_cast<uint32_t>(m.shearY),
      std::bit_cast<uint32_t>(m.spacing),        uint32_t(m.seed)};
  uint32_t h = 0x811C9DC5u;
  for (uint32_t w : words) h = (h ^ w) * 16777619u;
  // An unused slot holds key 0 and tag 0, so a zero tag would let cell (0, 0) match it and read a
  // coverage of 1 that was not computed.
  return h == 0 ? 1u : h;
}

void SetStormCoverageMemoEnabled(bool enabled) {
  gMemoEnabled.store(enabled, std::memory_order_relaxed);
}

float StormCoverageMemo(int32_t i, int32_t j, const TnStormModel& m, uint32_t tag) {
  const float s = tn::storm::Max(m.spacing, 1.0f);
  const float cx = (static_cast<float>(i) + 0.5f) * s, cy = (static_cast<float>(j) + 0.5f) * s;
  if (!gMemoEnabled.load(std::memory_order_relaxed)) return StormCoverageAt(cx, cy, m).first;
  const uint64_t key = (uint64_t(uint32_t(i)) << 32) | uint64_t(uint32_t(j));
  const uint64_t mixed = key * 0x9E3779B97F4A7C15ull;
  // Multiplying and folding down the high bits spreads neighbouring cells over the table. Two
  // cells that share a slot evict each other, which costs time but not correctness.
  MemoSlot& slot = tCoverage.slots[(mixed ^ (mixed >> 31)) & (kMemoSlots - 1)];
  if (slot.key == key && slot.tag == tag) return slot.value;
  const float v = StormCoverageAt(cx, cy, m).first;
  slot.key = key;
  slot.tag = tag;
  slot.value = v;
  return v;
}

float StormTowersAt(float x, float y, float c, const TnStormModel& m, float A) {
  const float presenceCap = Sat(4.0f * m.coverage);
  // No coverage, no tower: also for the one-in-2^24 cell whose presence draw is exactly 0.
  if (!(presenceCap > 0.0f)) return 0.0f;

  const uint32_t seed = uint32_t(m.seed);
  const uint32_t tag = StormModelTag(m);
  const float E = 6.0f * tn::storm::Max(m.spacing, 1.0f);
  const float R0 = 5.5f * tn::storm::Max(m.towerRadius, 1.0f);
  const float F = tn::storm::Max(m.heightScale, 0.05f) * 0.8f + 0.45f;
  const float cs = Sat(c);
  // Only scales the sideways wobble, through Q; the tower's own width comes from W.
  const float rp = 0.55f + 0.45f * Smooth(Sat(1.4f * (F - cs))) +
                   0.7f * m.anvil * Smooth(Sat(2.6f * (cs - 0.55f)));
  const float thick = tn::storm::Max(m.thickness, 1.0f);
  const float Au = tn::storm::Max(A, 1.0f);
  const float anvilReach = 1.35f * (1.6f * m.anvil + 0.9f);
  const float footprint = tn::storm::Max(anvilReach + 0.3f, 1.0f);
  const float limit = 0.35f * E;

  float shearX = m.shearX, shearY = m.shearY;
  const float shearLen = std::sqrt(shearX * shearX + shearY * shearY);
  if (shearLen <= 1e-4f) {
    shearX = 1.0f;
    shearY = 0.0f;
  } else {
    shearX /= shearLen;
    shearY /= shearLen;
  }

  const int32_t ci = FloorCell(x / E), cj = FloorCell(y / E);
  float largest = 0.0f;
  bool eroded = false;
  float erosion = 0.0f;
  for (int dj = -1; dj <= 1; ++dj) {
    // Added as unsigned so that a cell at the end of the int32 range wraps instead of overflowing.
    const int32_t j = int32_t(uint32_t(cj) + uint32_t(dj));
    for (int di = -1; di <= 1; ++di) {
      const int32_t i = int32_t(uint32_t(ci) + uint32_t(di));
      const uint32_t k0 = CellKey(seed - 0x61C8863Cu, i, j);
      const float r = CellValue(k0, 0x5295A0B9u);
      if (r > presenceCap) continue;  // absent whatever the coverage map says
      const float cv = StormCoverageMemo(i, j, m, tag);
      // With coverage 0.1 the cap is 0.4; a coverage factor of 0.5 lowers the threshold to 0.54 x
      // 0.4 = 0.216, so a draw of 0.3 passes the first test and fails here.
      if (r > (0.92f * Sat(cv) + 0.08f) * presenceCap) continue;

      const float jx = CellValue(k0, 0u) - 0.5f;
      const float jy = CellValue(k0, 0x1B873593u) - 0.5f;
      const float z = 0.55f + 0.9f * CellValue(k0, 0x370E6B26u);
      const float cx = (static_cast<float>(i) + 0.5f + 0.8f * jx) * E;
      const float cy = (static_cast<float>(j) + 0.5f + 0.8f * jy) * E;
      const float Q = rp * R0 * z;

      float offX = 0.0f, offY = 0.0f, t = 1.0f;
      if (m.lean != 0.0f) {
        const float shift = 0.2f * m.lean * thick * c;
        offX += shift * shearX;
        offY += shift * shearY;
      }
      if (m.wobble > 0.0f) {
        const uint32_t k1 = CellKey(seed - 0x61C8850Eu, i, j);
        const float g1 = 2.0f * CellValue(k1, 0x89A40BDFu) - 1.0f;
        const float g2 = 2.0f * CellValue(k1, 0xC0B27705u) - 1.0f;
        const float g3 = 2.0f * CellValue(k1, 0xA52B4172u) - 1.0f;
        const float g4 = 2.0f * CellValue(k1, 0x6E1CD64Cu) - 1.0f;
        // Zero at the layer's base and top and 1 at mid-height, so this part bows the tower
        // without moving its ends.
        const float e = 4.0f * c * (1.0f - c);
        const float Y = g2 * e;
        const float sc = Smooth(c);
        offX += (0.7f * g3 * e + g4 * sc) * Q * m.wobble;
        offY += (g1 * sc + 0.7f * Y) * Q * m.wobble;
        t = 1.0f + 0.45f * m.wobble * Y;
      }
      const float offLen = std::sqrt(offX * offX + offY * offY);
      // Jitter moves the axis up to 0.4 E from the cell centre on each axis and this adds at most
      // 0.35 E. Unbounded lean could carry a tower beyond the 3 x 3 cells searched.
      if (offLen > limit) {
        offX *= limit / offLen;
        offY *= limit / offLen;
      }
      const float ax = cx + offX, ay = cy + offY;

      const float O = z * R0 * t;
      // Written as a negated test so that NaN is skipped too, before anything is divided by W.
      if (!(O > 1.0f)) continue;

      const uint32_t k2 = CellKey(seed - 0x61C88442u, i, j);
      float a = 2.0f * CellValue(k2, 0xF7C0E22Bu) - 1.0f;
      float b = 2.0f * CellValue(k2, 0xDC39AC98u) - 1.0f;
      const float abLen = std::sqrt(a * a + b * b);
      if (abLen <= 1e-4f) {
        a = 0.0f;
        b = 1.0f;
      } else {
        a /= abLen;
        b /= abLen;
      }
      const float el = 1.0f + 0.2f * CellValue(k2, 0x134817BEu);
      const float W = tn::storm::Min(0.7f * E / tn::storm::Max(1.6f * el, anvilReach + 0.2f), O);
      // With Au = 1000, F at 1 or more and a draw of 0.5, the height is 0.79 x 1000 = 790 m.
      const float H =
          tn::storm::Max(1.0f, (0.58f + 0.42f * CellValue(k2, 0x65DDB877u)) * Sat(F) * Au);

      const float ex = x - ax, ey = y - ay;
      // U and V project onto the perpendicular unit vectors (-a, b) and (b, a); el stretches the
      // tower along V.
      const float U = (ey * b - ex * a) / W;
      const float V = (ey * a + ex * b) / (el * W);
      if (U * U + V * V > footprint * footprint) continue;
      const float Z = Au * c / W;
      const float X = H / W;

      float d = TowerDistance(seed, i, j, U, V, Z, X, m.anvil);
      if (m.billow > 0.0f && d > -0.6f && d < 0.45f) {
        // The noise depends on the point and not on the tower, so it is computed once, in metres,
        // and each tower divides it by its own W.
        if (!eroded) {
          eroded = true;
          const float P = tn::storm::Max(0.22f * R0, 0.6f * tn::storm::Max(m.billowScale, 0.05f) *
                                                         tn::storm::Max(m.detail, 1.0f));
          erosion = (StormBillow(V3f{x, y, Au * c} / P, seed + 2741u) - 0.55f) * P * 0.9f *
                    tn::storm::Min(m.billow, 1.0f);
        }
        d -= erosion / W;
      }
      // Full strength is reached 0.21 W below the surface, where -2 d is 0.42.
      largest = tn::storm::Max(largest, Sat(-2.0f * d));
      // From 0.42 on the result is 1 whatever the remaining cells hold.
      if (largest >= 0.42f) return 1.0f;
    }
  }
  return Smooth(Sat(largest / 0.42f));
}
