/*
 * Builds the sphere list in passes that share one output. A bisected grid yields inscribed
 * spheres, a single fallback sphere stands in when none survive, and the lattice count is taken
 * before corner spheres are appended. The corner pass has to come last because it measures gaps
 * against the spheres already placed.
 */
#include "shc/SphereFill.h"

#include <algorithm>
#include <cmath>

#include "shc/MeshQueries.h"

namespace shc {
namespace {

// Cells along one axis for spacing h, kept in double so that huge ratios cannot overflow.
double AxisCells(float extent, double h) {
  // Rounds to the nearest whole cell but never below one: extent 1 with h 0.3 gives floor(3.83) =
  // 3.
  return std::max(1.0, std::floor(static_cast<double>(extent) / h + 0.5));
}

}  // namespace

void FillPieceSpheres(const Piece& piece, int target, std::vector<PieceSphere>* out,
                      int* latticeCount) {
  out->clear();
  const int wanted = std::clamp(target, 1, kMaxSpheresPerPiece);
  const V3 boxMin = piece.boxMin;
  const V3 e = V3::Max(piece.boxMax - piece.boxMin, V3(1e-9f, 1e-9f, 1e-9f));
  const float largest = std::max({e.x, e.y, e.z});
  const float smallest = std::min({e.x, e.y, e.z});

  const bool finiteBox = std::isfinite(boxMin.x) && std::isfinite(boxMin.y) &&
                         std::isfinite(boxMin.z) && std::isfinite(largest);
  if (finiteBox) {
    // The cell count never rises as h grows, and h = largest gives one cell, so hi always meets
    // the target and the casts below stay in range. A 2 x 1 x 1 box with target 16 settles near h
    // = 0.444, giving 4 x 2 x 2.
    float lo = 1e-9f, hi = largest;
    for (int step = 0; step < 40; ++step) {
      const float mid = (lo + hi) * 0.5f;
      const double cells = AxisCells(e.x, mid) * AxisCells(e.y, mid) * AxisCells(e.z, mid);
      if (cells > static_cast<double>(wanted)) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    const float h = hi;
    const int nx = static_cast<int>(AxisCells(e.x, h));
    const int ny = static_cast<int>(AxisCells(e.y, h));
    const int nz = static_cast<int>(AxisCells(e.z, h));
    for (int i = 0; i < nx; ++i) {
      for (int j = 0; j < ny; ++j) {
        for (int k = 0; k < nz; ++k) {
          const V3 p =
              boxMin + V3((i + 0.5f) * e.x / nx, (j + 0.5f) * e.y / ny, (k + 0.5f) * e.z / nz);
          if (!PointInMesh(piece.vertices, piece.triangles, p)) continue;
          const float d = DistanceToMesh(piece.vertices, piece.triangles, p);
          if (d > 1e-9f) out->push_back({p, d});
        }
      }
    }
  }

  float largestRadius = 0.0f;
  for (const PieceSphere& s : *out) largestRadius = std::max(largestRadius, s.radius);
  // The largest sphere passes its own test, so this cannot empty a filled list.
  std::erase_if(*out, [&](const PieceSphere& s) { return s.radius < 0.3f * largestRadius; });

  if (out->empty()) {
    float d = std::max(0.5f * smallest, 1e-6f);
    if (!std::isfinite(d)) d = 1e-6f;
    const V3 origin;
    if (PointInMesh(piece.vertices, piece.triangles, origin)) {
      d = std::max(std::min(d, DistanceToMesh(piece.vertices, piece.triangles, origin)), 1e-6f);
    }
    out->push_back({origin, d});
  }
  *latticeCount = static_cast<int>(out->size());

  // Corners the lattice leaves uncovered get a small sphere touching them from inside, farthest
  // corners first so that the cap goes to the outermost ones.
  const float gapLimit = 0.03f * largest;
  // Non-finite corners stay out because NaN lengths would break the ordering the sort relies on.
  std::vector<int> order;
  order.reserve(piece.vertices.size());
  for (size_t i = 0; i < piece.vertices.size(); ++i) {
    const V3& v = piece.vertices[i];
    if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) {
      order.push_back(static_cast<int>(i));
    }
  }
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return FartherFromOrigin(piece.vertices[a], piece.vertices[b]);
  });
  int added = 0;
  for (int index : order) {
    if (added >= 64) break;
    const V3 v = piece.vertices[index];
    float gap = 1e30f;
    // Corner spheres added earlier count too, so a repeated vertex sees a gap near 0 and gets no
    // second sphere.
    for (const PieceSphere& s : *out) gap = std::min(gap, V3::Length(v - s.centre) - s.radius);
    if (gap > gapLimit) {
      const float L = std::max(std::min(gapLimit, 0.5f * V3::Length(v)), 1e-7f);
      out->push_back({v - V3::Normalized(v) * L, L});
      ++added;
    }
  }
}

}  // namespace shc
