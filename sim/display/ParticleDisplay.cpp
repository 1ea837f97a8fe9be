/*
 * Turns simulation and storm output into matching lists of positions and display colours, with two
 * entries a segment for lines. The Fill functions discard what the lists held, so a caller can
 * reuse the same vectors from call to call. ParticleDisplayKey reduces the inputs of the particle
 * display to one number, which can be compared to tell whether a refill is due.
 */
#include "sim/display/ParticleDisplay.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kOpaque = 0xff000000u;

// Truncation of value x 1000 to a 64-bit integer, saturating, NaN as 0.
int64_t Thousandths(float value) {
  // Casting a double outside the 64-bit range is undefined, hence the limits just inside it.
  // Truncation makes 1.2345 into 1234, so smaller movements can leave the key unchanged.
  const double v = static_cast<double>(value) * 1000.0;
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(v);
}

uint32_t Channel(float v) {
  v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
  return static_cast<uint32_t>(v * 255.0f + 0.5f);
}

}  // namespace

uint64_t ParticleDisplayKey(int showDust, int showDebris, int showCondensation, int32_t frame,
                            uint64_t cacheBytes, const Matrix3& tm) {
  // With switches of 0 or 1, dust lands in bit 1, debris in bit 2 and condensation in bit 3; dust
  // and condensation together give 10.
  uint64_t h = static_cast<uint64_t>(
      ((static_cast<int64_t>(showCondensation) * 2 | showDebris) * 2 | showDust) * 2);
  h ^= static_cast<uint64_t>(static_cast<int64_t>(frame)) * 0x9e3779b97f4a7c15ull;
  h ^= cacheBytes;
  for (int row = 0; row < 4; ++row) {
    const Point3 r = tm.GetRow(row);
    // Multiplying before each XOR makes the key depend on the position of a value in the matrix,
    // not just on the set of values.
    for (int k = 0; k < 3; ++k) h = static_cast<uint64_t>(Thousandths(r[k])) ^ (h * 0x4e67c6a7ull);
  }
  return h;
}

void FillParticlePoints(const TnCachedFrame& frame, bool showDust, bool showDebris,
                        bool showCondensation, float u, const Matrix3& inverse,
                        std::vector<Point3>& points, std::vector<uint32_t>& colours) {
  points.clear();
  colours.clear();
  const size_t n = std::min(frame.xyz.size() / 3, frame.colours.size());
  points.reserve(n);
  colours.reserve(n);
  const bool show[3] = {showDust, showDebris, showCondensation};
  for (size_t i = 0; i < n; ++i) {
    const uint32_t word = frame.colours[i];
    const uint32_t kind = (word >> 24) & 3u;
    // Kind 3 must be ruled out first, since show has three entries.
    if (kind == 3 || !show[kind]) continue;
    const float* p = &frame.xyz[3 * i];
    points.push_back(Point3(p[0] * u, p[1] * u, p[2] * u) * inverse);
    colours.push_back((word & 0x00ffffffu) | kOpaque);
  }
}

void FillCloudPoints(const std::vector<float>& xyz, const std::vector<uint32_t>& shaded, float u,
                     const Matrix3& inverse, std::vector<Point3>& points,
                     std::vector<uint32_t>& colours) {
  const size_t n = std::min(xyz.size() / 3, shaded.size());
  // Nothing is filtered here, so the lists can be sized once and written by index.
  points.resize(n);
  colours.resize(n);
  for (size_t i = 0; i < n; ++i) {
    points[i] = Point3(xyz[3 * i] * u, xyz[3 * i + 1] * u, xyz[3 * i + 2] * u) * inverse;
    colours[i] = (shaded[i] & 0x00ffffffu) | kOpaque;
  }
}

uint32_t LightningColourWord(float brightness) {
  // The offset lifts faint segments: 0.03 is drawn at 0.38. Blue takes the full value in bits
  // 16-23, green 0.88 of it and red 0.82.
  const float b = std::min(brightness + 0.35f, 1.0f);
  return kOpaque | (Channel(b) << 16) | (Channel(0.88f * b) << 8) | Channel(0.82f * b);
}

void FillLightningLines(const std::vector<TnBoltSegment>& segments, float u, const Matrix3& inverse,
                        std::vector<Point3>& points, std::vector<uint32_t>& colours) {
  points.clear();
  colours.clear();
  for (const TnBoltSegment& s : segments) {
    // Written as a negation so that a NaN brightness is skipped too.
    if (!(s.brightness >= kViewBoltMinBrightness)) continue;
    const uint32_t c = LightningColourWord(s.brightness);
    points.push_back(Point3(s.a.x * u, s.a.y * u, s.a.z * u) * inverse);
    points.push_back(Point3(s.b.x * u, s.b.y * u, s.b.z * u) * inverse);
    colours.push_back(c);
    colours.push_back(c);
  }
}

void FillRainLines(const std::vector<Point3>& heads, const std::vector<Point3>& tails,
                   const Matrix3& inverse, std::vector<Point3>& points,
                   std::vector<uint32_t>& colours) {
  points.clear();
  colours.clear();
  // Heads and tails are paired by index, so the shorter list limits the count and unpaired ends
  // are dropped.
  const size_t n = std::min({heads.size(), tails.size(), kViewRainStreaks});
  points.reserve(2 * n);
  colours.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    points.push_back(heads[i] * inverse);
    points.push_back(tails[i] * inverse);
    colours.push_back(kRainHeadColour);
    colours.push_back(kRainTailColour);
  }
}
