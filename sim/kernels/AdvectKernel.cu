// Advection of one grid field by the grid velocity: a MacCormack step (back-trace, forward-trace,
// half the round-trip error added back) whose result is clamped into the range of the eight
// source cells around the back-traced point, so that the second-order correction cannot create
// new extremes.
#include "gpu/Cuda.h"
#include "sim/V3f.h"
#include "sim/kernels/DeviceWind.h"
#include "sim/kernels/GridCell.h"
#include "sim/kernels/GridKernels.h"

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
  const float a = GridSample(src, dom, back);
  const V3f forth =
      back + V3f{GridSample(u, dom, back), GridSample(v, dom, back), GridSample(w, dom, back)} * s;
  const float b = GridSample(src, dom, forth);
  float value = a + 0.5f * (src[c.at] - b);

  const int x0 = ClampedFloor(back.x, dom.nx), y0 = ClampedFloor(back.y, dom.ny),
            z0 = ClampedFloor(back.z, dom.nz);
  const int x1 = x0 + 1 < dom.nx ? x0 + 1 : dom.nx - 1;
  const int y1 = y0 + 1 < dom.ny ? y0 + 1 : dom.ny - 1;
  const int z1 = z0 + 1 < dom.nz ? z0 + 1 : dom.nz - 1;
  float lo = 1e30f, hi = -1e30f;
  const int xs[2] = {x0, x1}, ys[2] = {y0, y1}, zs[2] = {z0, z1};
  for (int cz = 0; cz < 2; ++cz) {
    for (int cy = 0; cy < 2; ++cy) {
      for (int cx = 0; cx < 2; ++cx) {
        const float f = src[GridElement(dom, xs[cx], ys[cy], zs[cz])];
        lo = fminf(lo, f);
        hi = fmaxf(hi, f);
      }
    }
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
