/*
 * Cuts a triangle soup into Voronoi-like pieces with rough inner faces. CutNodeIntoPieces sets the
 * seed count from the volume, scatters seeds inside the mesh with the column grid, and bounds each
 * seed's cell by the planes halfway to its nearest neighbours. The mesh triangles are clipped to
 * that cell, then the cell's walls are added as caps where they lie inside the mesh. One
 * CutScratch is reused for all cells, and CollectCaps must run before CellBounds and WriteCaps,
 * which read its caps.
 */
#include "destruction/NodeCutter.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "destruction/MeshColumnGrid.h"
#include "gpu/Lowbias32.h"

namespace {

// A zero vector comes back unchanged, avoiding a division by zero.
Point3 Unit(const Point3& v) {
  const float len = v.Length();
  return len > 0.0f ? v / len : v;
}

// The polygon clipped by every plane in order, reusing the two buffers; false once it falls
// below a triangle.
bool ClipByPlanes(std::vector<Point3>& poly, std::vector<Point3>& scratch,
                  const TnCellPlane* planes, size_t count, size_t skip) {
  for (size_t k = 0; k < count; ++k) {
    // skip leaves one plane out; passing count or more applies them all.
    if (k == skip) continue;
    // Strictly inside everywhere, the clip would copy the polygon unchanged.
    bool inside = true;
    for (const Point3& p : poly) inside = inside && DotProd(planes[k].n, p) - planes[k].d < 0.0f;
    if (inside) continue;
    ClipPolygonByPlane(poly, planes[k], scratch);
    poly.swap(scratch);
    if (poly.size() < 3) return false;
  }
  return true;
}

// All three corners strictly beyond one wall: the triangle cannot reach the cell.
bool OutsideSomePlane(const Point3& a, const Point3& b, const Point3& c, const TnCellPlane* planes,
                      size_t count) {
  // A quick rejection that may miss triangles beyond a corner of the cell; those are removed by
  // the full clip. A corner exactly on the wall does not count as beyond it.
  for (size_t k = 0; k < count; ++k) {
    const TnCellPlane& p = planes[k];
    if (DotProd(p.n, a) - p.d > 0.0f && DotProd(p.n, b) - p.d > 0.0f &&
        DotProd(p.n, c) - p.d > 0.0f)
      return true;
  }
  return false;
}

// Projects along the axis the normal leans to most, at half scale, so the texture repeats every 2
// scene units. A wall facing mostly z takes x and y, one facing mostly x takes y and z, and ties
// fall to the later cases.
Point3 CapUvw(const Point3& q, const Point3& n) {
  const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  if (az > ax && az > ay) return Point3(0.5f * q.x, 0.5f * q.y, 0.0f);
  if (ax > ay) return Point3(0.5f * q.y, 0.5f * q.z, 0.0f);
  return Point3(0.5f * q.x, 0.5f * q.z, 0.0f);
}

// A rough cap's corner: displaced along the cap's normal, with its projected UVW.
struct CapCorner {
  Point3 at, uvw;
};

// Buffers kept from cell to cell so that their memory is reused. Entries of caps at or past kept
// are leftovers and must not be read.
struct CutScratch {
  std::vector<Point3> poly, clip;
  std::vector<std::pair<float, int>> near;
  std::vector<std::vector<Point3>> caps;  // the first `kept` hold this cell's cap polygons
  std::vector<size_t> capPlane;           // the wall each cap lies in
  std::vector<CapCorner> ring;  // a cap's corners, their midpoints to the centre, edge middles
  size_t kept = 0;
};

// The cell's walls as polygons inside box, in plane order.
void CollectCaps(const TnCellPlane* planes, size_t count, const Box3& box, const Point3& size,
                 CutScratch& s) {
  // The box as six outward planes, inside where n · p <= d; that is why the minimum sides carry a
  // negated distance.
  const TnCellPlane walls[6] = {{Point3(1, 0, 0), box.pmax.x}, {Point3(-1, 0, 0), -box.pmin.x},
                                {Point3(0, 1, 0), box.pmax.y}, {Point3(0, -1, 0), -box.pmin.y},
                                {Point3(0, 0, 1), box.pmax.z}, {Point3(0, 0, -1), -box.pmin.z}};
  // Half the side of the starting quad, longer than the box's diagonal, so the quad spans the box
  // whichever way the wall is turned.
  const float e = 2.0f * size.Length() + 1.0f;
  s.kept = 0;
  for (size_t k = 0; k < count; ++k) {
    const Point3 n = planes[k].n;
    // Crossing with z fails for a wall that nearly faces z, so x is used there instead.
    const Point3 t = std::fabs(n.z) < 0.9f ? Unit(CrossProd(n, Point3(0, 0, 1)))
                                           : Unit(CrossProd(n, Point3(1, 0, 0)));
    const Point3 b = CrossProd(n, t);
    // Centred where the box's centre projects onto the wall: a quad round the origin's
    // projection misses every node farther than its size from the world origin.
    const Point3 m = box.Center();
    const Point3 c = m - (DotProd(n, m) - planes[k].d) * n;
    s.poly.assign({c - e * t - e * b, c + e * t - e * b, c + e * t + e * b, c - e * t + e * b});
    if (!ClipByPlanes(s.poly, s.clip, walls, 6, 6)) continue;
    // Wall k is left out because the polygon lies in it, and rounding could otherwise clip the
    // polygon away.
    if (!ClipByPlanes(s.poly, s.clip, planes, count, k)) continue;
    if (s.caps.size() <= s.kept) {
      s.caps.emplace_back();
      s.capPlane.emplace_back();
    }
    s.capPlane[s.kept] = k;
    // Swapping hands the polygon over without copying and gives s.poly an old buffer to refill.
    s.caps[s.kept++].swap(s.poly);
  }
}

// The box of the cell within box: its caps and the box's faces clipped by its walls. A triangle
// outside it cannot reach the cell, so its clipping is skipped.
Box3 CellBounds(const TnCellPlane* planes, size_t count, const Box3& box, CutScratch& s) {
  Box3 bounds;
  for (size_t k = 0; k < s.kept; ++k)
    for (const Point3& p : s.caps[k]) bounds += p;
  const Point3 lo = box.pmin, hi = box.pmax;
  const Point3 faces[6][4] = {
      {{hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}},
      {{lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z}},
      {{lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}},
      {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}},
      {{lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}},
      {{lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z}}};
  for (const auto& face : faces) {
    s.poly.assign(face, face + 4);
    if (!ClipByPlanes(s.poly, s.clip, planes, count, count)) continue;
    for (const Point3& p : s.poly) bounds += p;
  }
  return bounds;
}

