#pragma once
// One substep of one particle: it follows the device wind with its kind's lag (debris also falls),
// is integrated, lands on or is turned back by the collider, bounces off the ground plane, ages,
// and dies when too old, too far from the base or too high. The motion kernel runs it per slot.
#include <cstdint>

#include "gpu/Cuda.h"
#include "vortex/VortexParams.h"
#include "vortex/V3f.h"
#include "sim/kernels/DeviceWind.h"
#include "sim/kernels/HeightField.h"
#include "sim/kernels/KernelRecords.h"

namespace tn {

constexpr float kGravity = 9.81f;      // m/s^2
constexpr float kDustSettling = 0.6f;  // dust sinks this fast through the air, m/s
constexpr float kLandingStep = 3.0f;   // a particle climbs onto ground less than this higher, m

/// Moves the particle of slot i through one substep and writes it back. Returns true when it is
/// alive afterwards, with its kind (tag top byte) and the wind speed at its start position.
__device__ __forceinline__ bool MoveParticle(const PartD& parts, int i, const MoveD& m,
                                             const VortexParams& p, cudaTextureObject_t turbulence,
                                             const GridRef& grid, const HFD& field,
                                             uint32_t* outKind, float* outSpeed) {
  const float4 pos = parts.pos[i];
  if (pos.w < 0.0f) return false;
  const float4 vel = parts.vel[i];
  const uint32_t kind = parts.tag[i] >> 24;
  const float h = m.dt;
  const V3f p0{pos.x, pos.y, pos.z};
  const V3f v0{vel.x, vel.y, vel.z};

  const V3f w1 = DeviceWindAt(p, p0, turbulence, grid);
  V3f dv;
  if (kind == kDebris) {
    dv = (w1 - v0) * (1.0f - expf(-h / m.lag[1]));
    dv.z -= kGravity * m.debrisWeight * h;
  } else {
    // Midpoint rule: the light kinds respond to the wind half way along their step.
    V3f target = DeviceWindAt(p, p0 + w1 * (0.5f * h), turbulence, grid);
    const float lag = kind == kDust ? m.lag[0] : m.lag[2];
    if (kind == kDust) target.z -= kDustSettling;
    dv = (target - v0) * (1.0f - expf(-h / fmaxf(lag, 0.001f)));
  }
  V3f v1 = v0 + dv;
  V3f p1 = p0 + v1 * h;

  if (field.enabled == 1) {
    const float ground = GroundHeight(field, p1.x, p1.y);
    if (ground > p1.z) {
      if (ground - p1.z < kLandingStep && GroundHeight(field, p0.x, p0.y) <= p0.z + 0.01f) {
        p1.z = ground;
        v1.z = -m.bounce * v1.z;
        v1.x *= 1.0f - m.friction;
        v1.y *= 1.0f - m.friction;
      } else if (GroundHeight(field, p1.x, p0.y) <= p1.z) {
        p1.y = p0.y;
        v1.y = -m.bounce * v1.y;
      } else {
        p1.x = p0.x;
        v1.x = -m.bounce * v1.x;
        if (GroundHeight(field, p0.x, p1.y) > p1.z) {
          p1.y = p0.y;
          v1.y = -m.bounce * v1.y;
        }
      }
    }
  }
  if (p1.z < m.groundZ) {
    p1.z = m.groundZ;
    v1.z = -m.bounce * v1.z;
    v1.x *= 1.0f - m.friction;
    v1.y *= 1.0f - m.friction;
  }

  const float age = pos.w + h;
  const float ox = p1.x - p.x, oy = p1.y - p.y;
  const bool dies = age > vel.w || sqrtf(ox * ox + oy * oy) > m.killRadius || p1.z > m.ceiling;
  parts.pos[i] = make_float4(p1.x, p1.y, p1.z, dies ? -1.0f : age);
  parts.vel[i] = make_float4(v1.x, v1.y, v1.z, vel.w);
  if (dies) return false;
  *outKind = kind;
  *outSpeed = Length(w1);
  return true;
}

}  // namespace tn
