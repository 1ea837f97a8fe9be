#pragma once
// Launchers of the hybrid fluid grid's kernels (GridKernels.cu, AdvectKernel.cu). One thread per
// cell in blocks of 8 x 8 x 4; each launches on the default stream and returns at once, errors
// going to the runtime's last error or the next synchronisation. Arrays are device arrays of
// nx * ny * nz floats, x fastest; a launcher of an empty domain launches nothing.
#include <cstdint>

#include "gpu/Cuda.h"
#include "vortex/VortexParams.h"
#include "sim/kernels/KernelRecords.h"

namespace tn {

/// Relaxation factor of the red-black pressure passes.
constexpr float kOverRelaxation = 1.7f;
/// Grid velocities are bounded to this (m/s) after the projection.
constexpr float kGridSpeedLimit = 160.0f;
/// Smoke never exceeds this, and buoyancy counts no more.
constexpr float kSmokeCap = 4.0f;

/// dst(i, j, k) = src(i + dx, j + dy, k) inside the grid, 0 for cells that enter.
void LaunchShift(const float* src, float* dst, const DomD& dom, int dx, int dy);
/// Relaxes the velocity toward the analytic wind with its turbulence by alpha (0..1); zero wind
/// below the collider.
void LaunchForce(float* u, float* v, float* w, const DomD& dom, const VortexParams& vortex,
                 cudaTextureObject_t turbulence, float alpha, const HFD& field);
/// Adds smoke where the wind lifts dust near the ground and inside the funnel; capped at 4.
void LaunchSource(float* smoke, const DomD& dom, const VortexParams& vortex, float funnelWidth,
                  float dt);
/// Lifts the air by 2 * buoyancy * smoke (m/s^2).
void LaunchBuoy(float* w, const float* smoke, const DomD& dom, float buoyancy, float dt);
/// Vorticity (1/s) and its magnitude by central differences.
void LaunchCurl(const float* u, const float* v, const float* w, float* vortX, float* vortY,
                float* vortZ, float* vortMag, const DomD& dom);
/// Vorticity confinement of strength epsilon, the force bounded to 2 cells per second^2.
void LaunchConfine(float* u, float* v, float* w, const float* vortX, const float* vortY,
                   const float* vortZ, const float* vortMag, const DomD& dom, float epsilon,
                   float dt);
/// The pressure equation's right-hand side, -cell^2 * div(u), and pressure 0 everywhere.
void LaunchDivergence(const float* u, const float* v, const float* w, float* divergence,
                      float* pressure, const DomD& dom);
/// One over-relaxed Gauss-Seidel pass over the cells with (i + j + k) % 2 == parity.
void LaunchRBGS(float* pressure, const float* divergence, const DomD& dom, int parity);
/// Subtracts the pressure gradient, keeps the floor from sucking air in, bounds the speeds.
void LaunchProject(float* u, float* v, float* w, const float* pressure, const DomD& dom);
/// MacCormack advection of src by the velocity over dt, limited to the back-traced cell's range,
/// times keep.
void LaunchAdvect(const float* src, float* dst, const float* u, const float* v, const float* w,
                  const DomD& dom, float dt, float keep);

/// Blocks of 8 x 8 x 4 covering the domain.
inline dim3 GridBlocks(const DomD& dom) {
  return dim3(static_cast<unsigned int>((dom.nx + 7) / 8),
              static_cast<unsigned int>((dom.ny + 7) / 8),
              static_cast<unsigned int>((dom.nz + 3) / 4));
}
inline dim3 GridBlockShape() {
  return dim3(8, 8, 4);
}
inline bool GridIsEmpty(const DomD& dom) {
  return dom.nx <= 0 || dom.ny <= 0 || dom.nz <= 0;
}

}  // namespace tn
