/*
 * Turns an open triangle shell into a solid-looking one in place. ThickenPiece sums the face
 * normals to get one offset, counts how often each edge occurs through KeyOf, then appends a back
 * copy of each triangle and a wall at each unshared edge. ThickenPieces can run it in parallel
 * because a call writes to its own piece alone; the triangle total is summed afterwards on one
 * thread.
 */
#include "destruction/PieceThickening.h"

#include <array>
#include <cmath>
#include <map>

#include <tbb/parallel_for.h>

namespace {

using EdgeKey = std::array<int64_t, 6>;

// Both ends on a millimetre lattice (of scene units), the smaller end first, in 64 bits so
// that far coordinates never alias.
EdgeKey KeyOf(const Point3& a, const Point3& b) {
  // Rounding lets nearly equal corners match: 2.0001 and 2.0004 both become 2000.
  const std::array<int64_t, 3> qa = {std::llround(a.x * 1000.0), std::llround(a.y * 1000.0),
                                     std::llround(a.z * 1000.0)};
  const std::array<int64_t, 3> qb = {std::llround(b.x * 1000.0), std::llround(b.y * 1000.0),
                                     std::llround(b.z * 1000.0)};
  const bool aFirst = qa <= qb;
  const auto& lo = aFirst ? qa : qb;
  const auto& hi = aFirst ? qb : qa;
  return {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
}

}  // namespace

void ThickenPiece(TnPiece& piece, float thickness) {
  const size_t tris = piece.corners.size() / 3;
  // Ids beyond surfaceTriangles mark a piece that has more than its surface. That field is not
  // raised below, so a piece whose ids just matched it is skipped on a second call.
  if (piece.kind != kTnPieceBuilding || tris == 0 ||
      piece.materialIds.size() > static_cast<size_t>(std::max(0, piece.surfaceTriangles)))
    return;
  Point3 n(0, 0, 0);
  for (size_t i = 0; i < tris; ++i) {
    const Point3& p0 = piece.corners[3 * i];
    // The cross product's length is twice the triangle's area, so large faces weigh more in the
    // mean direction.
    n += CrossProd(piece.corners[3 * i + 1] - p0, piece.corners[3 * i + 2] - p0);
  }
  const float len = n.Length();
  // Written so that a NaN length returns too; normals that cancel out give no direction to offset
  // along.
  if (!(len >= 1e-9f)) return;
  const Point3 d = -(n / len) * thickness;

  std::map<EdgeKey, int> edges;
  for (size_t i = 0; i < tris; ++i)
    for (int k = 0; k < 3; ++k)
      ++edges[KeyOf(piece.corners[3 * i + static_cast<size_t>(k)],
                    piece.corners[3 * i + static_cast<size_t>((k + 1) % 3)])];

  const bool uvw = piece.cornerUvw.size() == piece.corners.size();
  const size_t ids = std::min(tris, piece.materialIds.size());
  // The appended triangles are not visited, as tris was fixed beforehand. The corners are copied
  // because insert may move the vector's storage.
  for (size_t i = 0; i < tris; ++i) {
    const Point3 p[3] = {piece.corners[3 * i], piece.corners[3 * i + 1], piece.corners[3 * i + 2]};
    const uint16_t id = i < ids ? piece.materialIds[i] : uint16_t{0};
    piece.corners.insert(piece.corners.end(), {p[2] + d, p[1] + d, p[0] + d});
    piece.materialIds.push_back(id);
    if (uvw) {
      const Point3 u2 = piece.cornerUvw[3 * i + 2], u1 = piece.cornerUvw[3 * i + 1],
                   u0 = piece.cornerUvw[3 * i];
      piece.cornerUvw.insert(piece.cornerUvw.end(), {u2, u1, u0});
    }
    for (int k = 0; k < 3; ++k) {
      const Point3 a = p[k], b = p[(k + 1) % 3];
      if (edges[KeyOf(a, b)] != 1) continue;
      // The wall runs from b to a, against the surface's a to b, which keeps the facing consistent
      // across the border.
      piece.corners.insert(piece.corners.end(), {b, a, a + d, b, a + d, b + d});
      piece.materialIds.insert(piece.materialIds.end(), {id, id});
      if (uvw)
        piece.cornerUvw.insert(piece.cornerUvw.end(),
                               {Point3(1, 0, 0), Point3(0, 0, 0), Point3(0, 0.05f, 0),
                                Point3(1, 0, 0), Point3(0, 0.05f, 0), Point3(1, 0.05f, 0)});
    }
  }
}

void ThickenPieces(TnDestruct& d, float thickness) {
  tbb::parallel_for(size_t{0}, d.pieces.size(),
                    [&d, thickness](size_t i) { ThickenPiece(d.pieces[i], thickness); });
  uint64_t triangles = 0;
  for (const TnPiece& p : d.pieces) triangles += p.materialIds.size();
  d.triangles = triangles;
}
