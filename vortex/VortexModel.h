#pragma once
// The analytic tornado: one closed-form wind field of a point and a tn::VortexParams. Written
// once for the CPU and the device (TN_HDI); the kernels call these functions directly, and the
// host members VortexParams::WindAt / FunnelAxisAt (VortexModel.cpp) wrap them. Single-precision
// throughout and evaluated in a fixed order; nothing here allocates, loops past the eight
// suction vortices, or keeps state, so any number of threads may share one record.

#include <cmath>

#include "gpu/HostDevice.h"
#include "vortex/VortexParams.h"
#include "vortex/V3f.h"

namespace tn {

constexpr float kVortexPi = 3.14159265358979f;
constexpr float kVortexTwoPi = 6.28318530717959f;
/// Only this many suction vortices are evaluated; their spacing still uses the full count.
constexpr int kMaxSuctionVortices = 8;

/// Intermediate values of one point's wind, kept for the device turbulence term.
struct WindTerms {
  float h;      // height above the base z, m (may be negative)
  float s;      // normalised height h / cloudBase, clamped to [0, 1]
  float axisX;  // funnel axis at the point's height, world m
  float axisY;
  float dx;  // point minus axis, m
  float dy;
  float r;       // horizontal distance from the axis + 0.0001, m (never 0)
  float coreR;   // flared core radius at s, m
  float vTheta;  // signed tangential speed (core + meso), m/s
  float w;       // vertical wind before the suction vortices, m/s
};

namespace detail {
TN_HDI float VortexClamp01(float v) {
  return fminf(fmaxf(v, 0.0f), 1.0f);
}
TN_HDI float VortexSmoothstep(float g) {
  return g * g * (3.0f - 2.0f * g);
}
}  // namespace detail

/// Normalised height s in [0, 1] of a height h (m) above the base.
TN_HDI float VortexHeightFraction(const VortexParams& p, float h) {
  return detail::VortexClamp01(h / fmaxf(p.cloudBase, 1.0f));
}

/// Core radius (m) widened aloft at normalised height s.
TN_HDI float FlaredCoreRadius(const VortexParams& p, float s) {
  return p.coreRadius * (1.0f + p.flare * s * sqrtf(s));
}

/// Funnel centre line (world m) at normalised height s: the lean curve plus the rope wobble.
TN_HDI void FunnelAxisAtFraction(const VortexParams& p, float s, float* outX, float* outY) {
  const float lean = powf(s, p.leanPower);
  float ax = p.x + lean * p.leanX;
  float ay = p.y + lean * p.leanY;
  if (p.ropeAmount > 0.0f) {
    const float phi = (p.time * p.ropeSpeed - 1.3f * s) * kVortexTwoPi;
    const float amp = p.ropeAmount * sinf(kVortexPi * s);
    ax += amp * cosf(phi);
    ay += amp * sinf(1.13f * phi + 0.7f);
  }
  *outX = ax;
  *outY = ay;
}

/// Funnel centre line (world m) at height h (m) above the base; VortexParams::FunnelAxisAt.
TN_HDI void FunnelAxis(const VortexParams& p, float h, float* outX, float* outY) {
  FunnelAxisAtFraction(p, VortexHeightFraction(p, h), outX, outY);
}

}  // namespace tn

