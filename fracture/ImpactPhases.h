#pragma once
// The impact model's per-particle steps, shared by the CPU phases and the device kernels so that
// both roads compute the same numbers. Positions, velocities and accelerations are flat arrays
// of three floats per particle.
#include <math.h>

#include <cstdint>

#include "gpu/HostDevice.h"

namespace shc {

/// Bond forces on particle i. A bond stretched beyond s0 breaks for good (its flag in row i is
/// cleared) and gives no force; compression never breaks one.
TN_HDI void ImpactForceParticle(std::int32_t i, const float* x, const std::int32_t* rowStart,
                                const std::int32_t* neighbour, const float* restLength,
                                std::uint8_t* alive, float* acceleration, float c, float s0,
                                float V, float inverseDensity) {
  const float xi = x[3 * i];
  const float yi = x[3 * i + 1];
  const float zi = x[3 * i + 2];
  float ax = 0.0f;
  float ay = 0.0f;
  float az = 0.0f;
  const std::int32_t end = rowStart[i + 1];
  for (std::int32_t k = rowStart[i]; k < end; ++k) {
    if (alive[k] == 0) continue;
    const std::int32_t j = neighbour[k];
    const float dx = x[3 * j] - xi;
    const float dy = x[3 * j + 1] - yi;
    const float dz = x[3 * j + 2] - zi;
    const float u = sqrtf(dx * dx + dy * dy + dz * dz);
    const float r = restLength[k];
    const float s = (u - r) / r;
    if (s > s0) {
      alive[k] = 0;
      continue;
    }
    const float f = s * c * V / fmaxf(u, 1e-12f);
    ax += f * dx;
    ay += f * dy;
    az += f * dz;
  }
  acceleration[3 * i] = ax * inverseDensity;
  acceleration[3 * i + 1] = ay * inverseDensity;
  acceleration[3 * i + 2] = az * inverseDensity;
}

/// Half a velocity step, then with drift a full position step with the new velocity.
TN_HDI void ImpactKickParticle(std::int32_t i, float* x, float* v, const float* acceleration,
                               float dt, std::int32_t drift) {
  const float h = 0.5f * dt;
  for (int k = 0; k < 3; ++k) {
    v[3 * i + k] += h * acceleration[3 * i + k];
    if (drift != 0) x[3 * i + k] += dt * v[3 * i + k];
  }
}

}  // namespace shc
