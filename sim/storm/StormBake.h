#pragma once
// The storm cloud as a density grid for the volume exports and the render bridge. The field is
// evaluated once per key on a grid in the storm's own unrotated frame and kept process-wide;
// every call only resamples it, turned by the swirl at the vortex time and centred over the
// funnel top, into the caller's grid. It lines up with the cloud points (same height offset,
// same swirl).

#include <cstdint>
#include <vector>

#include "plugin/SettingsRecords.h"
#include "vortex/VortexParams.h"
#include "sim/storm/StormCloud.h"

/// Largest grid the bake makes (cells of the cached grid, and of the output): 64 M floats,
/// 256 MB each. Taller storms lose their top layers rather than exhaust memory.
constexpr int64_t kStormBakeMaxCells = int64_t(1) << 26;
/// Largest number of columns along x and y; 4 layers of it still fit the cell bound.
constexpr int kStormBakeMaxResolution = 4096;

/// Where and how finely a bake samples: the grid of BakeStormDensity without its values.
struct TnStormBakeLayout {
  int32_t n = 0;                                         // columns along x and along y
  int32_t nz = 0;                                        // layers
  float originX = 0.0f, originY = 0.0f, originZ = 0.0f;  // corner of cell (0, 0, 0), world m
  float cell = 0.0f;                                     // cube edge, m
  float zmax = 0.0f;   // top of the vertical range (the layers may stop below it)
  bool valid = false;  // false for a storm without a positive finite radius
};

/// The layout of a bake at the requested resolution: n = resolution within [8, 4096],
/// cell = 2 radius / n, at least 4 layers and at most kStormBakeMaxCells / n² of them, the
/// vertical range of the cloud's box lowered by the cache's height offset, centred over the
/// funnel top.
TnStormBakeLayout StormBakeLayout(const tn::VortexParams& vortex, const TnStormSettings& storm,
                                  const TnCloudCache& cache, int resolution);

/// Bakes the storm density into out: nx ny nz floats, x fastest (cell (i, j, k) at
/// i + nx (j + ny k)), cubic cells of edge cell, cell (i, j, k) centred at
/// origin + (i + 0.5, j + 0.5, k + 0.5) cell, world metres. resolution is the number of
/// columns along x and y (8 to 4096). The cache must be up to date (BuildStormCloud): its key
/// and height offset are read. Forks `workers` threads (0: one per hardware thread); the result
/// does not depend on the count. Bakes are serialised process-wide. A storm without a positive
/// radius gives an empty grid (all counts 0).
void BakeStormDensity(const tn::VortexParams& vortex, const TnStormSettings& storm,
                      const TnCloudCache& cache, int resolution, std::vector<float>& out, int& nx,
                      int& ny, int& nz, float& originX, float& originY, float& originZ, float& cell,
                      int workers = 0);

/// How many times the process-wide grid has been evaluated (a test and statistics hook).
uint64_t StormBakeFills();
