#pragma once
// The turbulence the device adds to the smooth wind: the 64^3 turbulence volume sampled three
// times (large, medium, small scale) at an offset that the swirl carries around the axis and the
// updraft carries up within each period, in two phases half a period apart that cross-fade, so
// that the jump of a phase's lattice offset when it wraps is never visible.
#include "gpu/Cuda.h"
#include "vortex/VortexParams.h"
#include "vortex/V3f.h"
#include "vortex/VortexModel.h"

namespace tn {

namespace detail {

__device__ __forceinline__ V3f TurbulenceSample(cudaTextureObject_t volume, float x, float y,
                                                float z) {
  const float4 t = tex3D<float4>(volume, x, y, z);
  return V3f{t.x, t.y, t.z};
}

/// One phase t (in periods) of the pattern, weighted by its cross-fade.
__device__ __forceinline__ V3f TurbulencePhase(const VortexParams& p, const WindTerms& terms,
                                               cudaTextureObject_t volume, float t, float period,
                                               float swirl, float k) {
  const float j = floorf(t);
  const float f = t - j;
  const float weight = 1.0f - fabsf(2.0f * f - 1.0f);
  const float tau = period * f;
  const float beta = -swirl * tau;
  const float cb = cosf(beta), sb = sinf(beta);
  const float x = terms.dx * cb - terms.dy * sb + 37.1f * j;
  const float y = terms.dy * cb + terms.dx * sb + 11.7f * j;
  const float z = terms.h - 0.5f * terms.w * tau + 23.3f * j;
  V3f n{0.0f, 0.0f, 0.0f};
  if (p.turbLarge != 0.0f) n += p.turbLarge * TurbulenceSample(volume, k * x, k * y, k * z);
  if (p.turbMedium != 0.0f)
    n += p.turbMedium * TurbulenceSample(volume, k * (3.1f * x + 5.0f), k * 3.1f * y, k * 3.1f * z);
  if (p.turbSmall != 0.0f)
    n += p.turbSmall * TurbulenceSample(volume, k * 9.7f * x, k * (9.7f * y + 9.0f), k * 9.7f * z);
  return n * weight;
}

}  // namespace detail

/// Turbulence (m/s) to add to the wind of the vortex p at a point whose smooth wind produced
/// `terms` (VortexWindAt). Zero without a volume (object 0), with all three amplitudes 0, and
/// 5 m or more below the base.
__device__ __forceinline__ V3f TurbulenceAt(const VortexParams& p, const WindTerms& terms,
                                            cudaTextureObject_t volume) {
  const V3f zero{0.0f, 0.0f, 0.0f};
  if (volume == 0 || !(p.turbLarge + p.turbMedium + p.turbSmall > 0.0f)) return zero;
  if (!(terms.h > -5.0f)) return zero;
  const float ratio = terms.r / (2.5f * terms.coreR);
  const float envelope = expf(-ratio * ratio) + 0.25f;
  const float period = 4.0f / fmaxf(p.turbSpeed, 0.05f);
  const float phase = p.time / period;
  const float swirl = fminf(fmaxf(terms.vTheta / terms.r, -2.0f), 2.0f);
  const float k = 1.0f / (8.0f * fmaxf(p.turbScale, 1.0f));
  const V3f a = detail::TurbulencePhase(p, terms, volume, phase, period, swirl, k);
  const V3f b = detail::TurbulencePhase(p, terms, volume, phase + 0.5f, period, swirl, k);
  return (a + b) * envelope;
}

}  // namespace tn