// Touching boxes count as overlapping, so a triangle lying on the cell's edge is still clipped.
bool Overlaps(const Box3& cell, const Point3& a, const Point3& b, const Point3& c) {
  return std::max({a.x, b.x, c.x}) >= cell.pmin.x && std::min({a.x, b.x, c.x}) <= cell.pmax.x &&
         std::max({a.y, b.y, c.y}) >= cell.pmin.y && std::min({a.y, b.y, c.y}) <= cell.pmax.y &&
         std::max({a.z, b.z, c.z}) >= cell.pmin.z && std::min({a.z, b.z, c.z}) <= cell.pmax.z;
}

void WriteCaps(const TnCellPlane* planes, const Point3& seed, const MeshColumnGrid& grid,
               float pieceSize, float roughness, uint16_t interior, CutScratch& s, TnPiece& piece) {
  size_t edges = 0;
  for (size_t k = 0; k < s.kept; ++k) edges += s.caps[k].size();
  // Each cap edge yields 4 triangles, or 12 corners: a five-sided cap makes 20 triangles. Caps
  // dropped below leave some of this space unused.
  piece.corners.reserve(piece.corners.size() + 12 * edges);
  piece.cornerUvw.reserve(piece.cornerUvw.size() + 12 * edges);
  piece.materialIds.reserve(piece.materialIds.size() + 4 * edges);
  for (size_t k = 0; k < s.kept; ++k) {
    std::vector<Point3>& v = s.caps[k];
    Point3 g(0, 0, 0);
    for (const Point3& p : v) g += p;
    g /= static_cast<float>(v.size());
    // A cap is kept or dropped as a whole by its centre; it is not trimmed to the mesh outline.
    if (!InsideMesh(grid, g)) continue;
    Point3 normal = CrossProd(v[1] - v[0], v[2] - v[0]);
    // A sliver whose first corners coincide still lies in its wall.
    normal = normal.LengthSquared() > 0.0f ? Unit(normal) : planes[s.capPlane[k]].n;
    // The cap must face away from the seed. Reversing the corners turns the winding, and the
    // normal has to follow since the displacement and the UVW use it.
    if (DotProd(normal, seed - g) > 0.0f) {
      std::reverse(v.begin(), v.end());
      normal = -normal;
    }
    // Each corner is displaced once: a corner shared by several triangles gets the same offset.
    using Corner = CapCorner;
    auto rough = [&](const Point3& q) {
      const Point3 moved = q + CapRoughness(q, pieceSize, roughness) * normal;
      return Corner{moved, CapUvw(moved, normal)};
    };
    const size_t m = v.size();
    // Three entries per corner i: the corner itself, its midpoint to the centre, and the middle of
    // the edge to corner i + 1.
    s.ring.resize(3 * m);
    for (size_t i = 0; i < m; ++i) {
      s.ring[3 * i] = rough(v[i]);
      s.ring[3 * i + 1] = rough((v[i] + g) * 0.5f);
      s.ring[3 * i + 2] = rough((v[i] + v[(i + 1) % m]) * 0.5f);
    }
    const Corner centre = rough(g);
    auto emit = [&](const Corner& a, const Corner& b, const Corner& c) {
      piece.corners.insert(piece.corners.end(), {a.at, b.at, c.at});
      piece.cornerUvw.insert(piece.cornerUvw.end(), {a.uvw, b.uvw, c.uvw});
      piece.materialIds.push_back(interior);
    };
    for (size_t i = 0; i < m; ++i) {
      const size_t j = (i + 1) % m;
      const Corner &vi = s.ring[3 * i], &ma = s.ring[3 * i + 1], &me = s.ring[3 * i + 2];
      const Corner &vj = s.ring[3 * j], &mb = s.ring[3 * j + 1];
      // The wedge from the centre to edge i is split in four: one triangle at the centre, one at
      // each outer corner and one in the middle, all with the cap's winding.
      emit(centre, ma, mb);
      emit(ma, vi, me);
      emit(mb, me, vj);
      emit(ma, me, mb);
    }
  }
}

}  // namespace

