/*
 * Turns the storm's density field into a cache of lit, coloured points around the origin of its
 * own frame. BuildStormCloud compares a hash of the settings with the cache and, on a mismatch,
 * has BuildStormImportance lay a coarse weight grid over the field. SampleIndex draws candidates
 * from that grid and keeps them in proportion to the density. The survivors are faded at the rim,
 * lit, thinned to the requested number and finally shifted so that their base meets the cloud
 * base. Random draws depend only on the sample index, the attempt and the seed, never on which
 * worker makes them.
 */
#include "sim/storm/StormCloud.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <numbers>

#include "sim/storm/StormMath.h"
#include "sim/storm/StormShade.h"
#include "sim/storm/StormWorkers.h"

using tn::V3f;
using tn::Lowbias32;
using tn::storm::Sat;
using tn::storm::Smooth;

namespace {

// Candidates thinner than this are rejected; grid cells whose samples stay under a tenth of it
// count as empty.
constexpr float kMinDensity = 0.03f;
// An index that fails all its attempts yields no point, so the number of samples is at most the
// number of indices.
constexpr int kAttempts = 16;
constexpr int64_t kSampleBlock = 2048;
// Very nearly of unit length, so distances marched along it in SampleIndex stay in metres.
constexpr V3f kLight{0.45f, 0.3f, 0.84f};
constexpr V3f kView{-0.55f, -0.75f, 0.36f};

inline float Unit24(uint32_t k) {
  return static_cast<float>(Lowbias32(k) & 0xFFFFFFu) * (1.0f / 16777216.0f);
}

// Multiplying by a large odd constant spreads neighbouring indices evenly over [0, 1): index 1
// gives 0.618 and index 2 gives 0.236. Unlike Unit24 it takes no seed, so the same indices go
// first in every cloud.
inline float HashFraction(uint32_t index) {
  return static_cast<float>((index * 0x9E3779B1u) >> 8) * (1.0f / 16777216.0f);
}

// Cells along one axis of the importance grid: ceil(extent / cell) within [1, 96].
int AxisCells(float extent, float cell) {
  const float v = std::ceil(extent / cell);
  // The negated test also sends NaN to 1, before any cast to int.
  if (!(v >= 1.0f)) return 1;
  return v >= 96.0f ? 96 : static_cast<int>(v);
}

struct SamplerInput {
  const TnStormModel* model;
  const TnStormImportance* grid;
  int64_t count;     // N, the number of sample indices
  uint32_t seedMix;  // storm seed x 0x3D4D51CB
  float baseRadius;  // g
};

// Tries up to 16 candidates of sample index a; appends the accepted one with its shadowing.
void SampleIndex(const SamplerInput& in, int64_t a, std::vector<TnStormSample>& out) {
  const TnStormModel& m = *in.model;
  const TnStormImportance& grid = *in.grid;
  const uint32_t au = uint32_t(a);
  const uint32_t e = au * 0x61C8864Fu, f = au * 0x9E3779B1u, v = in.seedMix;
  const int64_t cells = int64_t(grid.weights.size());
  // All the arithmetic on the draws is unsigned and wraps by design. Of the five, u1 picks the
  // cell, u2 to u4 the place within it, and u5 decides acceptance.
  for (uint32_t t = 0; t < uint32_t(kAttempts); ++t) {
    const uint32_t l = 0u - t * 0x57257C1Bu;
    const float u1 = Unit24(l - v - e + 0x85EBCA6Bu);
    const uint32_t mm = 0xE850D654u + t * 0x57257C1Bu;
    const uint32_t C = f - mm - v;
    const float u2 = Unit24(C - 198677718u), u3 = Unit24(C + 0x7A143595u), u4 = Unit24(C);
    const float u5 = Unit24(7919u * t * 0x85EBCA6Bu - v - e - 0x62650BE9u);

    // Inverts the running sum, so a cell is hit in proportion to its weight. With weights 0.5, 0,
    // 1 the prefix is 0, 0.5, 0.5, 1.5; a target of 0.5 finds the last entry and lands in cell 2,
    // skipping the empty one.
    const float target = u1 * grid.total;
    int64_t cell =
        std::upper_bound(grid.prefix.begin(), grid.prefix.end(), target) - grid.prefix.begin() - 1;
    // Rounding can put u1 * total on the total itself: take the last cell that has weight.
    cell = std::clamp<int64_t>(cell, 0, cells - 1);
    while (cell > 0 && !(grid.weights[size_t(cell)] > 0.0f)) --cell;

    const int64_t nx = grid.nx, ny = grid.ny;
    const int64_t ix = cell % nx, iy = (cell / nx) % ny, iz = cell / (nx * ny);
    const float px = grid.minX + (static_cast<float>(ix) + u2) * grid.cellX;
    const float py = grid.minY + (static_cast<float>(iy) + u3) * grid.cellY;
    const float pz = grid.minZ + (static_cast<float>(iz) + u4) * grid.cellZ;
    const float o = StormDensityAt(px, py, pz, m, 0.0f);
    // Cells were chosen by weight, so accepting with probability density / weight leaves points
    // that follow the density itself: 0.2 in a cell of weight 0.8 passes a quarter of the time.
    // Where the density exceeds the weight the candidate always passes, which is why the grid's
    // weights carry headroom.
    if (!(o >= kMinDensity && o >= u5 * grid.weights[size_t(cell)])) continue;

    TnStormSample s;
    s.x = px;
    s.y = py;
    s.z = pz;
    s.density = o;
    s.index = int32_t(au);
    // The cube root makes the volume of a sample, not its radius, proportional to its density.
    s.radius = std::cbrt(tn::storm::Max(o, 0.02f)) * in.baseRadius;

    const int steps = std::clamp(m.shadowSteps, 1, 32);
    const float thick = tn::storm::Max(m.thickness, 1.0f);
    // Shadow steps start short and grow by 1.6, giving detail near the point and reach further
    // out. A thickness of 2400 m with 8 steps begins at 100 m, then 160, then 256; the first
    // sample lies half a step out.
    float G = tn::storm::Max(1.0f, thick / (3.0f * static_cast<float>(steps)));
    float dist = 0.5f * G, depth = 0.0f;
    for (int k = 0; k < steps; ++k) {
      depth += StormDensityAt(px + dist * kLight.x, py + dist * kLight.y, pz + dist * kLight.z, m,
                              tn::storm::Max(s.radius, G)) *
               m.extinction * G;
      dist += G;
      G *= 1.6f;
    }
    // Exponential absorption: 1 means nothing lies towards the light, and values near 0 mean deep
    // shadow.
    s.transmittance = std::exp(-depth);
    const float h = Sat((pz - m.base) / thick);
    // Rises from 0.3 at the base through 0.475 at half height to 1 at the top.
    s.heightShade = 0.3f + 0.7f * h * h;
    out.push_back(s);
    return;
  }
}

}  // namespace

