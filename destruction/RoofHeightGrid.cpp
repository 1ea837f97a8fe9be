// The part of the city's roof grid around the pieces, as the rigid world's height grid.
#include <algorithm>
#include <cmath>

#include "destruction/SolverSettings.h"
#include "host/Box3.h"
#include "shc/WorldRecords.h"

namespace {

constexpr float kMarginMetres = 300.0f;

// Largest-diagonal-term method on the column matrix c (c[i][j]: component i of axis j).
void QuatOfColumns(const double c[3][3], float out[4]) {
  double q[4];  // w, x, y, z
  const double trace = c[0][0] + c[1][1] + c[2][2];
  // With a positive trace w is large enough to divide by: the identity has trace 3, which gives s
  // = 4 and w = 1.
  if (trace > 0.0) {
    const double s = std::sqrt(trace + 1.0) * 2.0;
    q[0] = 0.25 * s;
    q[1] = (c[2][1] - c[1][2]) / s;
    q[2] = (c[0][2] - c[2][0]) / s;
    q[3] = (c[1][0] - c[0][1]) / s;
  } else if (c[0][0] > c[1][1] && c[0][0] > c[2][2]) {
    // Here x is the largest term, which keeps the divisor away from zero: a half turn about x has
    // trace -1, yet s = 4, giving x = 1 and w = 0.
    const double s = std::sqrt(1.0 + c[0][0] - c[1][1] - c[2][2]) * 2.0;
    q[0] = (c[2][1] - c[1][2]) / s;
    q[1] = 0.25 * s;
    q[2] = (c[0][1] + c[1][0]) / s;
    q[3] = (c[0][2] + c[2][0]) / s;
  } else if (c[1][1] > c[2][2]) {
    const double s = std::sqrt(1.0 + c[1][1] - c[0][0] - c[2][2]) * 2.0;
    q[0] = (c[0][2] - c[2][0]) / s;
    q[1] = (c[0][1] + c[1][0]) / s;
    q[2] = 0.25 * s;
    q[3] = (c[1][2] + c[2][1]) / s;
  } else {
    const double s = std::sqrt(1.0 + c[2][2] - c[0][0] - c[1][1]) * 2.0;
    q[0] = (c[1][0] - c[0][1]) / s;
    q[1] = (c[0][2] + c[2][0]) / s;
    q[2] = (c[1][2] + c[2][1]) / s;
    q[3] = 0.25 * s;
  }
  const double norm = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  // Catches a NaN as well as a zero norm; both fall back to no rotation.
  if (!(norm > 1e-20)) {
    out[0] = 1.0f;
    out[1] = out[2] = out[3] = 0.0f;
    return;
  }
  for (int k = 0; k < 4; ++k) out[k] = static_cast<float>(q[k] / norm);
}

// floor as an index, held to a range where the conversion is defined.
long long FloorIndex(double v) {
  return static_cast<long long>(std::clamp(std::floor(v), -1.0e15, 1.0e15));
}

}  // namespace

// Crops the stored grid to the points' box plus a margin, then describes that window in metres:
// cell sizes, origin and rotation from gridToWorld, then the heights. On an early return out is
// left as the caller passed it.
void TnRoofGrid::ToHeightGrid(const std::vector<Point3>& points, float u,
                              shc::HeightGrid& out) const {
  if (!loaded || points.empty() || columns <= 0 || rows <= 0 || !(cell > 0.0f)) return;
  if (heights.size() < static_cast<size_t>(columns) * static_cast<size_t>(rows)) return;
  const float mpu = 1.0f / u;
  // Metres per grid unit before the matrix's own scale: u = 100 with 50 file units per metre gives
  // 0.5, and the 300 m margin is then 600 grid units.
  const float L = mpu * fileUnitsPerMetre;
  Box3 box;
  for (const Point3& p : points) box += (p * worldToGrid) / fileUnitsPerMetre;
  const double margin = kMarginMetres / std::max(L, 1e-6f);
  const long long c0 = std::max(0LL, FloorIndex((box.pmin.x - margin - originX) / cell));
  const long long c1 =
      std::min<long long>(columns - 1, FloorIndex((box.pmax.x + margin - originX) / cell));
  const long long r0 = std::max(0LL, FloorIndex((box.pmin.y - margin - originY) / cell));
  const long long r1 =
      std::min<long long>(rows - 1, FloorIndex((box.pmax.y + margin - originY) / cell));
  // The window needs at least two columns and two rows. Points far outside the grid also end here,
  // since the clamped ends cross.
  if (c1 - c0 < 1 || r1 - r0 < 1) return;

  double c[3][3];
  float scale[3];
  for (int r = 0; r < 3; ++r) {
    const Point3 row = gridToWorld.GetRow(r);
    // Each row of gridToWorld is the image of a grid axis: its length becomes the scale, its
    // direction a column for QuatOfColumns. The lower bound avoids a division by zero.
    const double length = std::max(
        1e-12, std::sqrt(static_cast<double>(row.x) * row.x + static_cast<double>(row.y) * row.y +
                         static_cast<double>(row.z) * row.z));
    scale[r] = static_cast<float>(length);
    c[0][r] = row.x / length;
    c[1][r] = row.y / length;
    c[2][r] = row.z / length;
  }
  out.rows = static_cast<int>(r1 - r0 + 1);
  out.columns = static_cast<int>(c1 - c0 + 1);
  out.cellY = L * cell * scale[1];
  out.cellX = L * cell * scale[0];
  QuatOfColumns(c, out.rotation);
  // Samples sit at cell centres: with c0 = 3, cell = 2 and originX = 10 the first x is 17.
  const Point3 first((static_cast<float>(c0) + 0.5f) * cell + originX,
                     (static_cast<float>(r0) + 0.5f) * cell + originY, 0.0f);
  const Point3 origin = (first * fileUnitsPerMetre) * gridToWorld * mpu;
  out.origin = shc::V3(origin.x, origin.y, origin.z);
  // The -1 stays wherever the source has no finite height above half a metre, a limit taken before
  // scale[2] is applied.
  out.heights.assign(static_cast<size_t>(out.rows) * static_cast<size_t>(out.columns), -1.0f);
  const float least = 0.5f / std::max(L, 1e-6f);
  for (int i = 0; i < out.rows; ++i)
    for (int j = 0; j < out.columns; ++j) {
      const float v = heights[static_cast<size_t>(c0 + j) +
                              static_cast<size_t>(r0 + i) * static_cast<size_t>(columns)];
      if (std::isfinite(v) && v > least)
        out.heights[static_cast<size_t>(i) * static_cast<size_t>(out.columns) +
                    static_cast<size_t>(j)] = v * L * scale[2];
    }
}
