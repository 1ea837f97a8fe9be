#pragma once
// Seeded 3-D noise of the storm cloud: value noise, its fractal sums, cellular (Worley) noise
// and a curl-like vector field. Pure functions of their arguments with no tables or state, so
// every worker thread calls them at once and the cloud depends only on its settings and seed.
// Hash arithmetic is 32-bit unsigned with wrap-around; seeds are taken as unsigned.

#include <cstdint>

#include "vortex/V3f.h"

/// Hash of the integer cell (i, j, k) from a start value, as a float in [0, 1].
float StormLatticeHash(int32_t i, int32_t j, int32_t k, uint32_t start);

/// Value noise in [0, 1]: the lattice values of p's cell (start seed + 0x9E3779B9), blended
/// with the smooth step of the fractional parts along x, then y, then z.
float StormValueNoise(tn::V3f p, uint32_t seed);

/// Fractal value noise with a fractional octave count (clamped to [1, 8]), stretched by 1.7
/// about 0.5 and clamped to [0, 1].
float StormFbm(tn::V3f p, float octaves, uint32_t seed);

/// StormFbm with exactly two octaves.
float StormFbm2(tn::V3f p, uint32_t seed);

/// Distance to the nearest cell feature point, times 1.1547 and clamped to [0, 1].
float StormWorley(tn::V3f p, uint32_t seed);

/// Three inverted Worley octaves weighted 0.625, 0.25 and 0.125: puffy, in [0, 1].
float StormBillow(tn::V3f p, uint32_t seed);

/// Weighted average of Worley octaves (weights 0.55^i) with a fractional octave count;
/// 0 when no octave counts.
float StormWorleyFbm(tn::V3f p, float octaves, uint32_t seed);

/// Finite differences (step 0.35) of three value-noise fields, combined like a curl.
tn::V3f StormVectorNoise(tn::V3f p, uint32_t seed);
