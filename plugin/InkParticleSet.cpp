/*
 * Selects and weights the points of an ink render. InkRenderCubeOf must come first, because both
 * append functions drop points outside its keep distance and store the rest relative to its
 * centre. Both add through Push, which keeps the four arrays in step, so particles and storm
 * points can follow each other in one set.
 */
#include "plugin/InkParticleSet.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kKindWeight[3] = {1.0f, 0.35f, 1.8f};
constexpr float kKindSpread[3] = {-1.0f, -0.3f, 0.6f};  // times inkSpread

// A colour byte as linear light: squaring stands in for the display curve.
float Linear(uint32_t word, int shift) {
  const float v = float((word >> shift) & 0xFFu) / 255.0f;
  return v * v;
}

bool Inside(const InkRenderCube& cube, const float* p, float d[3]) {
  for (int k = 0; k < 3; ++k) {
    d[k] = p[k] - cube.centre[k];
    // Written as a negated <= so that a NaN coordinate is rejected too.
    if (!(std::fabs(d[k]) <= cube.keep)) return false;
  }
  return true;
}

void Push(InkParticleArrays& out, const float d[3], float r, float g, float b, float weight,
          float spread) {
  out.positions.insert(out.positions.end(), d, d + 3);
  out.colours.insert(out.colours.end(), {r, g, b});
  out.weights.push_back(weight);
  out.spreads.push_back(spread);
}

}  // namespace

InkRenderCube InkRenderCubeOf(const tn::VortexParams& vortex, const float* positions, int count) {
  InkRenderCube cube;
  cube.centre[0] = vortex.x + 0.5f * vortex.leanX;
  cube.centre[1] = vortex.y + 0.5f * vortex.leanY;
  cube.centre[2] = vortex.z + 0.45f * vortex.cloudBase;
  cube.halfExtent = std::max(10.0f * vortex.coreRadius, 0.62f * vortex.cloudBase);
  float reach = cube.halfExtent;
  for (int i = 0; i < count; ++i)
    for (int k = 0; k < 3; ++k) {
      const float d = std::fabs(positions[3 * size_t(i) + k] - cube.centre[k]);
      if (d > reach) reach = d;  // NaN never wins
    }
  // With core radius 20 and cloud base 300, halfExtent is max(200, 186) = 200. A farthest particle
  // at 500 gives 550; a stray one at 5000 is capped at 1200.
  cube.keep = std::min(1.1f * reach, 6.0f * cube.halfExtent);
  return cube;
}

void AppendInkParticles(const InkRenderCube& cube, const float* positions, const uint8_t* kinds,
                        const uint32_t* colours, int count, float spread, InkParticleArrays& out) {
  for (int i = 0; i < count; ++i) {
    float d[3];
    if (!Inside(cube, positions + 3 * size_t(i), d)) continue;
    const int kind = std::min<int>(kinds[i], 2);
    const uint32_t c = colours[i];
    Push(out, d, Linear(c, 16), Linear(c, 8), Linear(c, 0), kKindWeight[kind],
         kKindSpread[kind] * spread);
  }
}

void AppendInkStormPoints(const InkRenderCube& cube, const std::vector<float>& xyz,
                          const std::vector<uint32_t>& colours, float stormDetail,
                          InkParticleArrays& out) {
  const size_t n = std::min(xyz.size() / 3, colours.size());
  // A stormDetail of 200 gives -10, and 40 gives the floor of -4.
  const float spread = -std::max(4.0f, 0.05f * stormDetail);
  for (size_t i = 0; i < n; ++i) {
    float d[3];
    if (!Inside(cube, xyz.data() + 3 * i, d)) continue;
    const float r = std::max(std::fabs(d[0]), std::fabs(d[1])) / cube.keep;
    // The fade joins without a step: r = 0.75 gives 1, 0.9 gives 0.4 and so a weight of 0.4, and 1
    // gives 0.
    const float f = r < 0.75f ? 1.0f : 4.0f * (1.0f - r);
    if (!(f > 0.0f)) continue;
    const uint32_t c = colours[i];
    // Red sits in the low byte here, so the shifts run opposite to those in AppendInkParticles.
    Push(out, d, Linear(c, 0), Linear(c, 8), Linear(c, 16), 2.5f * f * f, spread);
  }
}
