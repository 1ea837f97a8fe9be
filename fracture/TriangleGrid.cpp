/*
 * Builds a uniform grid of box cells over the mesh's bounding box and lists in each cell the faces
 * whose own boxes reach into it. Build picks cell counts from the face count, then makes two
 * passes over the faces: one counts entries per cell, the other writes them into one flat array.
 * Both passes use the ranges CellRange returned, so the counts and the writes agree.
 */
#include "fracture/TriangleGrid.h"

#include <algorithm>
#include <cmath>

namespace shc {

namespace {

// The range is tested while t is still a float, so a huge value is never cast; NaN fails the first
// test and gives cell 0.
std::int32_t ClampedFloor(float t, std::int32_t n) {
  if (!(t >= 0.0f)) return 0;
  if (t >= static_cast<float>(n - 1)) return n - 1;
  return static_cast<std::int32_t>(t);
}

}  // namespace

void TriangleGrid::Build(TriangleGrid& grid, const PreparedMesh& mesh) {
  grid = TriangleGrid();
  grid.origin = mesh.boxMin;
  const V3 e = mesh.boxMax - mesh.boxMin;
  const std::int32_t faces = mesh.FaceCount();
  const float volume = std::fmax(e.x * e.y * e.z, 1e-12f);
  const float perCell = static_cast<float>(std::max<std::int32_t>(1, faces / 2));
  // Aims at one cell per two faces: a 4 x 2 x 1 box with 16 faces gives 8 / 8 = 1, so edge 1 and 4
  // x 2 x 1 cells.
  const float target = std::fmax(std::cbrt(volume / perCell), 1e-9f);
  const float edge = std::fmax(target, mesh.diagonal * 0.001f);
  std::int32_t n[3];
  float size[3];
  for (int axis = 0; axis < 3; ++axis) {
    const float cells = std::fmin(std::ceil(e[axis] / edge), 128.0f);
    n[axis] = cells < 2.0f ? 1 : static_cast<std::int32_t>(cells);
    // The lower bound keeps CellRange from dividing by zero on a flat axis.
    size[axis] = std::fmax(e[axis] / static_cast<float>(n[axis]), 1e-9f);
  }
  grid.nx = n[0];
  grid.ny = n[1];
  grid.nz = n[2];
  grid.cellSizeX = size[0];
  grid.cellSizeY = size[1];
  grid.cellSizeZ = size[2];

  const std::size_t cells = static_cast<std::size_t>(n[0]) * static_cast<std::size_t>(n[1]) *
                            static_cast<std::size_t>(n[2]);
  // Counts go one slot to the right, so the running sum turns them into starts: counts 2, 0, 3
  // become 0, 2, 2, 5.
  grid.cellStart.assign(cells + 1, 0);
  std::vector<Range> ranges(static_cast<std::size_t>(faces));
  for (std::int32_t f = 0; f < faces; ++f) {
    const V3& a = mesh.positions[static_cast<std::size_t>(mesh.triangles[3 * f])];
    const V3& b = mesh.positions[static_cast<std::size_t>(mesh.triangles[3 * f + 1])];
    const V3& c = mesh.positions[static_cast<std::size_t>(mesh.triangles[3 * f + 2])];
    Range& r = ranges[static_cast<std::size_t>(f)];
    // CellRange reads the origin, sizes and counts, so they must be set before this loop.
    r = grid.CellRange(V3::Min(a, V3::Min(b, c)), V3::Max(a, V3::Max(b, c)));
    for (std::int32_t iz = r.low[2]; iz <= r.high[2]; ++iz) {
      for (std::int32_t iy = r.low[1]; iy <= r.high[1]; ++iy) {
        for (std::int32_t ix = r.low[0]; ix <= r.high[0]; ++ix) {
          ++grid.cellStart[static_cast<std::size_t>(ix + n[0] * (iy + n[1] * iz)) + 1];
        }
      }
    }
  }
  for (std::size_t c = 0; c < cells; ++c) grid.cellStart[c + 1] += grid.cellStart[c];
  grid.faceIds.resize(static_cast<std::size_t>(grid.cellStart[cells]));
  // Write cursors, one per cell; cellStart itself must stay intact.
  std::vector<std::int32_t> fill(grid.cellStart.begin(), grid.cellStart.end() - 1);
  for (std::int32_t f = 0; f < faces; ++f) {
    const Range& r = ranges[static_cast<std::size_t>(f)];
    for (std::int32_t iz = r.low[2]; iz <= r.high[2]; ++iz) {
      for (std::int32_t iy = r.low[1]; iy <= r.high[1]; ++iy) {
        for (std::int32_t ix = r.low[0]; ix <= r.high[0]; ++ix) {
          const std::size_t cell = static_cast<std::size_t>(ix + n[0] * (iy + n[1] * iz));
          grid.faceIds[static_cast<std::size_t>(fill[cell]++)] = f;
        }
      }
    }
  }
}

// Both ends are inclusive, and a box outside the grid lands in the border cells.
TriangleGrid::Range TriangleGrid::CellRange(const V3& boxMin, const V3& boxMax) const {
  Range r;
  const float size[3] = {cellSizeX, cellSizeY, cellSizeZ};
  const std::int32_t n[3] = {nx, ny, nz};
  for (int axis = 0; axis < 3; ++axis) {
    r.low[axis] = ClampedFloor(std::floor((boxMin[axis] - origin[axis]) / size[axis]), n[axis]);
    r.high[axis] = ClampedFloor(std::floor((boxMax[axis] - origin[axis]) / size[axis]), n[axis]);
  }
  return r;
}

}  // namespace shc