void TnCloudCache::Reset() {
  xyz.clear();
  rgb.clear();
  key = 0;
  buildTime = 0.0;
  heightOffset = 0.0f;
  built = false;
}

// Covers just the values listed here. Any further setting that changes the points has to be added,
// or BuildStormCloud would go on returning the old cloud; the bake's key starts from this hash
// too.
uint64_t StormSettingsHash(const tn::VortexParams& vortex, const TnStormSettings& storm) {
  const uint32_t words[9] = {std::bit_cast<uint32_t>(vortex.z),
                             std::bit_cast<uint32_t>(vortex.cloudBase),
                             std::bit_cast<uint32_t>(storm.radius),
                             std::bit_cast<uint32_t>(storm.depth),
                             std::bit_cast<uint32_t>(storm.coverage),
                             std::bit_cast<uint32_t>(storm.detail),
                             std::bit_cast<uint32_t>(storm.darkness),
                             std::bit_cast<uint32_t>(static_cast<float>(storm.pointCount)),
                             std::bit_cast<uint32_t>(static_cast<float>(storm.seed))};
  uint64_t h = 0x14650fb0739d0383ull;
  for (uint32_t w : words) h = (h ^ w) * 0x100000001b3ull;
  return h;
}

TnStormImportance BuildStormImportance(const TnStormModel& m, V3f lo, V3f hi, int workers) {
  TnStormImportance g;
  // A tower radius of 800 m asks for cells of 360 m; an extent of 3000 m then gets 9 of them, each
  // 333 m wide, since the count is rounded up and the extent divided evenly.
  const float c = tn::storm::Max(1.0f, 0.45f * tn::storm::Max(m.towerRadius, 1.0f));
  g.minX = lo.x;
  g.minY = lo.y;
  g.minZ = lo.z;
  g.maxX = hi.x;
  g.maxY = hi.y;
  g.maxZ = hi.z;
  g.nx = AxisCells(hi.x - lo.x, c);
  g.ny = AxisCells(hi.y - lo.y, c);
  g.nz = AxisCells(hi.z - lo.z, c);
  g.cellX = (hi.x - lo.x) / static_cast<float>(g.nx);
  g.cellY = (hi.y - lo.y) / static_cast<float>(g.ny);
  g.cellZ = (hi.z - lo.z) / static_cast<float>(g.nz);
  const float hint = tn::storm::Min(g.cellX, g.cellY);

  const int64_t nx = g.nx, ny = g.ny, nz = g.nz;
  // Corners number one more than cells along each axis. Their values come first in the array and
  // the cell centres follow, so one index range covers both kinds of sample.
  const int64_t cx = nx + 1, cy = ny + 1, cz = nz + 1;
  const int64_t corners = cx * cy * cz, cells = nx * ny * nz;
  std::vector<float> values(size_t(corners + cells));
  const int count = tn::storm::WorkerCount(workers);
  tn::storm::RunWorkers(count, [&](int w) {
    // The end of a share is the start of the next worker's, so the shares meet without gap or
    // overlap.
    const int64_t end = tn::storm::ShareBegin(corners + cells, w + 1, count);
    for (int64_t idx = tn::storm::ShareBegin(corners + cells, w, count); idx < end; ++idx) {
      float fx, fy, fz;
      if (idx < corners) {
        fx = static_cast<float>(idx % cx);
        fy = static_cast<float>((idx / cx) % cy);
        fz = static_cast<float>(idx / (cx * cy));
      } else {
        const int64_t k = idx - corners;
        fx = static_cast<float>(k % nx) + 0.5f;
        fy = static_cast<float>((k / nx) % ny) + 0.5f;
        fz = static_cast<float>(k / (nx * ny)) + 0.5f;
      }
      values[size_t(idx)] =
          StormDensityAt(lo.x + fx * g.cellX, lo.y + fy * g.cellY, lo.z + fz * g.cellZ, m, hint);
    }
  });

  std::vector<float> raw(size_t(cells), 0.0f);
  for (int64_t k = 0; k < nz; ++k) {
    for (int64_t j = 0; j < ny; ++j) {
      for (int64_t i = 0; i < nx; ++i) {
        const int64_t cell = i + nx * (j + ny * k);
        const float centre = values[size_t(corners + cell)];
        float top = centre;
        // The bits of c8 select the corner: bit 0 steps in x, bit 1 in y and bit 2 in z, so 5 is
        // the corner at i + 1, j, k + 1.
        for (int c8 = 0; c8 < 8; ++c8) {
          const int64_t corner =
              (i + (c8 & 1)) + cx * ((j + ((c8 >> 1) & 1)) + cy * (k + (c8 >> 2)));
          top = tn::storm::Max(top, values[size_t(corner)]);
        }
        // The weight is raised above the largest of the nine samples because the field may peak
        // between them: 0.2 becomes 0.4, while 0.002 counts as empty.
        raw[size_t(cell)] =
            top < 0.1f * kMinDensity ? 0.0f : tn::storm::Min(1.0f, 1.8f * top + 0.04f);
        // Only centres are summed, one per cell, so that the sum times the cell volume estimates
        // the integral of the density.
        g.densitySum += centre;
      }
    }
  }

  // Dilation: an empty cell beside an occupied one keeps a little weight, so thin edges that
  // fall between the grid's samples are still reached.
  g.weights = raw;
  for (int64_t k = 0; k < nz; ++k) {
    for (int64_t j = 0; j < ny; ++j) {
      for (int64_t i = 0; i < nx; ++i) {
        const int64_t cell = i + nx * (j + ny * k);
        // Neighbours are read from raw, not from the weights being written; otherwise the dilation
        // would spread on through the grid instead of stopping after one cell.
        if (raw[size_t(cell)] > 0.0f) continue;
        float best = 0.0f;
        for (int64_t dk = -1; dk <= 1; ++dk) {
          for (int64_t dj = -1; dj <= 1; ++dj) {
            for (int64_t di = -1; di <= 1; ++di) {
              const int64_t a = i + di, b = j + dj, c3 = k + dk;
              if (a < 0 || b < 0 || c3 < 0 || a >= nx || b >= ny || c3 >= nz) continue;
              best = tn::storm::Max(best, raw[size_t(a + nx * (b + ny * c3))]);
            }
          }
        }
        if (best > 0.0f) g.weights[size_t(cell)] = tn::storm::Max(0.12f, 0.5f * best);
      }
    }
  }

  // Entry c holds the sum of the weights before cell c, so the extra last entry is the total.
  g.prefix.assign(size_t(cells) + 1, 0.0f);
  for (int64_t cell = 0; cell < cells; ++cell) {
    g.prefix[size_t(cell) + 1] = g.prefix[size_t(cell)] + g.weights[size_t(cell)];
  }
  g.total = g.prefix.back();
  return g;
}