int NodeSeedCount(const Point3& size, float pieceSize, float largestPiece) {
  // Each side counts as at least a fifth of pieceSize, so a thin sheet still gets seeds. A 4 x 4 x
  // 0.1 slab with pieceSize 1 and largestPiece 2 has volume 4 x 4 x 0.2 = 3.2, and the larger of
  // 3.2 / 8 and 0.8 x 3.2 gives 2.56 before the limits.
  const double m = 0.2 * pieceSize;
  const double volume = std::max(1e-6, std::max(m, static_cast<double>(size.x)) *
                                           std::max(m, static_cast<double>(size.y)) *
                                           std::max(m, static_cast<double>(size.z)));
  const double lp = largestPiece, ps = pieceSize;
  const double u = std::max(volume / (lp * lp * lp), 0.8 * volume / (ps * ps * ps));
  // NaN (zero sizes) falls to the minimum, overflow to the maximum.
  if (!(u >= kTnMinSeeds)) return kTnMinSeeds;
  if (u >= kTnMaxSeeds) return kTnMaxSeeds;
  return static_cast<int>(u);
}

void PlaceNodeSeeds(const MeshColumnGrid& grid, const Box3& box, int count, uint32_t seed,
                    std::vector<Point3>& outSeeds) {
  outSeeds.clear();
  outSeeds.reserve(static_cast<size_t>(std::max(0, count)));
  const Point3 size = box.pmax - box.pmin;
  // Unsigned wrap-around is intended here; the same seed, box and mesh give the same points.
  const uint32_t base = seed * 2654435761u;
  for (int i = 0; i < 30 * count && static_cast<int>(outSeeds.size()) < count; ++i) {
    const uint32_t h = tn::Lowbias32(static_cast<uint32_t>(i) + base);
    const Point3 p(box.pmin.x + size.x * tn::Lowbias32Unit(h),
                   box.pmin.y + size.y * tn::Lowbias32Unit(h + 1),
                   box.pmin.z + size.z * tn::Lowbias32Unit(h + 2));
    // The first 20 tries per wanted seed must land inside the mesh, later ones are taken anywhere
    // in the box. For 8 seeds, tries 0 to 159 are tested and 160 to 239 accepted, so an open or
    // very thin mesh still gets its full count.
    if (i >= 20 * count || InsideMesh(grid, p)) outSeeds.push_back(p);
  }
}

