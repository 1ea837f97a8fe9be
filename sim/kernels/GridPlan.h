#pragma once
// The host's arithmetic of the hybrid fluid grid: its size for a frame's vortex, its place on the
// world lattice, and when a new size needs new arrays. Kept apart from the launches so that each
// rule can be checked on its own.
#include <cstdint>

#include "plugin/SettingsRecords.h"
#include "vortex/VortexParams.h"
#include "sim/kernels/KernelRecords.h"

namespace tn {

constexpr int32_t kGridMinResolution = 16;
constexpr int32_t kGridMaxResolution = 384;
constexpr int32_t kGridMinLayers = 8;
constexpr int32_t kGridMaxLayers = 512;
/// Relative change of the cell size that the arrays absorb without re-allocation.
constexpr float kGridCellTolerance = 1e-4f;

/// Size and lattice position of the grid for one frame.
struct GridPlan {
  int32_t nx = 0;     // cells along x, and along y
  int32_t nz = 0;     // layers
  float cell = 0.0f;  // edge of a cell, m
  int32_t ox = 0;     // lattice cell of the minimum corner: the corner lies at (ox, oy) * cell
  int32_t oy = 0;
};

/// Edge (m) of the grid's square: the settings' domainSize when it is positive, otherwise a
/// square around the flared, leaning funnel.
float GridExtent(const VortexParams& vortex, const TnGridSettings& grid);

/// The grid's size for the frame's vortex (nx, nz, cell). False when the vortex or the settings
/// give no finite, positive cell.
bool PlanGridSize(const VortexParams& vortex, const TnGridSettings& grid, GridPlan* out);

/// The lattice corner (ox, oy) of a grid of out->nx cells of `cell` metres, centred half way
/// along the funnel's lean. False when the funnel lies beyond the lattice's int32 reach.
bool PlanGridPlace(const VortexParams& vortex, float cell, GridPlan* out);

/// True when arrays of the domain `current` cannot hold the planned size.
bool GridNeedsAllocation(const DomD& current, bool allocated, const GridPlan& plan);

}  // namespace tn
