#pragma once
// The particles of one ink render: the simulated particles and the storm cloud's points that
// lie in the render cube around the funnel, in render space (metres from the cube's centre),
// with linear colours, density weights and scatter spreads.
#include <cstdint>
#include <vector>

#include "vortex/VortexParams.h"

/// The render cube of one frame.
struct InkRenderCube {
  float centre[3] = {0, 0, 0};  // c, metres
  float halfExtent = 0.0f;      // I: the funnel's own half extent, metres
  float keep = 0.0f;            // R: particles farther than this in any axis are dropped
};

/// The cube of the frame: c from the vortex, I = max(10 coreRadius, 0.62 cloudBase), and R =
/// min(1.1 D, 6 I) with D the largest Chebyshev distance of a particle from c (at least I).
/// positions are 3 floats a particle, metres.
InkRenderCube InkRenderCubeOf(const tn::VortexParams& vortex, const float* positions, int count);

struct InkParticleArrays {
  std::vector<float> positions;  // 3 a particle
  std::vector<float> colours;    // 3 a particle, linear
  std::vector<float> weights;
  std::vector<float> spreads;  // > 0 marks condensation for the banding
  int64_t Count() const { return int64_t(weights.size()); }
};

/// Appends the particles within R of c in every axis, in order: colour words 0xRRGGBB squared
/// into linear, weight and spread by kind (0 dust, 1 debris, 2 and above condensation) from
/// {1, 0.35, 1.8} and {-s, -0.3 s, 0.6 s}.
void AppendInkParticles(const InkRenderCube& cube, const float* positions, const uint8_t* kinds,
                        const uint32_t* colours, int count, float spread, InkParticleArrays& out);

/// Appends the storm points (3 floats each, metres; colour words with red in the low byte)
/// within R of c in every axis, faded towards the cube's sides: f = 1 inside 0.75 R (in x and
/// y), else 4 (1 - r), dropped at f <= 0; weight 2.5 f^2, spread -max(4, 0.05 stormDetail).
void AppendInkStormPoints(const InkRenderCube& cube, const std::vector<float>& xyz,
                          const std::vector<uint32_t>& colours, float stormDetail,
                          InkParticleArrays& out);
