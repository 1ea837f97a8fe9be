/*
 * Turns float grids stored x fastest into the z-fastest arrays a bridge layer points to, with
 * optional density scaling, and smooths a grid in place. NormaliseDensityGrid takes its scale from
 * DensityPercentile, and ReorderGrid3 writes cells in the same order, so three-float data matches
 * the density cell by cell. BlurGridAxis expects x-fastest order, so it has to run before the
 * reordering. The functions keep no state between calls.
 */
#include "render/BridgeGrid.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <tbb/parallel_for.h>

namespace {

constexpr int64_t kMaxSamples = 4000000;
constexpr float kSampleFloor = 0.00001f;
constexpr float kMaxValue = 4.0f;

size_t At(int64_t x, int64_t y, int64_t z, int64_t nx, int64_t ny) {
  return static_cast<size_t>((z * ny + y) * nx + x);
}

}  // namespace

bool DensityPercentile(const float* grid, int64_t count, float& out) {
  if (!grid || count <= 0) return false;
  // The stride limits the work on large grids: 12,000,000 cells give h = 3 and at most 4,000,000
  // samples.
  const int64_t h = std::max<int64_t>(1, count / kMaxSamples);
  std::vector<float> samples;
  samples.reserve(static_cast<size_t>(std::min<int64_t>(count / h + 1, kMaxSamples + 1)));
  // NaN fails this test too, so nth_element only sees ordered values.
  for (int64_t i = 0; i < count; i += h)
    if (grid[i] > kSampleFloor) samples.push_back(grid[i]);
  if (samples.empty()) return false;
  const size_t n = samples.size();
  // With 1000 samples the index is 995, which leaves four samples above it.
  const size_t at = std::min(static_cast<size_t>(std::floor(0.995 * double(n))), n - 1);
  std::nth_element(samples.begin(), samples.begin() + std::ptrdiff_t(at), samples.end());
  out = samples[at];
  return true;
}

void NormaliseDensityGrid(const float* src, int nx, int ny, int nz, std::vector<float>& dst,
                          bool normalise, float* outPercentile) {
  const int64_t count = int64_t(nx) * ny * nz;
  // src must not point into dst, which is cleared here before src is read.
  dst.assign(static_cast<size_t>(std::max<int64_t>(count, 0)), 0.0f);
  float p = 1.0f;
  const bool found = normalise && DensityPercentile(src, count, p);
  if (outPercentile) *outPercentile = found ? p : 1.0f;
  if (count <= 0) return;
  // A cell at the percentile becomes about 1, and one at half of it 0.5^1.25, about 0.42.
  const float e = found ? 1.0f / std::max(p, 0.000001f) : 1.0f;
  // Each x slab of the output is written by one task only.
  tbb::parallel_for(int64_t(0), int64_t(nx), [&](int64_t x) {
    size_t o = size_t(x) * size_t(ny) * size_t(nz);
    for (int64_t y = 0; y < ny; ++y)
      for (int64_t z = 0; z < nz; ++z, ++o) {
        float v = std::min(e * src[At(x, y, z, nx, ny)], kMaxValue);
        // v^1.25 as v times its fourth root; NaN fails every comparison and ends as 0 like any
        // non-positive value.
        if (normalise) v = v > 0.0f ? v * std::sqrt(std::sqrt(v)) : 0.0f;
        dst[o] = v;
      }
  });
}

void ReorderGrid3(const float* src, int nx, int ny, int nz, std::vector<float>& dst) {
  const int64_t count = int64_t(nx) * ny * nz;
  dst.assign(static_cast<size_t>(std::max<int64_t>(count, 0)) * 3, 0.0f);
  if (count <= 0) return;
  tbb::parallel_for(int64_t(0), int64_t(nx), [&](int64_t x) {
    size_t o = size_t(x) * size_t(ny) * size_t(nz) * 3;
    for (int64_t y = 0; y < ny; ++y)
      for (int64_t z = 0; z < nz; ++z, o += 3) {
        const float* s = src + 3 * At(x, y, z, nx, ny);
        dst[o] = s[0];
        dst[o + 1] = s[1];
        dst[o + 2] = s[2];
      }
  });
}

void BlurGridAxis(std::vector<float>& grid, int nx, int ny, int nz, int axis) {
  const int64_t n[3] = {nx, ny, nz};
  if (axis < 0 || axis > 2 || nx < 1 || ny < 1 || nz < 1) return;
  if (grid.size() < size_t(int64_t(nx) * ny * nz)) return;
  const int64_t stride = axis == 0 ? 1 : axis == 1 ? int64_t(nx) : int64_t(nx) * ny;
  const int64_t len = n[axis];
  std::vector<float> line(static_cast<size_t>(len));
  // The blurred axis is held at 0, so At gives the first cell of each line along it.
  for (int64_t z = 0; z < (axis == 2 ? 1 : nz); ++z)
    for (int64_t y = 0; y < (axis == 1 ? 1 : ny); ++y)
      for (int64_t x = 0; x < (axis == 0 ? 1 : nx); ++x) {
        float* g = grid.data() + At(x, y, z, nx, ny);
        for (int64_t i = 0; i < len; ++i) line[size_t(i)] = g[i * stride];
        for (int64_t i = 0; i < len; ++i) {
          const float prev = line[size_t(i > 0 ? i - 1 : i)];
          const float next = line[size_t(i + 1 < len ? i + 1 : i)];
          g[i * stride] = 0.25f * prev + 0.5f * line[size_t(i)] + 0.25f * next;
        }
      }
}