void ClipPolygonByPlane(const std::vector<Point3>& polygon, const TnCellPlane& plane,
                        std::vector<Point3>& out) {
  // out is cleared before polygon is read, so the two must be different vectors.
  out.clear();
  const size_t n = polygon.size();
  for (size_t i = 0; i < n; ++i) {
    const Point3& p = polygon[i];
    const Point3& q = polygon[(i + 1) % n];
    const float hp = DotProd(plane.n, p) - plane.d;
    const float hq = DotProd(plane.n, q) - plane.d;
    if (hp <= 0.0f) out.push_back(p);
    // Adds the crossing point of an edge that passes through the plane. Heights of -1 and 3 give
    // -1 / -4, a quarter of the way from p to q. A corner exactly on the plane can be written
    // twice, so later steps must accept repeated points.
    if ((hp < 0.0f) != (hq < 0.0f) && std::fabs(hp - hq) > 1e-12f)
      out.push_back(p + (q - p) * (hp / (hp - hq)));
  }
}

Point3 CornerUvwAt(const Point3& q, const Point3& a, const Point3& b, const Point3& c,
                   const Point3& ua, const Point3& ub, const Point3& uc) {
  const Point3 e1 = b - a, e2 = c - a, w = q - a;
  // Solves for the weights of b and c by least squares, which also suits a q that rounding moved
  // slightly off the triangle. A triangle with almost no area has no usable weights and returns
  // the first corner's UVW.
  const float d11 = DotProd(e1, e1), d22 = DotProd(e2, e2), d12 = DotProd(e1, e2);
  const float den = d22 * d11 - d12 * d12;
  if (std::fabs(den) < 1e-20f) return ua;
  const float w1 = DotProd(w, e1), w2 = DotProd(w, e2);
  const float wb = (w1 * d22 - w2 * d12) / den;
  const float wc = (w2 * d11 - w1 * d12) / den;
  const float wa = 1.0f - wb - wc;
  return wa * ua + wb * ub + wc * uc;
}

float CapRoughness(const Point3& q, float pieceSize, float roughness) {
  // Ties the wavelength to the piece size; the lower limit keeps a zero pieceSize from dividing by
  // zero.
  const float f = 1.0f / std::max(0.0001f, 0.35f * pieceSize);
  const float x = f * q.x, y = f * q.y, z = f * q.z;
  // The sum of the two products stays within 1.6, so the offset never exceeds 0.8 x roughness
  // either way. It depends on position alone, with no random state.
  return 0.5f * roughness *
         (std::sin(std::sin(2.3f * y) + 1.7f * x) * std::cos(0.7f * z + 1.3f * y) +
          0.6f * std::sin(2.9f * z + 0.4f * x) * std::cos(3.1f * x - 1.1f * y));
}

