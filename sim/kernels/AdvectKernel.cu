// Advection of one grid field by the grid velocity: a MacCormack step (back-trace, forward-trace,
// half the round-trip error added back) whose result is clamped into the range of the eight
// source cells around the back-traced point, so that the second-order correction cannot create
// new extremes.
#include "gpu/Cuda.h"
#include "vortex/V3f.h"
#include "sim/kernels/GridCell.h"
#include "sim/kernels/GridKernels.h"
#include "sim/kernels/GridSample.h"

namespace tn {
namespace {

// Index of a floored coordinate clamped into [0, n - 1]; NaN gives 0.
__device__ __forceinline__ int ClampedFloor(float g, int n) {
  return static_cast<int>(fminf(fmaxf(floorf(g), 0.0f), static_cast<float>(n - 1)));
}

}  // namespace

__global__ void kAdvect(const float* src, float* dst, const float* u, const float* v,
                        const float* w, DomD dom, float dt, float keep) {
  GridCell c;
  if (!ThreadCell(dom, &c)) return;
  const float s = dt * dom.invCell;  // m/s to cells per step
  const V3f here{static_cast<float>(c.i), static_cast<float>(c.j), static_cast<float>(c.k)};
  const V3f back = here - V3f{u[c.at], v[c.at], w[c.at]} * s;
  const GridStencil at = StencilAt(dom, back);
  float corners[8];
  const float a = StencilSample(src, at, corners);
  const V3f forth =
      back + V3f{StencilSample(u, at), StencilSample(v, at), StencilSample(w, at)} * s;
  const float b = GridSample(src, dom, forth);
  float value = a + 0.5f * (src[c.at] - b);

  // The limiter's cells surround floor(back); inside the sampled range they are the sample's.
  const int x0 = ClampedFloor(back.x, dom.nx), y0 = ClampedFloor(back.y, dom.ny),
            z0 = ClampedFloor(back.z, dom.nz);
  if (x0 != at.x0 || y0 != at.y0 || z0 != at.z0) {
    const int x1 = x0 + 1 < dom.nx ? x0 + 1 : dom.nx - 1;
    const int y1 = y0 + 1 < dom.ny ? y0 + 1 : dom.ny - 1;
    const int z1 = z0 + 1 < dom.nz ? z0 + 1 : dom.nz - 1;
    const int xs[2] = {x0, x1}, ys[2] = {y0, y1}, zs[2] = {z0, z1};
    for (int n = 0; n < 8; ++n)
      corners[n] = src[GridElement(dom, xs[n & 1], ys[(n >> 1) & 1], zs[n >> 2])];
  }
  float lo = 1e30f, hi = -1e30f;
  for (float f : corners) {
    lo = fminf(lo, f);
    hi = fmaxf(hi, f);
  }
  value = fminf(fmaxf(value, lo), hi);
  dst[c.at] = value * keep;
}

void LaunchAdvect(const float* src, float* dst, const float* u, const float* v, const float* w,
                  const DomD& dom, float dt, float keep) {
  if (GridIsEmpty(dom)) return;
  TN_LAUNCH(kAdvect, GridBlocks(dom), GridBlockShape(), src, dst, u, v, w, dom, dt, keep);
}

}  // namespace tn

TN_KERNEL_MODULE(sim, TN_KERNEL(tn::kAdvect));
