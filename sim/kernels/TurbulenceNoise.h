#pragma once
// The noise of the turbulence volume: a 64^3 texel field of divergence-free velocity, the curl of
// a vector potential of two-octave value noise on a lattice of 8-texel cells. Lattice indices wrap
// every 8 cells, so the field repeats every 64 texels and tiles under wrap addressing.
#include <cmath>
#include <cstdint>

#include "gpu/HostDevice.h"
#include "vortex/V3f.h"
#include "sim/kernels/KernelRandom.h"

namespace tn {

constexpr int kTurbulenceSize = 64;      // texels per axis
constexpr float kTurbulenceCell = 8.0f;  // texels per lattice cell
constexpr float kTurbulenceGain = 2.8f;  // scale of the stored curl

/// Value in [-1, 1) at a lattice corner (indices taken modulo 8) for a noise stream.
TN_HDI float LatticeValue(int ix, int iy, int iz, uint32_t stream) {
  const uint32_t key = (static_cast<uint32_t>(ix & 7) * 73856093u) ^
                       (static_cast<uint32_t>(iy & 7) * 19349663u) ^
                       (static_cast<uint32_t>(iz & 7) * 83492791u) ^ stream;
  return static_cast<float>(Lowbias32(key) >> 8) * (1.0f / 8388608.0f) - 1.0f;
}

TN_HDI float QuinticFade(float t) {
  return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

TN_HDI float Mix(float a, float b, float t) {
  return a + (b - a) * t;
}

/// Trilinear value noise at a point in lattice units, blended with the quintic fade.
TN_HDI float ValueNoise(V3f c, uint32_t stream) {
  const float fx = floorf(c.x), fy = floorf(c.y), fz = floorf(c.z);
  const int ix = static_cast<int>(fx), iy = static_cast<int>(fy), iz = static_cast<int>(fz);
  const float tx = QuinticFade(c.x - fx), ty = QuinticFade(c.y - fy), tz = QuinticFade(c.z - fz);
  float plane[2];
  for (int dz = 0; dz < 2; ++dz) {
    const float x0 =
        Mix(LatticeValue(ix, iy, iz + dz, stream), LatticeValue(ix + 1, iy, iz + dz, stream), tx);
    const float x1 = Mix(LatticeValue(ix, iy + 1, iz + dz, stream),
                         LatticeValue(ix + 1, iy + 1, iz + dz, stream), tx);
    plane[dz] = Mix(x0, x1, ty);
  }
  return Mix(plane[0], plane[1], tz);
}

/// One component of the vector potential: two octaves, each with its own stream.
TN_HDI float PotentialNoise(V3f c, uint32_t stream1, uint32_t stream2) {
  const V3f c2{2.0f * c.x + 3.1f, 2.0f * c.y + 1.7f, 2.0f * c.z + 5.3f};
  return ValueNoise(c, stream1) + 0.5f * ValueNoise(c2, stream2);
}

/// Component 0, 1 or 2 (x, y, z) of the potential at a point given in texels.
TN_HDI float TurbulencePotential(V3f texel, int component, uint32_t seed) {
  const uint32_t b = seed * 0xdaa66d13u;
  const V3f c = texel * (1.0f / kTurbulenceCell);
  if (component == 0) return PotentialNoise(c, b, b + 0x538453d7u);
  if (component == 1) return PotentialNoise(c, b + 0x9e3779b1u, b + 0xf1bbcd88u);
  return PotentialNoise(c, b + 0x3c6ef362u, b + 0x8ff34739u);
}

/// Difference of a potential component half a texel either side of a texel along an axis.
TN_HDI float PotentialDifference(V3f at, V3f halfStep, int component, uint32_t seed) {
  return TurbulencePotential(at + halfStep, component, seed) -
         TurbulencePotential(at - halfStep, component, seed);
}

/// The texel (i, j, k): gain times the curl of the potential, by central differences over one
/// texel (in texel units).
TN_HDI V3f TurbulenceTexel(int i, int j, int k, uint32_t seed) {
  const V3f at{static_cast<float>(i), static_cast<float>(j), static_cast<float>(k)};
  const V3f hx{0.5f, 0.0f, 0.0f}, hy{0.0f, 0.5f, 0.0f}, hz{0.0f, 0.0f, 0.5f};
  const float curlX = PotentialDifference(at, hy, 2, seed) - PotentialDifference(at, hz, 1, seed);
  const float curlY = PotentialDifference(at, hz, 0, seed) - PotentialDifference(at, hx, 2, seed);
  const float curlZ = PotentialDifference(at, hx, 1, seed) - PotentialDifference(at, hy, 0, seed);
  return V3f{curlX, curlY, curlZ} * kTurbulenceGain;
}

}  // namespace tn
