/*
 * Keeps a block of fluid cells around the moving funnel and advances it on the device.
 * TnEnsureGrid comes first in a frame, since it makes the arrays and fixes their place; TnGridStep
 * then advances them by one substep, and TnCheckGrid reads the velocities back to catch a runaway.
 * The state they share is the context's fluid record. Scrolling and advection exchange array
 * handles, so a field must be looked up by its index again after either.
 */
#include "sim/kernels/GridHooks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "sim/kernels/GridKernels.h"
#include "sim/kernels/GridPlan.h"
#include "sim/kernels/SimContext.h"

namespace {

void SetText(std::string* out, const char* text) {
  if (out != nullptr) *out = text;
}

size_t CellCount(const tn::DomD& d) {
  return static_cast<size_t>(d.nx) * static_cast<size_t>(d.ny) * static_cast<size_t>(d.nz);
}

// Thirteen zeroed arrays in the documented order; on failure the caller frees what was made.
bool AllocateGrid(tn::GridState& g, const tn::GridPlan& plan, std::string* error) {
  tn::DomD d{};
  d.nx = plan.nx;
  d.ny = plan.nx;
  d.nz = plan.nz;
  d.cell = plan.cell;
  d.invCell = 1.0f / plan.cell;
  const size_t bytes = CellCount(d) * sizeof(float);
  for (float*& array : g.arrays) {
    void* p = nullptr;
    if (!TnCudaOk(cudaMalloc(&p, bytes), "grid", error)) return false;
    array = static_cast<float*>(p);
    if (!TnCudaOk(cudaMemset(p, 0, bytes), "grid", error)) return false;
  }
  // The domain and the flag are set only once all arrays exist. With no valid origin the first
  // placement does not scroll.
  g.dom = d;
  g.allocated = true;
  g.originValid = false;
  return true;
}

// The four live fields follow the lattice; the scratch array takes each scrolled copy and the
// handles are exchanged, so nothing is copied back.
void Scroll(tn::GridState& g, int64_t dx, int64_t dy) {
  // A jump of a whole grid or more leaves nothing; larger steps shift the same way.
  const int64_t n = g.dom.nx;
  const int sx = static_cast<int>(std::clamp<int64_t>(dx, -n, n));
  const int sy = static_cast<int>(std::clamp<int64_t>(dy, -n, n));
  // With sx = 3 cell i takes the value of cell i + 3, which keeps the air at its place in the
  // world. The scratch slot is left with the unshifted field, which the next pass overwrites.
  for (int field : {tn::kGridU, tn::kGridV, tn::kGridW, tn::kGridSmoke}) {
    tn::LaunchShift(g.arrays[field], g.arrays[tn::kGridScratch0], g.dom, sx, sy);
    std::swap(g.arrays[field], g.arrays[tn::kGridScratch0]);
  }
}

}  // namespace

bool TnEnsureGrid(TnSimContext* c, const tn::VortexParams& vortex, const TnGridSettings& grid,
                  std::string* error) {
  if (c == nullptr) {
    SetText(error, "no simulation");
    return false;
  }
  tn::GridState& g = c->fluid;
  tn::GridPlan plan;
  if (!tn::PlanGridSize(vortex, grid, &plan)) {
    SetText(error, "grid: the vortex and the grid settings give no usable cell size");
    return false;
  }
  // The old arrays go before the new ones are made, so the device never has to hold both. This
  // also leaves every handle null, which lets the second TnFreeGrid clean up a half-made set.
  if (tn::GridNeedsAllocation(g.dom, g.allocated, plan)) {
    TnFreeGrid(c);
    if (!AllocateGrid(g, plan, error)) {
      TnFreeGrid(c);
      return false;
    }
  }
  // The grid keeps the cell it was allocated with, so that its lattice and its data agree.
  if (!tn::PlanGridPlace(vortex, g.dom.cell, &plan)) {
    SetText(error, "grid: the funnel lies too far from the world origin for the grid to follow");
    return false;
  }
  // A corner moving from lattice cell 12 to 15 scrolls by 3.
  if (g.originValid && (plan.ox != g.ox || plan.oy != g.oy))
    Scroll(g, int64_t{plan.ox} - g.ox, int64_t{plan.oy} - g.oy);
  g.ox = plan.ox;
  g.oy = plan.oy;
  g.originValid = true;
  // The origin comes from the integer corner, so it moves by whole cells as the data do: -20 at
  // 2.5 m is -50 m. The height follows the vortex directly, with no scroll.
  g.dom.originX = static_cast<float>(plan.ox) * g.dom.cell;
  g.dom.originY = static_cast<float>(plan.oy) * g.dom.cell;
  g.dom.originZ = vortex.z;
  c->stats.gridCells = static_cast<int32_t>(CellCount(g.dom));
  return true;
}

