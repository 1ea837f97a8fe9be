#pragma once
// Trilinear reads of the fluid grid's cell-centred arrays. The corner indices and weights of a
// point are found once and serve every array sampled there (the three velocity components,
// the advected field).
#include "gpu/Cuda.h"
#include "vortex/V3f.h"
#include "sim/kernels/KernelRecords.h"

namespace tn {

/// The eight cells around a point and its fractions between them. Corner n is
/// (x0 or x1 by bit 0, y0 or y1 by bit 1, z0 or z1 by bit 2).
struct GridStencil {
  long long corner[8];
  float fx, fy, fz;
  int x0, y0, z0;  // lower corner
};

namespace detail {
// clamp(g, 0, hi) with NaN going to 0.
__device__ __forceinline__ float ClampCoordinate(float g, float hi) {
  return g > 0.0f ? (g < hi ? g : hi) : 0.0f;
}
}  // namespace detail

/// The stencil at grid coordinates g (cell units, centres at integers), each coordinate clamped
/// into [0, n - 1.001]; the upper index is the lower one plus 1, at most n - 1.
__device__ __forceinline__ GridStencil StencilAt(const DomD& d, V3f g) {
  const float gx = detail::ClampCoordinate(g.x, static_cast<float>(d.nx) - 1.001f);
  const float gy = detail::ClampCoordinate(g.y, static_cast<float>(d.ny) - 1.001f);
  const float gz = detail::ClampCoordinate(g.z, static_cast<float>(d.nz) - 1.001f);
  GridStencil s;
  s.x0 = static_cast<int>(gx);
  s.y0 = static_cast<int>(gy);
  s.z0 = static_cast<int>(gz);
  const int x1 = s.x0 + 1 < d.nx ? s.x0 + 1 : d.nx - 1;
  const int y1 = s.y0 + 1 < d.ny ? s.y0 + 1 : d.ny - 1;
  const int z1 = s.z0 + 1 < d.nz ? s.z0 + 1 : d.nz - 1;
  s.fx = gx - static_cast<float>(s.x0);
  s.fy = gy - static_cast<float>(s.y0);
  s.fz = gz - static_cast<float>(s.z0);
  const long long nx = d.nx, nxy = static_cast<long long>(d.nx) * d.ny;
  const long long xs[2] = {s.x0, x1};
  const long long ys[2] = {nx * s.y0, nx * y1};
  const long long zs[2] = {nxy * s.z0, nxy * z1};
  for (int n = 0; n < 8; ++n) s.corner[n] = xs[n & 1] + ys[(n >> 1) & 1] + zs[n >> 2];
  return s;
}

/// Interpolates eight corner values along x, then y, then z.
__device__ __forceinline__ float Interpolate(const float v[8], const GridStencil& s) {
  const float c00 = v[0] + (v[1] - v[0]) * s.fx;
  const float c10 = v[2] + (v[3] - v[2]) * s.fx;
  const float c01 = v[4] + (v[5] - v[4]) * s.fx;
  const float c11 = v[6] + (v[7] - v[6]) * s.fx;
  const float c0 = c00 + (c10 - c00) * s.fy;
  const float c1 = c01 + (c11 - c01) * s.fy;
  return c0 + (c1 - c0) * s.fz;
}

/// The array's trilinear value at the stencil; its corner values go to outCorners when given.
__device__ __forceinline__ float StencilSample(const float* a, const GridStencil& s,
                                               float* outCorners = nullptr) {
  float v[8];
  for (int n = 0; n < 8; ++n) v[n] = a[s.corner[n]];
  if (outCorners != nullptr) {
    for (int n = 0; n < 8; ++n) outCorners[n] = v[n];
  }
  return Interpolate(v, s);
}

/// Trilinear sample of a cell-centred array at grid coordinates g, each coordinate clamped into
/// [0, n - 1.001].
__device__ __forceinline__ float GridSample(const float* a, const DomD& d, V3f g) {
  return StencilSample(a, StencilAt(d, g));
}

}  // namespace tn
