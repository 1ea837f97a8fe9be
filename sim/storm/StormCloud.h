#pragma once
// The storm cloud as lit points: the density field sampled through an importance grid,
// self-shadowed and lit once per settings key, and kept in the tornado object's cloud cache.
// Shading for a time (swirl, placement, flashes, tone map) is in StormShade.h.

#include <cstdint>
#include <vector>

#include "plugin/SettingsRecords.h"
#include "vortex/VortexParams.h"
#include "vortex/V3f.h"
#include "sim/storm/StormModel.h"

/// The built storm cloud of one tornado object. Not locked: one thread builds or reads it at a
/// time. Points are in the storm frame: x, y from the storm centre, z world metres lowered by
/// heightOffset.
struct TnCloudCache {
  std::vector<float> xyz;     // 3 per point
  std::vector<float> rgb;     // 3 per point, linear and not clamped
  uint64_t key = 0;           // StormSettingsHash of the build
  double buildTime = 0.0;     // milliseconds of the last build
  float heightOffset = 0.0f;  // metres the points were lowered by
  bool built = false;         // a build for key completed (it may have found no points)

  size_t PointCount() const { return xyz.size() / 3; }
  /// Back to the state of a new object: nothing built.
  void Reset();
};

/// One sampled point (32 bytes).
struct TnStormSample {
  float x, y, z;
  float radius;
  float density;
  float transmittance;
  float heightShade;
  int32_t index;  // sample index (bit pattern of the unsigned index)
};
static_assert(sizeof(TnStormSample) == 32);

/// The sampler's importance grid over the cloud's box (x fastest).
struct TnStormImportance {
  int32_t nx = 1, ny = 1, nz = 1;  // each 1 to 96
  float cellX = 0.0f, cellY = 0.0f, cellZ = 0.0f;
  float minX = 0.0f, minY = 0.0f, minZ = 0.0f;
  float maxX = 0.0f, maxY = 0.0f, maxZ = 0.0f;
  std::vector<float> weights;  // nx ny nz
  std::vector<float> prefix;   // one more than weights; prefix[0] = 0
  float total = 0.0f;
  float densitySum = 0.0f;  // sum of the cell-centre densities
};

/// 64-bit FNV-style key of what the cloud's points depend on: the vortex base height and cloud
/// base and the storm cloud settings. The node's x and y are not in it.
uint64_t StormSettingsHash(const tn::VortexParams& vortex, const TnStormSettings& storm);

/// The importance grid of the model over the box [lo, hi], its cells about 0.45 tower radius,
/// evaluated on `workers` threads (0: one per hardware thread).
TnStormImportance BuildStormImportance(const TnStormModel& model, tn::V3f lo, tn::V3f hi,
                                       int workers = 0);

/// Thins points (3 floats each in xyz and rgb) to about budget of them, point i staying when a
/// hash of i falls below budget / count; keeps all when they are no more than the budget.
void ThinStormCloud(std::vector<float>& xyz, std::vector<float>& rgb, int64_t budget);

/// Lowers the points so that the height of rank count / 50 (the 2nd percentile) sits on base,
/// drops those that then lie below base - 0.04 thickness, and returns the offset lowered by.
/// The rank is taken among the points present, so any non-empty list has it; an empty list
/// stays empty with offset 0.
float CutStormCloudBase(std::vector<float>& xyz, std::vector<float>& rgb, float base,
                        float thickness);

/// Brings the cache up to date for the vortex and storm settings: nothing happens when the key
/// is unchanged and a build for it completed. Forks `workers` threads (0: one per hardware
/// thread) and joins them; the result is the same for any count. An empty result (no cloud
/// where the settings put it) is a valid build and is kept; with the cloud off or no budget the
/// cache is emptied and left unbuilt.
void BuildStormCloud(const tn::VortexParams& vortex, const TnStormSettings& storm,
                     TnCloudCache& cache, int workers = 0);
