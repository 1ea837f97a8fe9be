/*
 * Sorts the faces of a mesh into square cells of the y-z plane, then counts how often a ray from a
 * point along +x crosses them. Build has to run first; it keeps a pointer to the mesh, and Winding
 * reads positions and box through that pointer. Both place coordinates with CellIndex, so a query
 * needs only the single cell its y and z fall in. Contains reduces the signed count to inside or
 * outside.
 */
#include "fracture/InsideGrid.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace shc {

namespace {

// Truncation toward zero, clamped; the clamp is done in float so that far points cannot overflow
// the conversion.
std::int32_t CellIndex(float value, float origin, float cell, std::int32_t n) {
  const float t = (value - origin) / cell;
  // The negated test also sends a NaN to cell 0, which keeps it away from the integer conversion.
  if (!(t > 0.0f)) return 0;
  if (t >= static_cast<float>(n - 1)) return n - 1;
  return static_cast<std::int32_t>(t);
}

}  // namespace

void InsideGrid::Build(InsideGrid& grid, const PreparedMesh& mesh) {
  grid = InsideGrid();
  grid.mesh = &mesh;
  const std::int32_t faces = mesh.FaceCount();
  // Aims at about four faces per cell: 400 faces give sqrt(100) = 10 cells a side. The limit of 64
  // is reached at 16384 faces.
  const std::int32_t n = std::max<std::int32_t>(
      1, std::min<std::int32_t>(64, static_cast<std::int32_t>(std::sqrt(faces * 0.25))));
  grid.cellsPerSide = n;
  grid.originY = mesh.boxMin.y;
  grid.originZ = mesh.boxMin.z;
  // A mesh that is flat in y or z would otherwise get a cell size of 0, which CellIndex divides
  // by.
  grid.cellY = std::fmax((mesh.boxMax.y - mesh.boxMin.y) / static_cast<float>(n), 1e-9f);
  grid.cellZ = std::fmax((mesh.boxMax.z - mesh.boxMin.z) / static_cast<float>(n), 1e-9f);
  grid.cells.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), {});
  for (std::int32_t f = 0; f < faces; ++f) {
    const V3& a = mesh.positions[static_cast<std::size_t>(mesh.triangles[3 * f])];
    const V3& b = mesh.positions[static_cast<std::size_t>(mesh.triangles[3 * f + 1])];
    const V3& c = mesh.positions[static_cast<std::size_t>(mesh.triangles[3 * f + 2])];
    const float y0 = std::fmin(a.y, std::fmin(b.y, c.y));
    const float y1 = std::fmax(a.y, std::fmax(b.y, c.y));
    const float z0 = std::fmin(a.z, std::fmin(b.z, c.z));
    const float z1 = std::fmax(a.z, std::fmax(b.z, c.z));
    const std::int32_t iy0 = CellIndex(y0, grid.originY, grid.cellY, n);
    const std::int32_t iy1 = CellIndex(y1, grid.originY, grid.cellY, n);
    const std::int32_t iz0 = CellIndex(z0, grid.originZ, grid.cellZ, n);
    const std::int32_t iz1 = CellIndex(z1, grid.originZ, grid.cellZ, n);
    // A face is listed in each cell its y-z bounding box touches, so a cell may hold faces that
    // miss it; Winding's side tests sort those out.
    for (std::int32_t iy = iy0; iy <= iy1; ++iy) {
      for (std::int32_t iz = iz0; iz <= iz1; ++iz) {
        grid.cells[static_cast<std::size_t>(iy * n + iz)].push_back(f);
      }
    }
  }
}

int InsideGrid::Winding(const InsideGrid& grid, const V3& p) {
  const PreparedMesh* mesh = grid.mesh;
  if (mesh == nullptr || grid.cells.empty()) return 0;
  if (!(p.x >= mesh->boxMin.x && p.x <= mesh->boxMax.x && p.y >= mesh->boxMin.y &&
        p.y <= mesh->boxMax.y && p.z >= mesh->boxMin.z && p.z <= mesh->boxMax.z)) {
    return 0;
  }
  const std::int32_t n = grid.cellsPerSide;
  const std::int32_t iy = CellIndex(p.y, grid.originY, grid.cellY, n);
  const std::int32_t iz = CellIndex(p.z, grid.originZ, grid.cellZ, n);
  int count = 0;
  for (std::int32_t f : grid.cells[static_cast<std::size_t>(iy * n + iz)]) {
    const std::int32_t* corner = &mesh->triangles[3 * static_cast<std::size_t>(f)];
    // A ray through a shared edge or vertex must cross exactly one of the faces there, so each
    // edge's side test is computed once per edge (from its lower vertex index) and a point on
    // the edge is moved by an infinitesimal (d, d^2) in (y, z) to decide.
    int sides[3];
    float weights[3];
    bool degenerate = false;
    for (int k = 0; k < 3; ++k) {
      std::int32_t from = corner[k];
      std::int32_t to = corner[(k + 1) % 3];
      const bool flipped = from > to;
      if (flipped) std::swap(from, to);
      const V3& u = mesh->positions[static_cast<std::size_t>(from)];
      const V3& v = mesh->positions[static_cast<std::size_t>(to)];
      float e = (v.y - u.y) * (p.z - u.z) - (v.z - u.z) * (p.y - u.y);
      int side = e > 0.0f ? 1 : (e < 0.0f ? -1 : 0);
      if (side == 0) {
        // The shift (d, d^2) changes e by -(v.z - u.z) * d + (v.y - u.y) * d^2. The first term
        // decides unless the edge has constant z, and then the second does.
        if (v.z != u.z) {
          side = u.z > v.z ? 1 : -1;
        } else if (v.y != u.y) {
          side = v.y > u.y ? 1 : -1;
        } else {
          degenerate = true;
        }
      }
      // Returns from index order to the face's own winding, so two faces that run along an edge in
      // opposite directions get opposite signs from the same test.
      if (flipped) {
        side = -side;
        e = -e;
      }
      sides[k] = side;
      // The weight of the corner opposite this edge.
      weights[(k + 2) % 3] = e;
    }
    // The ray's line passes through the face only when all three sides agree.
    if (degenerate || sides[0] != sides[1] || sides[1] != sides[2]) continue;
    const float d = weights[0] + weights[1] + weights[2];
    if (std::fabs(d) < 1e-20f) continue;
    const V3& a = mesh->positions[static_cast<std::size_t>(corner[0])];
    const V3& b = mesh->positions[static_cast<std::size_t>(corner[1])];
    const V3& c = mesh->positions[static_cast<std::size_t>(corner[2])];
    // Interpolates x at the crossing. With (y, z) corners (0,0), (1,0), (0,1) and p at (0.25,
    // 0.25) the weights are 0.5, 0.25, 0.25 and d is 1.
    const float x = (weights[0] * a.x + weights[1] * b.x + weights[2] * c.x) / d;
    // Only crossings strictly ahead of p count. The sign is that of the normal's x, so entering a
    // closed outward mesh gives -1 and leaving it +1, which cancel for a point outside.
    if (x > p.x) count += sides[0];
  }
  return count;
}

bool InsideGrid::Contains(const InsideGrid& grid, const V3& p) {
  return Winding(grid, p) != 0;
}

}  // namespace shc