/// The smooth wind (m/s) of the vortex p at the world point (px, py, pz) in metres. When
/// outTerms is given it receives the intermediate values the device turbulence needs.
/// A non-finite point gives a non-finite horizontal wind (nothing is clamped away).
TN_HDI tn::V3f VortexWindAt(const tn::VortexParams& p, float px, float py, float pz,
                            tn::WindTerms* outTerms = nullptr) {
  using tn::detail::VortexClamp01;
  using tn::detail::VortexSmoothstep;

  const float h = pz - p.z;
  const float cb = fmaxf(p.cloudBase, 1.0f);
  const float s = VortexClamp01(h / cb);

  float ax, ay;
  tn::FunnelAxisAtFraction(p, s, &ax, &ay);

  const float dx = px - ax;
  const float dy = py - ay;
  const float r = sqrtf(dx * dx + dy * dy) + 0.0001f;
  const float nx = dx / r;
  const float ny = dy / r;

  const float coreR = tn::FlaredCoreRadius(p, s);
  const float q = fmaxf(r / fmaxf(coreR, 0.001f), 0.000001f);

  // Above the cloud base the core swirl fades over a quarter of the cloud base, the updraft
  // and the suction vortices over a tenth.
  const float above = fmaxf(0.0f, h - cb);
  const float ct = expf(-above / (0.25f * cb));
  const float j = expf(-above / (0.1f * cb));

  // Profile is 1 at q = 1, rises as q^rise inside the core and falls off outside.
  const float vc = p.maxWind * (1.0f - 0.35f * s) * powf(q, p.profileRise) *
                   expf((1.0f - powf(q, p.profileFall)) * p.profileRise / p.profileFall) * ct;

  // Parent circulation: grows with height from 15 % of the cloud base, peaks at r = meso radius.
  const float meso = fmaxf(p.mesoRadius, 1.0f);
  const float rho = r / meso;
  const float g = VortexClamp01((s - 0.15f) / 0.75f);
  const float vm = p.mesoWind * rho * expf(1.0f - rho) * VortexSmoothstep(g);

  // Inflow layer at the ground, outflow band at the cloud base; negative is inward.
  const float xi = r / coreR;
  const float k = 2.0f * xi / (xi * xi + 1.0f);
  const float fi = expf(-h * h / (p.inflowDepth * p.inflowDepth + 0.001f));
  const float hb = (h - cb) / (0.18f * cb);
  const float fo = expf(-hb * hb);
  const float damp = r < p.mesoRadius ? 1.0f : p.mesoRadius / r;
  const float vr = -p.inflow * k * fi + 0.3f * p.inflow * k * fo * damp;

  const float sigma = p.spin < 0 ? -1.0f : 1.0f;
  const float vTheta = sigma * (vc + vm);

  // Updraft column starting from zero at the ground, minus the downdraft in the eye.
  const float ru = coreR * p.updraftWidth;
  const float fu = expf(-r * r / (ru * ru));
  const float fg = 1.0f - expf(-fmaxf(h, 0.0f) / (0.5f * p.inflowDepth + 1.0f));
  const float e = VortexClamp01((s - 0.05f) / 0.45f);
  const float re = 0.45f * coreR;
  const float fe = expf(-r * r / (re * re));
  float w = j * p.updraft * fu * fg - j * p.updraft * p.eyeDowndraft * fe * VortexSmoothstep(e);

  float u = nx * vr - ny * vTheta;
  float v = ny * vr + nx * vTheta;

  if (outTerms) {
    outTerms->h = h;
    outTerms->s = s;
    outTerms->axisX = ax;
    outTerms->axisY = ay;
    outTerms->dx = dx;
    outTerms->dy = dy;
    outTerms->r = r;
    outTerms->coreR = coreR;
    outTerms->vTheta = vTheta;
    outTerms->w = w;
  }

  if (p.suctionCount > 0) {
    const int n = p.suctionCount;
    const float orbit = coreR * p.suctionOrbit;
    const float size = fmaxf(coreR * p.suctionSize, 0.5f);
    const float omega = sigma * p.maxWind / fmaxf(orbit, 1.0f) * 0.5f;  // rad/s
    for (int i = 0; i < n && i < tn::kMaxSuctionVortices; ++i) {
      const float theta =
          static_cast<float>(i) * tn::kVortexTwoPi / static_cast<float>(n) + omega * p.time;
      const float ex = px - (ax + orbit * cosf(theta));
      const float ey = py - (ay + orbit * sinf(theta));
      const float d = sqrtf(ex * ex + ey * ey) + 0.0001f;
      // Rankine vortex: solid rotation inside, 1/d outside.
      const float speed = d < size ? p.suctionWind * d / size : p.suctionWind * size / d;
      const float amp = sigma * speed * j * (1.0f - 0.5f * s) * expf(-d / (1.5f * orbit + 1.0f));
      u -= amp * ey / d;
      v += amp * ex / d;
      w += 0.6f * p.updraft * (1.0f - s) * expf(-d * d / (size * size));
    }
  }

  // The storm's motion is carried only near the vortex, within about the meso radius.
  const float carry = expf(-(rho * rho));
  u += p.vx * carry;
  v += p.vy * carry;

  return tn::V3f{u, v, w};
}
