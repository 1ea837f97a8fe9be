/*
 * Works out the fluid grid's size, its place and the need for new arrays, with no device calls.
 * PlanGridSize must fill the plan before PlanGridPlace, which reads nx from it to centre the grid.
 * GridNeedsAllocation then compares a plan with the arrays in use.
 */
#include "sim/kernels/GridPlan.h"

#include <algorithm>
#include <cmath>

#include "vortex/VortexModel.h"

namespace tn {

namespace {

// Lattice positions stay far inside int32, so that a corner plus the grid and a scroll
// difference never overflow.
constexpr double kLatticeReach = 1 << 30;

}  // namespace

float GridExtent(const VortexParams& p, const TnGridSettings& grid) {
  if (grid.domainSize > 0.0f) return grid.domainSize;
  const float lean = std::sqrt(p.leanX * p.leanX + p.leanY * p.leanY);
  return std::max(8.0f * p.coreRadius, 6.0f * p.coreRadius * (p.flare + 1.0f)) + 2.0f * lean;
}

// With a core radius of 10, flare 1, no lean and no domainSize the edge is max(80, 120) = 120 m.
// Resolution 48 gives cells of 2.5 m, and a cloud base of 400 gives 500 / 2.5 = 200 layers.
bool PlanGridSize(const VortexParams& p, const TnGridSettings& grid, GridPlan* out) {
  const int32_t n = std::clamp(grid.resolution, kGridMinResolution, kGridMaxResolution);
  const float cell = GridExtent(p, grid) / static_cast<float>(n);
  if (!(cell > 0.0f) || !std::isfinite(cell)) return false;
  // Infinity clamps to 512 layers below, but NaN would reach the integer conversion, which is
  // undefined for it.
  const double layers = std::ceil(static_cast<double>(1.25f * p.cloudBase / cell));
  if (std::isnan(layers)) return false;
  out->nx = n;
  out->nz =
      static_cast<int32_t>(std::clamp(layers, double{kGridMinLayers}, double{kGridMaxLayers}));
  out->cell = cell;
  return true;
}

bool PlanGridPlace(const VortexParams& p, float cell, GridPlan* out) {
  float cx = 0.0f, cy = 0.0f;
  FunnelAxis(p, 0.0f, &cx, &cy);
  // Rounding down, not toward zero, keeps the steps even across the origin: -0.4 goes to -1, not
  // 0.
  const double fx = std::floor(static_cast<double>((cx + 0.5f * p.leanX) / cell));
  const double fy = std::floor(static_cast<double>((cy + 0.5f * p.leanY) / cell));
  // Written so that NaN falls outside.
  if (!(std::fabs(fx) < kLatticeReach && std::fabs(fy) < kLatticeReach)) return false;
  out->ox = static_cast<int32_t>(fx) - out->nx / 2;
  out->oy = static_cast<int32_t>(fy) - out->nx / 2;
  return true;
}

// The cell is compared with the allocated one, so slow drift adds up until it passes the
// tolerance, 0.00025 m for a cell of 2.5 m.
bool GridNeedsAllocation(const DomD& current, bool allocated, const GridPlan& plan) {
  return !allocated || current.nx != plan.nx || current.nz != plan.nz ||
         std::fabs(current.cell - plan.cell) > kGridCellTolerance * plan.cell;
}

}  // namespace tn
