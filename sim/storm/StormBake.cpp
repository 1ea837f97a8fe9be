/*
 * Bakes in two stages, so that a changing time costs only a resample. StormBakeLayout fixes the
 * grid; BakeStormDensity hashes that layout together with the cloud's key and calls FillGrid only
 * when the hash differs from the cached one or the cached grid is empty. It then turns each output
 * column back by the swirl and interpolates in the cached grid. One process-wide entry is shared
 * by all callers, so its mutex stays locked from the key test to the end of the resampling.
 */
#include "sim/storm/StormBake.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>

#include "sim/storm/StormMath.h"
#include "sim/storm/StormModel.h"
#include "sim/storm/StormShade.h"
#include "sim/storm/StormWorkers.h"

using tn::storm::Sat;
using tn::storm::Smooth;

namespace {

// Holds a single grid, so callers alternating between two storms or resolutions refill it each
// time. The mutex guards everything but fills, which is atomic so that StormBakeFills can read it
// without waiting for a bake.
struct BakeCache {
  std::mutex mutex;
  uint64_t key = 0;
  int32_t n = 0;
  int32_t nz = 0;
  float origin = 0.0f;  // -R
  float cell = 0.0f;
  float zmin = 0.0f;
  std::vector<float> grid;  // n n nz, x fastest, then y, then z
  std::atomic<uint64_t> fills{0};
};

BakeCache& Cache() {
  static BakeCache cache;  // created on first use, thread-safely
  return cache;
}

// Folds in the raw bytes, so it is the bit pattern that counts: 0.0f and -0.0f give different
// keys.
template <class T>
uint64_t HashBytes(uint64_t h, const T& value) {
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  for (unsigned char b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

// Evaluates the field on the cached grid, rows handed out by an atomic counter.
void FillGrid(BakeCache& c, const TnStormModel& model, float R, float heightOffset, int workers) {
  const int64_t n = c.n, rows = int64_t(c.n) * c.nz;
  const float cell = c.cell, zmin = c.zmin, rim = tn::storm::Max(1.0f, R);
  std::atomic<int64_t> next{0};
  const bool ok = tn::storm::RunWorkers(workers, [&](int) {
    // A row is n cells along x, and r counts rows through all layers: with n 256, row 600 is j 88
    // of layer 2. Each row goes to one worker, so the writes need no lock.
    for (int64_t r = next.fetch_add(1); r < rows; r = next.fetch_add(1)) {
      const int64_t k = r / n, j = r % n;
      const float y = (static_cast<float>(j) + 0.5f) * cell - R;
      // The layout was lowered by the height offset; adding it back here samples the field at its
      // own height.
      const float z = (static_cast<float>(k) + 0.5f) * cell + zmin + heightOffset;
      float* row = &c.grid[size_t(r * n)];
      for (int64_t i = 0; i < n; ++i) {
        const float x = (static_cast<float>(i) + 0.5f) * cell - R;
        // The rim fade skips the corners outside the storm's circle.
        const float w = 1.0f - Smooth(Sat((std::sqrt(x * x + y * y) / rim - 0.62f) / 0.38f));
        if (w > 0.0f) row[i] = w * StormDensityAt(x, y, z, model, cell);
      }
    }
  });
  // An empty grid marks the cache as unfilled, so after a failed worker the next bake evaluates it
  // again even though the key matches.
  if (!ok) c.grid.clear();
}

}  // namespace

uint64_t StormBakeFills() {
  return Cache().fills.load();
}

TnStormBakeLayout StormBakeLayout(const tn::VortexParams& vortex, const TnStormSettings& storm,
                                  const TnCloudCache& cache, int resolution) {
  const TnStormModel model = MakeStormModel(vortex, storm);
  const float margin = StormWarpMargin(model);
  const float h = cache.heightOffset;
  const float thick = tn::storm::Max(model.thickness, 1.0f);
  TnStormBakeLayout l;
  float ax, ay;
  vortex.FunnelAxisAt(vortex.cloudBase, &ax, &ay);
  const float R = storm.radius;
  l.originX = ax - R;
  l.originY = ay - R;
  l.originZ = model.base - margin - h;
  l.zmax = model.base + (1.0f + model.bulge) * thick + margin - h;
  // Written so that NaN fails too. The origin is already set, but n, nz and cell stay 0.
  if (!(R > 0.0f && R < 1e30f) || !std::isfinite(l.originZ) || !std::isfinite(l.zmax)) return l;

  // A radius of 1500 m at resolution 300 gives cells of 10 m. The upper limit also keeps maxLayers
  // at 4 or more, which the clamp of nz below relies on.
  l.n = std::clamp(resolution, 8, kStormBakeMaxResolution);
  l.cell = 2.0f * R / static_cast<float>(l.n);
  // In 64 bits and capped: a small radius under a deep storm would ask for billions of cells.
  const int64_t maxLayers = kStormBakeMaxCells / (int64_t(l.n) * l.n);
  const double wanted = std::ceil(static_cast<double>((l.zmax - l.originZ) / l.cell));
  l.nz = int32_t(std::clamp<int64_t>(
      wanted >= double(maxLayers) ? maxLayers : int64_t(wanted > 0.0 ? wanted : 0.0), 4,
      maxLayers));
  l.valid = true;
  return l;
}

void BakeStormDensity(const tn::VortexParams& vortex, const TnStormSettings& storm,
                      const TnCloudCache& cache, int resolution, std::vector<float>& out, int& nx,
                      int& ny, int& nz, float& originX, float& originY, float& originZ, float& cell,
                      int workers) {
  const TnStormBakeLayout lay = StormBakeLayout(vortex, storm, cache, resolution);
  out.clear();
  nx = ny = nz = 0;
  originX = lay.originX;
  originY = lay.originY;
  originZ = lay.originZ;
  cell = 0.0f;
  if (!lay.valid) return;

  const TnStormModel model = MakeStormModel(vortex, storm);
  const float h = cache.heightOffset;
  const float R = storm.radius;
  const float zmin = lay.originZ, zmax = lay.zmax;
  float ax, ay;
  vortex.FunnelAxisAt(vortex.cloudBase, &ax, &ay);
  const int n = lay.n;
  const float c = lay.cell;
  const int64_t layerCells = int64_t(n) * n;
  const int64_t layers = lay.nz;
  const int count = tn::storm::WorkerCount(workers);

  BakeCache& bc = Cache();
  std::lock_guard<std::mutex> lock(bc.mutex);
  try {
    out.assign(size_t(layerCells * layers), 0.0f);
  } catch (...) {
    out.clear();
    return;
  }
  nx = ny = n;
  nz = int(layers);
  cell = c;

  // Time and spin are left out because they act only in the resampling. Everything that determines
  // the grid's size is included, so a matching key also means matching dimensions.
  uint64_t key = cache.key;
  key = HashBytes(key, int32_t(n));
  key = HashBytes(key, R);
  key = HashBytes(key, zmin);
  key = HashBytes(key, zmax);
  key = HashBytes(key, h);
  key = HashBytes(key, c);
  if (key != bc.key || bc.grid.empty()) {
    bc.key = key;
    bc.n = n;
    bc.nz = nz;
    bc.origin = -R;
    bc.cell = c;
    bc.zmin = zmin;
    try {
      bc.grid.assign(size_t(layerCells * layers), 0.0f);
    } catch (...) {
      bc.grid.clear();
      return;  // the output stays all zero
    }
    bc.fills.fetch_add(1);
    FillGrid(bc, model, R, h, count);
    if (bc.grid.empty()) return;
  }

  const float time = vortex.time, spin = storm.spin;
  const float limit = static_cast<float>(n - 1);
  const int64_t rowsY = n, nn = n;
  std::atomic<int64_t> next{0};
  tn::storm::RunWorkers(count, [&](int) {
    for (int64_t j = next.fetch_add(1); j < rowsY; j = next.fetch_add(1)) {
      for (int64_t i = 0; i < nn; ++i) {
        const float x = originX + (static_cast<float>(i) + 0.5f) * c - ax;
        const float y = originY + (static_cast<float>(j) + 0.5f) * c - ay;
        // The angle is negative because each output cell looks up where its content was before the
        // swirl turned it.
        const float theta = -StormSwirlRate(vortex, std::sqrt(x * x + y * y), spin) * time;
        const float ct = std::cos(theta), st = std::sin(theta);
        // The half cell makes whole numbers fall on cell centres: with R 1500 and c 10, a turned x
        // of -1495 gives 0.
        const float gx = (x * ct - y * st + R) / c - 0.5f;
        const float gy = (y * ct + x * st + R) / c - 0.5f;
        // Both neighbours must lie inside; the float test also rejects NaN.
        if (!(gx >= 0.0f && gy >= 0.0f && gx < limit && gy < limit)) continue;
        const int64_t ix = int64_t(gx), iy = int64_t(gy);
        const float fx = gx - static_cast<float>(ix), fy = gy - static_cast<float>(iy);
        const float w00 = (1.0f - fx) * (1.0f - fy), w10 = fx * (1.0f - fy);
        const float w01 = (1.0f - fx) * fy, w11 = fx * fy;
        // The swirl rate depends only on the distance from the axis and the layers of both grids
        // coincide, so one set of four weights serves the whole column.
        for (int64_t k = 0; k < layers; ++k) {
          const float* g = &bc.grid[size_t(k * layerCells + iy * nn + ix)];
          out[size_t(k * layerCells + j * nn + i)] =
              w00 * g[0] + w10 * g[1] + w01 * g[nn] + w11 * g[nn + 1];
        }
      }
    }
  });
}
