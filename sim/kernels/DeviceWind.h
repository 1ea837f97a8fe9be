#pragma once
// The wind as the device sees it: the smooth vortex wind, its turbulence and, in the hybrid
// mode, the fluid grid blended in away from the grid's sides and top.
#include "gpu/Cuda.h"
#include "vortex/VortexParams.h"
#include "vortex/V3f.h"
#include "vortex/VortexModel.h"
#include "sim/kernels/GridSample.h"
#include "sim/kernels/KernelRecords.h"
#include "sim/kernels/Turbulence.h"

namespace tn {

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
  const GridStencil s = StencilAt(d, g);
  const V3f cell{StencilSample(grid.u, s), StencilSample(grid.v, s), StencilSample(grid.w, s)};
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
