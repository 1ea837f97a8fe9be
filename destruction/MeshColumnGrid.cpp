/*
 * Answers whether a point lies inside a triangle soup by casting a ray upward and counting the
 * triangles above the point. BuildMeshColumnGrid lists each triangle in every x-y cell its
 * rectangle touches, so InsideMesh has to test the triangles of one cell only. Both must turn
 * coordinates into cells the same way, by truncation from the same origin and cell size, or a
 * lookup would miss triangles.
 */
#include "destruction/MeshColumnGrid.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kMaxCellsPerSide = 256;

int32_t CellCount(float extent, float cell) {
  // An extent of 10 with cells of 3 gives trunc(3.33) + 1 = 4 cells. The division is done in
  // double and clamped before the cast, so a huge extent ends at 256.
  const double n = std::trunc(static_cast<double>(extent) / cell) + 1.0;
  return static_cast<int32_t>(std::clamp(n, 1.0, static_cast<double>(kMaxCellsPerSide)));
}

// Truncation toward zero, as the column lookup does it; far values saturate.
int32_t TruncIndex(float v) {
  const double t = std::trunc(static_cast<double>(v));
  return static_cast<int32_t>(std::clamp(t, -1.0, static_cast<double>(kMaxCellsPerSide)));
}

}  // namespace

void BuildMeshColumnGrid(const std::vector<Point3>& corners, const Box3& box, float pieceSize,
                         MeshColumnGrid& out) {
  out.corners = &corners;
  out.originX = box.pmin.x;
  out.originY = box.pmin.y;
  const float spanX = box.pmax.x - box.pmin.x;
  const float spanY = box.pmax.y - box.pmin.y;
  float cell = std::max(0.001f, pieceSize);
  out.columns = CellCount(spanX, cell);
  out.rows = CellCount(spanY, cell);
  // Cells are resized to cover the longer need of the two axes. Spans of 10 x 4 at size 3 give 4
  // columns and 2 rows, so cell = max(2, 2.5) + 0.0001. The small addition keeps the far edge in
  // the last column: 10 / 2.5001 truncates to 3, not 4.
  cell = std::max(spanY / static_cast<float>(out.rows), spanX / static_cast<float>(out.columns)) +
         0.0001f;
  out.cell = cell;
  out.cells.assign(static_cast<size_t>(out.columns) * static_cast<size_t>(out.rows), {});
  for (size_t i = 0; i + 2 < corners.size(); i += 3) {
    const Point3& a = corners[i];
    const Point3& b = corners[i + 1];
    const Point3& c = corners[i + 2];
    const float lo[2] = {std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y})};
    const float hi[2] = {std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y})};
    const int32_t r0 = std::max(0, TruncIndex((lo[1] - out.originY) / cell));
    const int32_t r1 = std::min(out.rows - 1, TruncIndex((hi[1] - out.originY) / cell));
    const int32_t c0 = std::max(0, TruncIndex((lo[0] - out.originX) / cell));
    const int32_t c1 = std::min(out.columns - 1, TruncIndex((hi[0] - out.originX) / cell));
    for (int32_t r = r0; r <= r1; ++r)
      for (int32_t col = c0; col <= c1; ++col)
        out.cells[static_cast<size_t>(r) * static_cast<size_t>(out.columns) +
                  static_cast<size_t>(col)]
            .push_back(static_cast<int32_t>(i));
  }
}

bool InsideMesh(const MeshColumnGrid& grid, const Point3& p) {
  if (!grid.corners || grid.cells.empty()) return false;
  const double fx = std::trunc(static_cast<double>(p.x - grid.originX) / grid.cell);
  const double fy = std::trunc(static_cast<double>(p.y - grid.originY) / grid.cell);
  // Written as a negated test so that NaN coordinates are rejected too, before the cast to an
  // index.
  if (!(fx >= 0.0 && fx < grid.columns && fy >= 0.0 && fy < grid.rows)) return false;
  const size_t index =
      static_cast<size_t>(fy) * static_cast<size_t>(grid.columns) + static_cast<size_t>(fx);
  const std::vector<Point3>& corners = *grid.corners;
  int crossings = 0;
  for (int32_t first : grid.cells[index]) {
    const Point3& a = corners[static_cast<size_t>(first)];
    const Point3& b = corners[static_cast<size_t>(first) + 1];
    const Point3& c = corners[static_cast<size_t>(first) + 2];
    const double bx = b.x - a.x, by = b.y - a.y, cx = c.x - a.x, cy = c.y - a.y;
    // Twice the signed area of the triangle seen from above. Near zero the triangle is vertical
    // and a vertical ray has no single crossing with it.
    const double det = bx * cy - cx * by;
    if (std::fabs(det) < 1e-12) continue;
    const double px = p.x - a.x, py = p.y - a.y;
    const double u = (px * cy - py * cx) / det;
    const double v = (py * bx - px * by) / det;
    if (!(u >= 0.0 && v >= 0.0 && u + v <= 1.0)) continue;
    // u and v are the weights of b and c, so this is the triangle's height directly above or below
    // p.
    if (a.z + u * (b.z - a.z) + v * (c.z - a.z) > p.z) ++crossings;
  }
  return (crossings & 1) != 0;
}