// Keeps a point when the hash of its position in the list falls below budget / n, so the result
// comes close to the budget rather than meeting it exactly. With a quarter to keep, point 1
// (0.618) goes and point 2 (0.236) stays. The order is preserved, and w never passes i, so
// compacting in place overwrites nothing still to be read.
void ThinStormCloud(std::vector<float>& xyz, std::vector<float>& rgb, int64_t budget) {
  const size_t n = std::min(xyz.size(), rgb.size()) / 3;
  if (budget < 0) budget = 0;
  if (size_t(budget) >= n) return;
  const double keep = static_cast<double>(budget) / static_cast<double>(n);
  size_t w = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!(HashFraction(uint32_t(i)) < keep)) continue;
    for (int c = 0; c < 3; ++c) {
      xyz[3 * w + c] = xyz[3 * i + c];
      rgb[3 * w + c] = rgb[3 * i + c];
    }
    ++w;
  }
  xyz.resize(3 * w);
  rgb.resize(3 * w);
}

// Shifts the cloud so that the point at the 2 % rank of height lands on base, then drops what
// still hangs more than 4 % of the thickness below it. If that point is at 1030 m and base is
// 1000, everything sinks by 30 m; with a thickness of 2000 the cut is at 920 m. Ranking, rather
// than taking the minimum, keeps a few stray low points from setting the offset.
float CutStormCloudBase(std::vector<float>& xyz, std::vector<float>& rgb, float base,
                        float thickness) {
  const size_t n = std::min(xyz.size(), rgb.size()) / 3;
  // An empty cloud has no height to rank: it stays where it is.
  if (n == 0) return 0.0f;
  // A copy, because nth_element reorders its input and the points must stay paired with their
  // colours.
  std::vector<float> zs(n);
  for (size_t i = 0; i < n; ++i) zs[i] = xyz[3 * i + 2];
  const size_t rank = n / 50;
  std::nth_element(zs.begin(), zs.begin() + std::ptrdiff_t(rank), zs.end());
  const float offset = zs[rank] - base;
  const float floorZ = base - 0.04f * thickness;
  size_t w = 0;
  for (size_t i = 0; i < n; ++i) {
    const float z = xyz[3 * i + 2] - offset;
    if (z < floorZ) continue;
    xyz[3 * w] = xyz[3 * i];
    xyz[3 * w + 1] = xyz[3 * i + 1];
    xyz[3 * w + 2] = z;
    for (int c = 0; c < 3; ++c) rgb[3 * w + c] = rgb[3 * i + c];
    ++w;
  }
  xyz.resize(3 * w);
  rgb.resize(3 * w);
  return offset;
}