void CutNodeIntoPieces(const std::vector<Point3>& corners, const std::vector<uint16_t>& materialIds,
                       const std::vector<Point3>& cornerUvw, float pieceSize, float largestPiece,
                       float roughness, uint32_t seed, uint32_t nodeHandle, float strengthFactor,
                       std::vector<TnPiece>& pieces, uint64_t& triangles) {
  // Drops an incomplete last triangle: 11 corners leave 9 in use.
  const size_t used = corners.size() / 3 * 3;
  if (used == 0) return;
  Box3 box;
  for (size_t i = 0; i < used; ++i) box += corners[i];
  const Point3 size = box.pmax - box.pmin;
  const int u = NodeSeedCount(size, pieceSize, largestPiece);

  MeshColumnGrid grid;
  BuildMeshColumnGrid(corners, box, pieceSize, grid);

  std::vector<Point3> seeds;
  PlaceNodeSeeds(grid, box, u, seed, seeds);

  // UVWs are used only when there is one per corner; otherwise surface corners get zero.
  const bool withUvw = cornerUvw.size() == corners.size();
  // About a quarter of the seeds, and at least one, also serve as group centres: 20 seeds make 5
  // groups.
  const size_t groupSeeds = static_cast<size_t>(std::max(1, u / 4));
  Box3 capBox = box;
  capBox.EnlargeBy(0.001f);
  CutScratch s;
  std::vector<TnCellPlane> planes;
  for (size_t ci = 0; ci < seeds.size(); ++ci) {
    const Point3 sc = seeds[ci];
    s.near.clear();
    for (size_t j = 0; j < seeds.size(); ++j)
      if (j != ci) s.near.emplace_back((seeds[j] - sc).LengthSquared(), static_cast<int>(j));
    const size_t count = std::min<size_t>(kTnCellNeighbours, s.near.size());
    // Only the nearest few need sorting. Equal distances are ordered by seed index, which keeps
    // the result repeatable.
    std::partial_sort(s.near.begin(), s.near.begin() + static_cast<std::ptrdiff_t>(count),
                      s.near.end());
    planes.clear();
    for (size_t k = 0; k < count; ++k) {
      const Point3& sj = seeds[static_cast<size_t>(s.near[k].second)];
      const Point3 n = Unit(sj - sc);
      // The plane halfway between the two seeds, facing the neighbour. Seeds at x = 0 and x = 2
      // give n = (1, 0, 0) and d = 1, and the cell keeps the side with x <= 1. A lone seed has no
      // planes, so its piece is the whole mesh without caps.
      planes.push_back({n, DotProd(n, (sj + sc) * 0.5f)});
    }

    CollectCaps(planes.data(), planes.size(), capBox, size, s);
    Box3 cell = CellBounds(planes.data(), planes.size(), capBox, s);
    // A margin against rounding, so the box test does not reject a triangle that just reaches the
    // cell.
    cell.EnlargeBy(1e-4f * size.Length() + 1e-6f);

    TnPiece piece;
    piece.node = nodeHandle;
    piece.strengthFactor = strengthFactor;
    for (size_t i = 0; i < used; i += 3) {
      const Point3& a = corners[i];
      const Point3& b = corners[i + 1];
      const Point3& c = corners[i + 2];
      if (!Overlaps(cell, a, b, c) || OutsideSomePlane(a, b, c, planes.data(), planes.size()))
        continue;
      s.poly.assign({a, b, c});
      if (!ClipByPlanes(s.poly, s.clip, planes.data(), planes.size(), planes.size())) continue;
      const uint16_t id = i / 3 < materialIds.size() ? materialIds[i / 3] : uint16_t{0};
      // Splits the convex polygon into a fan from its first corner; five corners give three
      // triangles.
      for (size_t k = 2; k < s.poly.size(); ++k) {
        const Point3 tri[3] = {s.poly[0], s.poly[k - 1], s.poly[k]};
        for (const Point3& q : tri) {
          piece.corners.push_back(q);
          piece.cornerUvw.push_back(
              withUvw ? CornerUvwAt(q, a, b, c, cornerUvw[i], cornerUvw[i + 1], cornerUvw[i + 2])
                      : Point3(0, 0, 0));
        }
        piece.materialIds.push_back(id);
      }
    }
    // A cell that holds none of the mesh's surface makes no piece, even if its walls lie inside
    // the mesh.
    if (piece.materialIds.empty()) continue;
    // Must be set before the caps are added: the first surfaceTriangles triangles are the original
    // surface and the rest are caps. The caps take the material of the first surface triangle.
    piece.surfaceTriangles = static_cast<int32_t>(piece.materialIds.size());
    WriteCaps(planes.data(), sc, grid, pieceSize, roughness, piece.materialIds.front(), s, piece);
    triangles += piece.materialIds.size();

    // Finds the closest group centre. Seeds below groupSeeds find themselves at distance 0, and a
    // tie goes to the lower index.
    size_t nearest = 0;
    float best = (seeds[0] - sc).LengthSquared();
    for (size_t g = 1; g < groupSeeds && g < seeds.size(); ++g) {
      const float d = (seeds[g] - sc).LengthSquared();
      if (d < best) {
        best = d;
        nearest = g;
      }
    }
    // The seed shifts the numbers so that nodes with different seeds tend to get separate groups:
    // nearest 3 with seed 2 gives 265. The sum is unsigned, so a large seed wraps without
    // overflow.
    piece.group = static_cast<int32_t>(static_cast<uint32_t>(nearest) + seed * 131u);
    pieces.push_back(std::move(piece));
  }
}
