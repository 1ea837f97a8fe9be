// The hybrid fluid grid's per-cell kernels: scrolling, forcing toward the analytic wind, the
// smoke source and its buoyancy, vorticity confinement and the pressure projection. Each thread
// writes only its own cell; no kernel needs a block barrier.
#include "gpu/Cuda.h"
#include "vortex/V3f.h"
#include "vortex/VortexModel.h"
#include "sim/kernels/GridCell.h"
#include "sim/kernels/GridKernels.h"
#include "sim/kernels/HeightField.h"
#include "sim/kernels/Turbulence.h"

namespace tn {
namespace {

constexpr float kPickupStart = 0.35f;  // share of maxWind where the ground starts giving smoke
constexpr float kPickupRamp = 0.45f;   // ... and the share over which it reaches full rate
constexpr float kFunnelSmokeWidth = 1.2f;
constexpr float kCondensationRate = 0.5f;
constexpr float kCondensationDepth = 0.3f;  // share of the cloud base over which it ramps up
constexpr float kConfineLimit = 2.0f;       // cells per second^2

__device__ __forceinline__ float Clamp01(float v) {
  return fminf(fmaxf(v, 0.0f), 1.0f);
}

__device__ __forceinline__ float Smoothstep(float a) {
  return a * a * (3.0f - 2.0f * a);
}

}  // namespace

__global__ void kShift(const float* src, float* dst, DomD dom, int dx, int dy) {
  GridCell c;
  if (!ThreadCell(dom, &c)) return;
  const int si = c.i + dx, sj = c.j + dy;
  dst[c.at] =
      si >= 0 && si < dom.nx && sj >= 0 && sj < dom.ny ? src[GridElement(dom, si, sj, c.k)] : 0.0f;
}

__global__ void kForce(float* u, float* v, float* w, DomD dom, VortexParams vortex,
                       cudaTextureObject_t turbulence, float alpha, HFD field) {
  GridCell c;
  if (!ThreadCell(dom, &c)) return;
  const float x = CellCentre(dom.originX, c.i, dom.cell);
  const float y = CellCentre(dom.originY, c.j, dom.cell);
  const float z = CellCentre(dom.originZ, c.k, dom.cell);
  WindTerms terms;
  V3f target = VortexWindAt(vortex, x, y, z, &terms);
  target += TurbulenceAt(vortex, terms, turbulence);
  // Air inside the collider is held still.
  if (z < GroundHeight(field, x, y)) target = V3f{0.0f, 0.0f, 0.0f};
  u[c.at] += alpha * (target.x - u[c.at]);
  v[c.at] += alpha * (target.y - v[c.at]);
  w[c.at] += alpha * (target.z - w[c.at]);
}

__global__ void kSource(float* smoke, DomD dom, VortexParams vortex, float funnelWidth, float dt) {
  GridCell c;
  if (!ThreadCell(dom, &c)) return;
  const float x = CellCentre(dom.originX, c.i, dom.cell);
  const float y = CellCentre(dom.originY, c.j, dom.cell);
  const float z = CellCentre(dom.originZ, c.k, dom.cell);
  const float h = z - vortex.z;
  WindTerms terms;
  const V3f wind = VortexWindAt(vortex, x, y, z, &terms);
  float q = 0.0f;
  if (h < 2.0f * dom.cell) {
    const float speed = sqrtf(wind.x * wind.x + wind.y * wind.y);
    const float a = Clamp01((speed / fmaxf(vortex.maxWind, 1.0f) - kPickupStart) / kPickupRamp);
    q = Smoothstep(a);
  }
  if (terms.r < kFunnelSmokeWidth * funnelWidth * terms.coreR && h > 0.0f) {
    const float b = Clamp01(h / fmaxf(vortex.cloudBase, 1.0f) / kCondensationDepth);
    q += kCondensationRate * Smoothstep(b);
  }
  smoke[c.at] = fminf(smoke[c.at] + q * dt, kSmokeCap);
}

__global__ void kBuoy(float* w, const float* smoke, DomD dom, float buoyancy, float dt) {
  GridCell c;
  if (!ThreadCell(dom, &c)) return;
  w[c.at] += 2.0f * buoyancy * fminf(smoke[c.at], kSmokeCap) * dt;
}

__global__ void kCurl(const float* u, const float* v, const float* w, float* vortX, float* vortY,
                      float* vortZ, float* vortMag, DomD dom) {
  GridCell c;
  if (!ThreadCell(dom, &c)) return;
  const float ox = DiffY(w, c, dom) - DiffZ(v, c, dom);
  const float oy = DiffZ(u, c, dom) - DiffX(w, c, dom);
  const float oz = DiffX(v, c, dom) - DiffY(u, c, dom);
  vortX[c.at] = ox;
  vortY[c.at] = oy;
  vortZ[c.at] = oz;
  vortMag[c.at] = sqrtf(ox * ox + oy * oy + oz * oz);
}

__global__ void kConfine(float* u, float* v, float* w, const float* vortX, const float* vortY,
                         const float* vortZ, const float* vortMag, DomD dom, float epsilon,
                         float dt) {
  GridCell c;
  if (!ThreadCell(dom, &c)) return;
  V3f n{DiffX(vortMag, c, dom), DiffY(vortMag, c, dom), DiffZ(vortMag, c, dom)};
  n = n / (Length(n) + 1e-8f);
  const V3f omega{vortX[c.at], vortY[c.at], vortZ[c.at]};
  V3f f = epsilon * dom.cell * Cross(n, omega);
  const float limit = kConfineLimit * dom.cell;
  const float length = Length(f);
  if (length > limit) f = f * (limit / length);
  u[c.at] += f.x * dt;
  v[c.at] += f.y * dt;
  w[c.at] += f.z * dt;
}

__global__ void kDivergence(const float* u, const float* v, const float* w, float* divergence,
                            float* pressure, DomD dom) {
  GridCell c;
  if (!ThreadCell(dom, &c)) return;
  divergence[c.at] =
      -0.5f * dom.cell * ((u[c.xp] - u[c.xm]) + (v[c.yp] - v[c.ym]) + (w[c.zp] - w[c.zm]));
  pressure[c.at] = 0.0f;
}

// A pass reads only cells of the other colour, which no thread of this launch writes. Threads
// are laid out over the cells of one colour only: thread x of a row takes the x-th cell of that
// colour, so no thread idles on a cell of the other one.
__global__ void kRBGS(float* pressure, const float* divergence, DomD dom, int parity) {
  const int t = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  const int j = static_cast<int>(blockIdx.y * blockDim.y + threadIdx.y);
  const int k = static_cast<int>(blockIdx.z * blockDim.z + threadIdx.z);
  const int i = 2 * t + ((j + k + parity) & 1);
  if (i >= dom.nx || j >= dom.ny || k >= dom.nz) return;
  const long long at = GridElement(dom, i, j, k);
  const long long sy = dom.nx, sz = static_cast<long long>(dom.nx) * dom.ny;
  const float* p = pressure;
  const float sum = divergence[at] + p[i > 0 ? at - 1 : at] + p[i + 1 < dom.nx ? at + 1 : at] +
                    p[j > 0 ? at - sy : at] + p[j + 1 < dom.ny ? at + sy : at] +
                    p[k > 0 ? at - sz : at] + p[k + 1 < dom.nz ? at + sz : at];
  pressure[at] = p[at] + kOverRelaxation * (sum / 6.0f - p[at]);
}

// The speed limit by comparisons: fminf and fmaxf would turn a NaN into the limit, and a
// blown-up grid would pass for a fast one instead of failing its frame.
__device__ inline float ClampSpeed(float x) {
  return x < -kGridSpeedLimit ? -kGridSpeedLimit : (x > kGridSpeedLimit ? kGridSpeedLimit : x);
}

__global__ void kProject(float* u, float* v, float* w, const float* pressure, DomD dom) {
  GridCell c;
  if (!ThreadCell(dom, &c)) return;
  float nu = u[c.at] - DiffX(pressure, c, dom);
  float nv = v[c.at] - DiffY(pressure, c, dom);
  float nw = w[c.at] - DiffZ(pressure, c, dom);
  // The floor only lets air rise.
  if (c.k == 0) nw = fmaxf(nw, 0.0f);
  u[c.at] = ClampSpeed(nu);
  v[c.at] = ClampSpeed(nv);
  w[c.at] = ClampSpeed(nw);
}

void LaunchShift(const float* src, float* dst, const DomD& dom, int dx, int dy) {
  if (GridIsEmpty(dom)) return;
  TN_LAUNCH(kShift, GridBlocks(dom), GridBlockShape(), src, dst, dom, dx, dy);
}

void LaunchForce(float* u, float* v, float* w, const DomD& dom, const VortexParams& vortex,
                 cudaTextureObject_t turbulence, float alpha, const HFD& field) {
  if (GridIsEmpty(dom)) return;
  TN_LAUNCH(kForce, GridBlocks(dom), GridBlockShape(), u, v, w, dom, vortex, turbulence, alpha,
            field);
}

void LaunchSource(float* smoke, const DomD& dom, const VortexParams& vortex, float funnelWidth,
                  float dt) {
  if (GridIsEmpty(dom)) return;
  TN_LAUNCH(kSource, GridBlocks(dom), GridBlockShape(), smoke, dom, vortex, funnelWidth, dt);
}

void LaunchBuoy(float* w, const float* smoke, const DomD& dom, float buoyancy, float dt) {
  if (GridIsEmpty(dom)) return;
  TN_LAUNCH(kBuoy, GridBlocks(dom), GridBlockShape(), w, smoke, dom, buoyancy, dt);
}

void LaunchCurl(const float* u, const float* v, const float* w, float* vortX, float* vortY,
                float* vortZ, float* vortMag, const DomD& dom) {
  if (GridIsEmpty(dom)) return;
  TN_LAUNCH(kCurl, GridBlocks(dom), GridBlockShape(), u, v, w, vortX, vortY, vortZ, vortMag, dom);
}

void LaunchConfine(float* u, float* v, float* w, const float* vortX, const float* vortY,
                   const float* vortZ, const float* vortMag, const DomD& dom, float epsilon,
                   float dt) {
  if (GridIsEmpty(dom)) return;
  TN_LAUNCH(kConfine, GridBlocks(dom), GridBlockShape(), u, v, w, vortX, vortY, vortZ, vortMag, dom,
            epsilon, dt);
}

void LaunchDivergence(const float* u, const float* v, const float* w, float* divergence,
                      float* pressure, const DomD& dom) {
  if (GridIsEmpty(dom)) return;
  TN_LAUNCH(kDivergence, GridBlocks(dom), GridBlockShape(), u, v, w, divergence, pressure, dom);
}

void LaunchRBGS(float* pressure, const float* divergence, const DomD& dom, int parity) {
  if (GridIsEmpty(dom) || (parity != 0 && parity != 1)) return;
  // Half the rows' cells, rounded up: a row holds (nx + 1) / 2 cells of one colour at most.
  DomD colour = dom;
  colour.nx = (dom.nx + 1) / 2;
  TN_LAUNCH(kRBGS, GridBlocks(colour), GridBlockShape(), pressure, divergence, dom, parity);
}

void LaunchProject(float* u, float* v, float* w, const float* pressure, const DomD& dom) {
  if (GridIsEmpty(dom)) return;
  TN_LAUNCH(kProject, GridBlocks(dom), GridBlockShape(), u, v, w, pressure, dom);
}

}  // namespace tn

TN_KERNEL_MODULE(sim, TN_KERNEL(tn::kShift), TN_KERNEL(tn::kForce), TN_KERNEL(tn::kSource),
                 TN_KERNEL(tn::kBuoy), TN_KERNEL(tn::kCurl), TN_KERNEL(tn::kConfine),
                 TN_KERNEL(tn::kDivergence), TN_KERNEL(tn::kRBGS), TN_KERNEL(tn::kProject));
