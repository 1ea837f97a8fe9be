/*
 * Cuts one convex cell out of a closed mesh and tidies the result. Source faces near the cell are
 * gathered through a grid into a small local mesh, clipped by the cell's planes and capped; when
 * no face survives, one inside test decides between the whole cell and nothing. The result is then
 * welded, and that must come before any split into islands, because islands are told apart by
 * shared vertex indices alone. Throughout, a face carries the number of the cell across it, which
 * is how bonds are found later.
 */
#include "fracture/blast/CellCut.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "fracture/CapFaces.h"
#include "fracture/CellMesh.h"

namespace shc::blast {

namespace {

struct Cell3 {
  std::int64_t x, y, z;
  bool operator==(const Cell3& o) const { return x == o.x && y == o.y && z == o.z; }
};

struct Cell3Hash {
  std::size_t operator()(const Cell3& c) const {
    std::uint64_t h = static_cast<std::uint64_t>(c.x) * 73856093ull;
    h ^= static_cast<std::uint64_t>(c.y) * 19349663ull;
    h ^= static_cast<std::uint64_t>(c.z) * 83492791ull;
    return static_cast<std::size_t>(h * 0x9e3779b97f4a7c15ull);
  }
};

// The clamp keeps the quotient within int64 range, with room for the steps of one cell that
// WeldPiece takes to each side.
std::int64_t Quantise(float v, float h) {
  return static_cast<std::int64_t>(
      std::clamp(std::floor(static_cast<double>(v) / static_cast<double>(h)), -4e18, 4e18));
}

// Follows parents up to the root and points visited nodes at their grandparents on the way, which
// keeps later walks short.
std::int32_t FindRoot(std::vector<std::int32_t>& parent, std::int32_t x) {
  while (parent[static_cast<std::size_t>(x)] != x) {
    std::int32_t& p = parent[static_cast<std::size_t>(x)];
    p = parent[static_cast<std::size_t>(p)];
    x = p;
  }
  return x;
}

}  // namespace

void CutPiece::PushFace(std::int32_t a, std::int32_t b, std::int32_t c, const V3* corners,
                        std::int32_t faceMaterial, std::int32_t faceSmoothing,
                        std::int32_t across) {
  // The per-face arrays grow together here, three entries for triangles and uvw and one for the
  // others; FaceCount relies on them staying in step.
  triangles.insert(triangles.end(), {a, b, c});
  for (int k = 0; k < 3; ++k) uvw.push_back(corners != nullptr ? corners[k] : V3());
  material.push_back(faceMaterial);
  smoothing.push_back(faceSmoothing);
  neighbour.push_back(across);
}

void WeldPiece(CutPiece& piece, float eps) {
  // With buckets four times eps wide, two points within eps are at most one bucket apart on each
  // axis, so the 27 buckets around a point suffice. The lower bound avoids a division by zero when
  // eps is 0.
  const float h = std::fmax(4.0f * eps, 1e-30f);
  const float epsSq = eps * eps;
  std::unordered_map<Cell3, std::vector<std::int32_t>, Cell3Hash> cells;
  std::vector<std::int32_t> used(piece.vertices.size(), 0);
  for (std::int32_t v : piece.triangles) used[static_cast<std::size_t>(v)] = 1;
  std::vector<std::int32_t> map(piece.vertices.size(), -1);
  std::vector<V3> kept;
  for (std::size_t i = 0; i < piece.vertices.size(); ++i) {
    // An unused vertex keeps -1 in map, which no face ever looks up.
    if (used[i] == 0) continue;
    const V3& p = piece.vertices[i];
    const Cell3 c{Quantise(p.x, h), Quantise(p.y, h), Quantise(p.z, h)};
    std::int32_t match = -1;
    for (std::int64_t dz = -1; dz <= 1 && match < 0; ++dz) {
      for (std::int64_t dy = -1; dy <= 1 && match < 0; ++dy) {
        for (std::int64_t dx = -1; dx <= 1 && match < 0; ++dx) {
          const auto found = cells.find(Cell3{c.x + dx, c.y + dy, c.z + dz});
          if (found == cells.end()) continue;
          for (std::int32_t k : found->second) {
            const V3 d = kept[static_cast<std::size_t>(k)] - p;
            // Distance is taken to the kept vertex, which never moves, so chains do not creep: of
            // points at 0, 0.8 and 1.6 eps on a line, the second joins the first and the third is
            // kept as a new vertex.
            if (V3::Dot(d, d) <= epsSq) {
              match = k;
              break;
            }
          }
        }
      }
    }
    if (match < 0) {
      match = static_cast<std::int32_t>(kept.size());
      kept.push_back(p);
      cells[c].push_back(match);
    }
    map[i] = match;
  }
  CutPiece out;
  out.cell = piece.cell;
  out.vertices = std::move(kept);
  const std::size_t faces = piece.FaceCount();
  for (std::size_t f = 0; f < faces; ++f) {
    const std::int32_t a = map[static_cast<std::size_t>(piece.triangles[3 * f])];
    const std::int32_t b = map[static_cast<std::size_t>(piece.triangles[3 * f + 1])];
    const std::int32_t c = map[static_cast<std::size_t>(piece.triangles[3 * f + 2])];
    if (a == b || b == c || a == c) continue;
    out.PushFace(a, b, c, &piece.uvw[3 * f], piece.material[f], piece.smoothing[f],
                 piece.neighbour[f]);
  }
  piece = std::move(out);
}

bool CutByCell(const PreparedMesh& mesh, const TriangleGrid& grid, const InsideGrid& inside,
               const VoronoiCell& cell, float eps, std::int32_t interiorMaterial,
               CellCutScratch& scratch, CutPiece& out) {
  out = CutPiece();
  if (cell.Empty()) return false;
  // A scratch last used with another face count starts afresh. Otherwise the growing pass number
  // makes old stamps stale, so nothing has to be cleared between cells.
  if (scratch.stamp.size() != static_cast<std::size_t>(mesh.FaceCount())) {
    scratch.stamp.assign(static_cast<std::size_t>(mesh.FaceCount()), -1);
    scratch.pass = 0;
  }
  const std::int32_t pass = scratch.pass++;
  V3 lo(1e30f, 1e30f, 1e30f);
  V3 hi(-1e30f, -1e30f, -1e30f);
  const std::int32_t faces = cell.FaceCount();
  for (std::int32_t f = 0; f < faces; ++f) {
    for (std::int32_t k = 0; k < cell.FaceSize(f); ++k) {
      lo = V3::Min(lo, cell.FacePoint(f, k));
      hi = V3::Max(hi, cell.FacePoint(f, k));
    }
  }

  CellMesh local;
  std::unordered_map<std::int32_t, std::int32_t> localVertex;
  // Only faces listed in grid cells that overlap the Voronoi cell's bounding box are gathered. A
  // face can be listed in several grid cells, and the stamp lets it in once.
  const TriangleGrid::Range range = grid.CellRange(lo, hi);
  for (std::int32_t iz = range.low[2]; iz <= range.high[2]; ++iz) {
    for (std::int32_t iy = range.low[1]; iy <= range.high[1]; ++iy) {
      for (std::int32_t ix = range.low[0]; ix <= range.high[0]; ++ix) {
        const std::size_t c = static_cast<std::size_t>(ix + grid.nx * (iy + grid.ny * iz));
        for (std::int32_t slot = grid.cellStart[c]; slot < grid.cellStart[c + 1]; ++slot) {
          const std::int32_t f = grid.faceIds[static_cast<std::size_t>(slot)];
          std::int32_t& stamp = scratch.stamp[static_cast<std::size_t>(f)];
          if (stamp == pass) continue;
          stamp = pass;
          const std::int32_t* corner = &mesh.triangles[3 * static_cast<std::size_t>(f)];
          std::int32_t ids[3];
          for (int k = 0; k < 3; ++k) {
            // Each source vertex is copied on first use and then reused, so faces that shared a
            // vertex in the source still share it in the local mesh.
            const auto [it, inserted] =
                localVertex.emplace(corner[k], static_cast<std::int32_t>(local.vertices.size()));
            if (inserted)
              local.vertices.push_back(mesh.positions[static_cast<std::size_t>(corner[k])]);
            ids[k] = it->second;
          }
          // The -1 marks the face as source surface; it ends up in neighbour.
          local.PushFace(ids[0], ids[1], ids[2], &mesh.cornerUvw[3 * static_cast<std::size_t>(f)],
                         mesh.faceMaterial[static_cast<std::size_t>(f)], -1,
                         mesh.faceSmoothing[static_cast<std::size_t>(f)]);
        }
      }
    }
  }
  for (std::int32_t f = 0; f < faces && local.FaceCount() > 0; ++f) {
    if (cell.FaceSeed(f) < 0) continue;
    local.ClipByPlane(cell.FaceNormal(f), cell.FaceOffset(f), eps);
  }
  if (local.FaceCount() > 0) {
    CapCellMesh(local, cell, inside, eps, interiorMaterial);
  } else {
    // No surface reaches into the cell: it lies wholly inside or wholly outside the mesh.
    V3 centre;
    std::int32_t counted = 0;
    for (std::int32_t f = 0; f < faces; ++f) {
      for (std::int32_t k = 0; k < cell.FaceSize(f); ++k) centre += cell.FacePoint(f, k);
      counted += cell.FaceSize(f);
    }
    // The mean of a convex cell's corners lies inside it, even though a corner counts once for
    // each face it is on. As no surface is left in the cell, this one point answers for the whole
    // of it.
    centre = centre * (1.0f / static_cast<float>(std::max(counted, 1)));
    if (!InsideGrid::Contains(inside, centre)) return false;
    // Maps cell points to local vertices, -1 until first used, so that neighbouring faces share
    // corners and the copied cell is a closed body.
    std::vector<std::int32_t> pointVertex(cell.Points().size(), -1);
    for (std::int32_t f = 0; f < faces; ++f) {
      const auto vertexOf = [&](std::int32_t k) {
        const std::size_t point = static_cast<std::size_t>(cell.FaceCorner(f, k));
        std::int32_t& v = pointVertex[point];
        if (v < 0) {
          v = static_cast<std::int32_t>(local.vertices.size());
          local.vertices.push_back(cell.Points()[point]);
        }
        return v;
      };
      const std::int32_t first = vertexOf(0);
      // Fans the polygon from its first corner: five corners give (0,1,2), (0,2,3) and (0,3,4).
      for (std::int32_t k = 2; k < cell.FaceSize(f); ++k) {
        local.AddFace(first, vertexOf(k - 1), vertexOf(k), interiorMaterial, cell.FaceSeed(f));
      }
    }
  }
  out.vertices = local.vertices;
  const std::size_t count = static_cast<std::size_t>(local.FaceCount());
  for (std::size_t f = 0; f < count; ++f) {
    out.PushFace(local.triangles[3 * f], local.triangles[3 * f + 1], local.triangles[3 * f + 2],
                 &local.cornerUvw[3 * f], local.faceMaterial[f], local.faceSmoothing[f],
                 local.faceSeed[f]);
  }
  // The cell number is still -1 here; the caller sets it once the cut has succeeded. Welding can
  // collapse the last face, hence the count after it.
  WeldPiece(out, eps);
  return out.FaceCount() > 0;
}

void SplitIslands(const CutPiece& piece, std::vector<CutPiece>& out) {
  out.clear();
  const std::size_t faces = piece.FaceCount();
  // Union-find over vertices: each face joins its three corners, so two faces end under one root
  // exactly when a chain of shared vertices links them.
  std::vector<std::int32_t> parent(piece.vertices.size());
  for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = static_cast<std::int32_t>(i);
  for (std::size_t f = 0; f < faces; ++f) {
    const std::int32_t a = FindRoot(parent, piece.triangles[3 * f]);
    // a stays a root through both joins, even when a corner is already in its set, because its
    // parent is then set to itself.
    parent[static_cast<std::size_t>(FindRoot(parent, piece.triangles[3 * f + 1]))] = a;
    parent[static_cast<std::size_t>(FindRoot(parent, piece.triangles[3 * f + 2]))] = a;
  }
  std::vector<std::int32_t> island(piece.vertices.size(), -1);
  // One table serves every island, since a vertex belongs to exactly one and its local number is
  // never needed in another.
  std::vector<std::int32_t> local(piece.vertices.size(), -1);
  for (std::size_t f = 0; f < faces; ++f) {
    const std::size_t root = static_cast<std::size_t>(FindRoot(parent, piece.triangles[3 * f]));
    if (island[root] < 0) {
      island[root] = static_cast<std::int32_t>(out.size());
      out.emplace_back();
      out.back().cell = piece.cell;
    }
    CutPiece& part = out[static_cast<std::size_t>(island[root])];
    std::int32_t ids[3];
    for (int k = 0; k < 3; ++k) {
      const std::size_t v =
          static_cast<std::size_t>(piece.triangles[3 * f + static_cast<std::size_t>(k)]);
      if (local[v] < 0) {
        local[v] = static_cast<std::int32_t>(part.vertices.size());
        part.vertices.push_back(piece.vertices[v]);
      }
      ids[k] = local[v];
    }
    part.PushFace(ids[0], ids[1], ids[2], &piece.uvw[3 * f], piece.material[f], piece.smoothing[f],
                  piece.neighbour[f]);
  }
}

}  // namespace shc::blast