// Takes no lock on the cache, so two threads must not build into the same one at once.
void BuildStormCloud(const tn::VortexParams& vortex, const TnStormSettings& storm,
                     TnCloudCache& cache, int workers) {
  const uint64_t key = StormSettingsHash(vortex, storm);
  if (cache.built && cache.key == key) return;

  const auto start = std::chrono::steady_clock::now();
  auto finish = [&] {
    cache.buildTime =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  cache.key = key;
  cache.xyz.clear();
  cache.rgb.clear();
  cache.heightOffset = 0.0f;
  // Stays false until the cloud is complete, so a build that stops early is not mistaken for a
  // valid cache although its key is already stored.
  cache.built = false;
  // Off is not in the key: an empty result here must not stand for the cloud once it is on.
  if (storm.cloudOn == 0 || storm.pointCount <= 0) {
    finish();
    return;
  }

  const TnStormModel model = MakeStormModel(vortex, storm);
  const float R = storm.radius;
  if (!(R > 0.0f && R < 1e30f)) {  // no extent to sample: the cloud is empty
    cache.built = true;
    finish();
    return;
  }
  const float margin = StormWarpMargin(model);
  const float thick = tn::storm::Max(model.thickness, 1.0f);
  // The same box as in StormBakeLayout, before the bake lowers it by the height offset.
  const V3f lo{-R, -R, model.base - margin};
  const V3f hi{R, R, model.base + (1.0f + model.bulge) * thick + margin};

  try {
    const int count = tn::storm::WorkerCount(workers);
    const TnStormImportance grid = BuildStormImportance(model, lo, hi, count);
    // More indices than points are tried to make up for rejected candidates and the rim fade:
    // 100000 points give 320000 indices in 157 blocks.
    const int64_t N = static_cast<int64_t>(3.2 * static_cast<double>(storm.pointCount));
    // Indices go out in blocks from a shared counter rather than one fixed share per worker, so
    // that a worker slowed by other work on the machine does not hold up the rest; the blocks'
    // lists are joined in index order, so the result is the same either way.
    const int64_t blocks = (N + kSampleBlock - 1) / kSampleBlock;
    std::vector<std::vector<TnStormSample>> lists(static_cast<size_t>(blocks > 0 ? blocks : 0));
    bool ok = true;
    if (grid.total > 0.0f && N > 0) {
      SamplerInput in;
      in.model = &model;
      in.grid = &grid;
      in.count = N;
      in.seedMix = uint32_t(storm.seed) * 0x3D4D51CBu;
      // Before the factor 1.15, this is the radius at which N spheres together fill the volume
      // given by the summed density.
      in.baseRadius =
          1.15f * std::cbrt(0.75f / std::numbers::pi_v<float> * grid.cellX * grid.cellY *
                            grid.cellZ * grid.densitySum / static_cast<float>(N));
      std::atomic<int64_t> next{0};
      ok = tn::storm::RunWorkers(count, [&](int) {
        for (int64_t b = next.fetch_add(1); b < blocks; b = next.fetch_add(1)) {
          const int64_t end = std::min(N, (b + 1) * kSampleBlock);
          for (int64_t a = b * kSampleBlock; a < end; ++a) SampleIndex(in, a, lists[size_t(b)]);
        }
      });
    }
    if (!ok) {
      finish();
      return;
    }

    const float D = Sat(storm.darkness);
    const float rimScale = tn::storm::Max(1.0f, R);
    for (const std::vector<TnStormSample>& list : lists) {
      for (const TnStormSample& s : list) {
        // The fade starts at 62 % of the radius and is complete at the rim: for 1500 m, k is 0 up
        // to 930 m and 0.5 at 1215 m. FillGrid scales density by the same curve; here points are
        // dropped with that probability instead.
        const float k = Sat((std::sqrt(s.x * s.x + s.y * s.y) / rimScale - 0.62f) / 0.38f);
        const float sk = Smooth(k);
        if (sk > 0.0f && HashFraction(uint32_t(s.index)) > 1.0f - sk) continue;
        const V3f c = LightStormPoint(s, model, kView);
        const float h = Sat((s.z - model.base) / model.thickness);
        // At full darkness dark is 0.02 at the base and 0.2 at the top, and squaring widens the
        // contrast to 0.0004 against 0.04. With D 0 the light colour passes unchanged.
        const float dark = 1.0f - D * (0.8f + 0.18f * (1.0f - h));
        const float O = dark * dark;
        cache.xyz.insert(cache.xyz.end(), {s.x, s.y, s.z});
        cache.rgb.insert(cache.rgb.end(),
                         {c.x * (1.0f - 0.18f * D) * O, c.y * (1.0f - 0.04f * D) * O,
                          c.z * (1.0f - 0.08f * D) * O});
      }
    }
    lists.clear();

    // Thinning comes first so that the height rank is taken over the points that remain. The cut
    // may then remove a few more, and its offset is kept because the bake needs it to line up with
    // the points.
    ThinStormCloud(cache.xyz, cache.rgb, storm.pointCount);
    cache.heightOffset = CutStormCloudBase(cache.xyz, cache.rgb, model.base, model.thickness);
    cache.built = true;
  } catch (...) {
    // Out of memory: leave an empty, unbuilt cache so that the next call tries again.
    cache.xyz.clear();
    cache.rgb.clear();
    cache.heightOffset = 0.0f;
    cache.built = false;
  }
  finish();
}