void TnGridStep(TnSimContext* c, const tn::VortexParams& vortex, const TnGridSettings& grid,
                float dt) {
  if (c == nullptr || !c->fluid.allocated) return;
  tn::GridState& g = c->fluid;
  const tn::DomD& d = g.dom;
  float** a = g.arrays;
  float* u = a[tn::kGridU];
  float* v = a[tn::kGridV];
  float* w = a[tn::kGridW];

  // The exponential makes the pull independent of the substep length: forcing 2 over 0.1 s gives 1
  // - e^-0.2 = 0.18, the same as two steps of 0.05 s together.
  tn::LaunchForce(u, v, w, d, vortex, c->turbulence, 1.0f - std::exp(-grid.forcing * dt), c->field);
  tn::LaunchSource(a[tn::kGridSmoke], d, vortex, c->particles.funnelWidth, dt);
  if (grid.buoyancy > 0.0f) tn::LaunchBuoy(w, a[tn::kGridSmoke], d, grid.buoyancy, dt);
  if (grid.vorticity > 0.0f) {
    tn::LaunchCurl(u, v, w, a[tn::kGridVortX], a[tn::kGridVortY], a[tn::kGridVortZ],
                   a[tn::kGridVortMag], d);
    tn::LaunchConfine(u, v, w, a[tn::kGridVortX], a[tn::kGridVortY], a[tn::kGridVortZ],
                      a[tn::kGridVortMag], d, grid.vorticity, dt);
  }
  // Comes after the forces, since the projection can only remove the divergence measured here.
  tn::LaunchDivergence(u, v, w, a[tn::kGridDivergence], a[tn::kGridPressure], d);
  // A fixed number of passes from zero pressure, not a convergence test.
  for (int i = 0; i < grid.pressureIters; ++i) {
    // A cell's neighbours inside the grid have the other parity, so one colour can be updated in
    // parallel and the second pass reads the first one's new values.
    tn::LaunchRBGS(a[tn::kGridPressure], a[tn::kGridDivergence], d, 0);
    tn::LaunchRBGS(a[tn::kGridPressure], a[tn::kGridDivergence], d, 1);
  }
  tn::LaunchProject(u, v, w, a[tn::kGridPressure], d);

  // Each advection reads the same projected velocity, so the results go to spare arrays and the
  // handles change only after the last launch. The divergence array is no longer needed by now and
  // takes the smoke.
  tn::LaunchAdvect(u, a[tn::kGridScratch0], u, v, w, d, dt, 1.0f);
  tn::LaunchAdvect(v, a[tn::kGridScratch1], u, v, w, d, dt, 1.0f);
  tn::LaunchAdvect(w, a[tn::kGridScratch2], u, v, w, d, dt, 1.0f);
  tn::LaunchAdvect(a[tn::kGridSmoke], a[tn::kGridDivergence], u, v, w, d, dt,
                   std::exp(-grid.dissipation * dt));
  std::swap(a[tn::kGridU], a[tn::kGridScratch0]);
  std::swap(a[tn::kGridV], a[tn::kGridScratch1]);
  std::swap(a[tn::kGridW], a[tn::kGridScratch2]);
  std::swap(a[tn::kGridSmoke], a[tn::kGridDivergence]);
}

bool TnCheckGrid(TnSimContext* c, std::string* error) {
  if (c == nullptr || !c->fluid.allocated) return true;
  const tn::GridState& g = c->fluid;
  const size_t cells = CellCount(g.dom);
  std::vector<float> field(cells);
  const char* names[3] = {"u", "v", "w"};
  const int fields[3] = {tn::kGridU, tn::kGridV, tn::kGridW};
  for (int f = 0; f < 3; ++f) {
    if (!TnCudaOk(cudaMemcpy(field.data(), g.arrays[fields[f]], cells * sizeof(float),
                             cudaMemcpyDeviceToHost),
                  "grid", error))
      return false;
    for (size_t i = 0; i < cells; ++i) {
      // NaN fails the finite test; a component of exactly 160 m/s still passes.
      if (std::isfinite(field[i]) && std::fabs(field[i]) <= tn::kGridSpeedLimit) continue;
      // The index is unpacked x first: in a grid of 64 x 64 columns, element 8389 is cell (5, 3,
      // 2).
      const size_t nx = size_t(g.dom.nx), ny = size_t(g.dom.ny);
      if (error != nullptr) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "grid: the velocity %s is %g at cell (%zu, %zu, %zu); the fluid ran away "
                      "(lower buoyancy or raise forcing) and the frame is not kept",
                      names[f], static_cast<double>(field[i]), i % nx, (i / nx) % ny,
                      i / (nx * ny));
        *error = text;
      }
      TnClearGrid(c);
      return false;
    }
  }
  return true;
}

void TnFreeGrid(TnSimContext* c) {
  if (c == nullptr) return;
  tn::GridState& g = c->fluid;
  for (float*& array : g.arrays) {
    if (array != nullptr) cudaFree(array);
    array = nullptr;
  }
  g.allocated = false;
  g.originValid = false;
  c->stats.gridCells = 0;
}

void TnClearGrid(TnSimContext* c) {
  if (c == nullptr) return;
  tn::GridState& g = c->fluid;
  // Without a valid origin the next TnEnsureGrid places the grid without scrolling it, however far
  // the funnel has jumped.
  g.originValid = false;
  if (!g.allocated) return;
  const size_t bytes = CellCount(g.dom) * sizeof(float);
  for (float* array : g.arrays) {
    if (cudaMemset(array, 0, bytes) != cudaSuccess) {
      // Stale fields would make the restart differ: the next frame allocates a fresh grid.
      (void)cudaGetLastError();
      TnFreeGrid(c);
      return;
    }
  }
}
