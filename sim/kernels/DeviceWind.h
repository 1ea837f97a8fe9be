#pragma once
// The wind as the device sees it: the smooth vortex wind, its turbulence and, in the hybrid
// mode, the fluid grid blended in away from the grid's sides and top.
#include "gpu/Cuda.h"
#include "plugin/VortexParams.h"
#include "sim/V3f.h"
#include "sim/VortexModel.h"
#include "sim/kernels/KernelRecords.h"
#include "sim/kernels/Turbulence.h"

namespace tn {

/// Trilinear sample of a cell-centred grid array at grid coordinates g (cell units, centres at
/// integers), each coordinate clamped into [0, n - 1.001].
__device__ __forceinline__ float GridSample(const float* a, const DomD& d, V3f g) {
  const float gx = fminf(fmaxf(g.x, 0.0f), static_cast<float>(d.nx) - 1.001f);
  const float gy = fminf(fmaxf(g.y, 0.0f), static_cast<float>(d.ny) - 1.001f);
  const float gz = fminf(fmaxf(g.z, 0.0f), static_cast<float>(d.nz) - 1.001f);
  const int x0 = static_cast<int>(gx), y0 = static_cast<int>(gy), z0 = static_cast<int>(gz);
  const int x1 = x0 + 1 < d.nx ? x0 + 1 : d.nx - 1;
  const int y1 = y0 + 1 < d.ny ? y0 + 1 : d.ny - 1;
  const int z1 = z0 + 1 < d.nz ? z0 + 1 : d.nz - 1;
  const float fx = gx - static_cast<float>(x0), fy = gy - static_cast<float>(y0),
              fz = gz - static_cast<float>(z0);
  const long long nx = d.nx, nxy = static_cast<long long>(d.nx) * d.ny;
  const auto at = [&](int x, int y, int z) { return a[x + nx * y + nxy * z]; };
  const float c00 = at(x0, y0, z0) + (at(x1, y0, z0) - at(x0, y0, z0)) * fx;
  const float c10 = at(x0, y1, z0) + (at(x1, y1, z0) - at(x0, y1, z0)) * fx;
  const float c01 = at(x0, y0, z1) + (at(x1, y0, z1) - at(x0, y0, z1)) * fx;
  const float c11 = at(x0, y1, z1) + (at(x1, y1, z1) - at(x0, y1, z1)) * fx;
  const float c0 = c00 + (c10 - c00) * fy;
  const float c1 = c01 + (c11 - c01) * fy;
  return c0 + (c1 - c0) * fz;
}

/// The grid velocity blended into `wind` at a point, fading over the outer 4 cells of the four
/// sides and the top (not toward the ground); outside the grid the wind is unchanged.
__device__ __forceinline__ V3f BlendGrid(V3f wind, V3f at, const GridRef& grid) {
  const DomD& d = grid.dom;
  const V3f g{(at.x - d.originX) * d.invCell - 0.5f, (at.y - d.originY) * d.invCell - 0.5f,
              (at.z - d.originZ) * d.invCell - 0.5f};
  const float mx = static_cast<float>(d.nx - 1), my = static_cast<float>(d.ny - 1),
              mz = static_cast<float>(d.nz - 1);
  // Written so that NaN coordinates fall outside.
  if (!(g.x >= 0.0f && g.y >= 0.0f && g.z >= 0.0f && g.x <= mx && g.y <= my && g.z <= mz))
    return wind;
  const float edge = fminf(fminf(fminf(g.x, mx - g.x), fminf(g.y, my - g.y)), mz - g.z);
  const float fade = fminf(fmaxf(0.25f * edge, 0.0f), 1.0f);
  const float a = (1.0f - grid.analyticShare) * fade;
  const V3f cell{GridSample(grid.u, d, g), GridSample(grid.v, d, g), GridSample(grid.w, d, g)};
  return wind + (cell - wind) * a;
}

/// Device wind (m/s) at a point: WindAt plus TurbulenceAt, then the grid blend when it is on.
__device__ __forceinline__ V3f DeviceWindAt(const VortexParams& p, V3f at,
                                            cudaTextureObject_t turbulence, const GridRef& grid) {
  WindTerms terms;
  V3f wind = VortexWindAt(p, at.x, at.y, at.z, &terms);
  wind += TurbulenceAt(p, terms, turbulence);
  if (grid.on == 1) wind = BlendGrid(wind, at, grid);
  return wind;
}

}  // namespace tn
