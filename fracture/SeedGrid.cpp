/*
 * Groups the seeds by cubic cell with a counting sort. Build sizes the cells from the box and the
 * seed count, counts the seeds of each cell, sums the counts into offsets, then fills seedIds and
 * points slot by slot in the same order. It bins through CellOf, so origin, cell and the axis
 * counts must be set first. Seeds outside the box land in border cells.
 */
#include "fracture/SeedGrid.h"

#include <algorithm>
#include <cmath>

namespace shc {

namespace {

// Floor, clamped to 0..n - 1; the clamp is done in float so that far points cannot overflow the
// conversion, and NaN lands in cell 0.
std::int32_t ClampedFloor(float t, std::int32_t n) {
  if (!(t >= 0.0f)) return 0;
  if (t >= static_cast<float>(n - 1)) return n - 1;
  return static_cast<std::int32_t>(t);
}

}  // namespace

void SeedGrid::Build(SeedGrid& grid, const std::vector<V3>& seeds, const V3& boxMin,
                     const V3& boxMax) {
  grid = SeedGrid();
  grid.origin = boxMin;
  const V3 e = boxMax - boxMin;
  const float d = V3::Length(e);
  const float volume = std::fmax(e.x * e.y * e.z, 1e-12f);
  // A number of cells, not seeds: half the seed count, so 1000 seeds aim at 500 cells of two.
  const float perCell = static_cast<float>(std::max<std::size_t>(1, seeds.size() / 2));
  // The d / 256 floor holds an axis to about 257 cells even when a flat box has almost no volume.
  grid.cell = std::fmax(d / 256.0f, std::fmax(std::cbrt(volume / perCell), 1e-9f));
  auto count = [&](float extent) {
    const float cells = std::ceil(extent / grid.cell) + 1.0f;
    return std::max<std::int32_t>(1, static_cast<std::int32_t>(std::fmin(cells, 1e6f)));
  };
  grid.nx = count(e.x);
  grid.ny = count(e.y);
  grid.nz = count(e.z);
  const std::size_t cells = static_cast<std::size_t>(grid.nx) * static_cast<std::size_t>(grid.ny) *
                            static_cast<std::size_t>(grid.nz);
  grid.cellStart.assign(cells + 1, 0);
  std::vector<std::int32_t> cellOfSeed(seeds.size());
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    const V3& p = seeds[i];
    const std::int32_t ix = grid.CellOf(p.x, 0);
    const std::int32_t iy = grid.CellOf(p.y, 1);
    const std::int32_t iz = grid.CellOf(p.z, 2);
    cellOfSeed[i] = ix + grid.nx * (iy + grid.ny * iz);
    // Counting one place ahead lets the sum below yield starts: counts 2, 0, 3 become 0, 2, 2, 5.
    ++grid.cellStart[static_cast<std::size_t>(cellOfSeed[i]) + 1];
  }
  for (std::size_t c = 0; c < cells; ++c) grid.cellStart[c + 1] += grid.cellStart[c];
  grid.seedIds.resize(seeds.size());
  grid.points.resize(seeds.size());
  // Write cursors, copied so that cellStart stays intact.
  std::vector<std::int32_t> fill(grid.cellStart.begin(), grid.cellStart.end() - 1);
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    const std::int32_t slot = fill[static_cast<std::size_t>(cellOfSeed[i])]++;
    grid.seedIds[static_cast<std::size_t>(slot)] = static_cast<std::int32_t>(i);
    grid.points[static_cast<std::size_t>(slot)] = seeds[i];
  }
}

std::int32_t SeedGrid::CellOf(float x, int axis) const {
  return ClampedFloor(std::floor((x - origin[axis]) / cell), Count(axis));
}

}  // namespace shc
