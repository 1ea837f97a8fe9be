/*
 * Cuts out the part of a mesh that belongs to one seed and returns it as pieces. BuildVoronoiCell
 * clips an enlarged box by the bisectors to nearby seeds; CutSeedCell then gathers the triangles
 * near that cell, clips them by its planes, caps the openings when the mesh is closed, welds the
 * result and splits it into connected pieces. Working memory lives in CellScratch and is reused
 * from seed to seed, with seed indices as stamps in place of clearing. CellScratch::Prepare must
 * therefore run for the mesh before its first cut, and one scratch cannot serve two cuts at the
 * same time.
 */
#include "fracture/SeedCell.h"

#include <algorithm>
#include <cmath>

#include "fracture/CapFaces.h"

namespace shc {

namespace {

constexpr int kMaxPasses = 24;

// Different cells may share a key; that costs only time, because WeldCellMesh compares real
// distances inside the bucket.
std::uint64_t WeldKey(std::int64_t ix, std::int64_t iy, std::int64_t iz) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(ix)) * 73856093ull) ^
         (static_cast<std::uint64_t>(static_cast<std::uint32_t>(iy)) * 19349663ull) ^
         (static_cast<std::uint64_t>(static_cast<std::uint32_t>(iz)) * 83492791ull);
}

// Cell coordinate through int64, so that negative coordinates wrap into the unsigned key
// instead of being converted out of range.
std::int64_t WeldCoord(float value, float h) {
  const double t = std::clamp(std::floor(static_cast<double>(value) / h), -4e18, 4e18);
  return static_cast<std::int64_t>(t);
}

// Follows parents to the root and points visited entries at their grandparents on the way, which
// shortens later walks. It therefore writes to parent even in a lookup.
std::int32_t Find(std::vector<std::int32_t>& parent, std::int32_t x) {
  while (parent[static_cast<std::size_t>(x)] != x) {
    parent[static_cast<std::size_t>(x)] =
        parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(x)])];
    x = parent[static_cast<std::size_t>(x)];
  }
  return x;
}

// Distance on one axis from p to the slab of grid cell i; the outermost cells reach to infinity
// because seeds outside the grid's box are clamped into them.
float SlabDistance(float p, float origin, float cell, std::int32_t i, std::int32_t n) {
  // For cells of size 1 from origin 0, p = 1.25 is 0.75 from cell 2 and 0 from cell 1.
  const float lo = origin + static_cast<float>(i) * cell;
  const float hi = lo + cell;
  if (i > 0 && p < lo) return lo - p;
  if (i < n - 1 && p > hi) return p - hi;
  return 0.0f;
}

// Welds the local mesh within eps (grid of 4 eps), drops collapsed triangles.
void WeldCellMesh(CellMesh& mesh, float eps, CellScratch& scratch) {
  const std::size_t vertexCount = mesh.vertices.size();
  std::vector<std::int32_t>& used = scratch.used;
  used.assign(vertexCount, 0);
  // Only vertices that a triangle uses take part, so a leftover vertex cannot become the target of
  // a weld. The others keep -1 in the map, which no face looks up.
  for (std::int32_t v : mesh.triangles) used[static_cast<std::size_t>(v)] = 1;

  const float h = 4.0f * eps;
  // Buckets are linked lists without an allocation per cell: head and tail are indexed by bucket,
  // next by vertex, and -1 ends a list.
  std::vector<std::int32_t>& map = scratch.weldMap;
  std::vector<std::int32_t>& next = scratch.weldNext;
  std::vector<std::int32_t>& head = scratch.weldHead;
  std::vector<std::int32_t>& tail = scratch.weldTail;
  map.assign(vertexCount, -1);
  next.assign(vertexCount, -1);
  head.clear();
  tail.clear();
  EdgeMap& cells = scratch.weldCells;
  cells.Reset(vertexCount);
  const float epsSq = eps * eps;
  for (std::size_t i = 0; i < vertexCount; ++i) {
    if (used[i] == 0) continue;
    const V3& p = mesh.vertices[i];
    const std::int64_t c[3] = {WeldCoord(p.x, h), WeldCoord(p.y, h), WeldCoord(p.z, h)};
    // A neighbour cell can hold a vertex within eps only when p lies within eps of that side.
    std::int64_t lo[3];
    std::int64_t hi[3];
    for (int axis = 0; axis < 3; ++axis) {
      const double f = static_cast<double>(p[axis]) / h - static_cast<double>(c[axis]);
      // eps is a quarter of a cell, so 0.3 and 0.7 leave some room for rounding around 0.25 and
      // 0.75. At f = 0.1 cells -1 and 0 are searched, at 0.5 just the home cell; at most two per
      // axis, eight in all.
      lo[axis] = f < 0.3 ? -1 : 0;
      hi[axis] = f > 0.7 ? 1 : 0;
    }
    std::int32_t match = -1;
    for (std::int64_t dx = lo[0]; dx <= hi[0] && match < 0; ++dx) {
      for (std::int64_t dy = lo[1]; dy <= hi[1] && match < 0; ++dy) {
        for (std::int64_t dz = lo[2]; dz <= hi[2] && match < 0; ++dz) {
          const std::int32_t* bucket = cells.Find(WeldKey(c[0] + dx, c[1] + dy, c[2] + dz));
          if (bucket == nullptr) continue;
          for (std::int32_t j = head[static_cast<std::size_t>(*bucket)]; j >= 0;
               j = next[static_cast<std::size_t>(j)]) {
            const V3 d = mesh.vertices[static_cast<std::size_t>(j)] - p;
            if (V3::Dot(d, d) <= epsSq) {
              match = j;
              break;
            }
          }
        }
      }
    }
    if (match >= 0) {
      // Matched vertices are not entered in a bucket, so targets map to themselves and chains do
      // not creep. With points at 0, 0.9 eps and 1.8 eps, the second joins the first and the third
      // stays separate.
      map[i] = match;
      continue;
    }
    map[i] = static_cast<std::int32_t>(i);
    bool inserted = false;
    std::int32_t& bucket =
        cells.Insert(WeldKey(c[0], c[1], c[2]), static_cast<std::int32_t>(head.size()), inserted);
    if (inserted) {
      head.push_back(static_cast<std::int32_t>(i));
      tail.push_back(static_cast<std::int32_t>(i));
    } else {
      // Appended at the tail so that a bucket is searched in entry order.
      const std::size_t b = static_cast<std::size_t>(bucket);
      next[static_cast<std::size_t>(tail[b])] = static_cast<std::int32_t>(i);
      tail[b] = static_cast<std::int32_t>(i);
    }
  }

  // Compacts the face lists in place; out does not pass f, so no entry is overwritten before it is
  // read. All lists must move together, or attributes end up on the wrong face.
  std::size_t out = 0;
  const std::size_t faces = mesh.faceSeed.size();
  for (std::size_t f = 0; f < faces; ++f) {
    const std::int32_t a = map[static_cast<std::size_t>(mesh.triangles[3 * f])];
    const std::int32_t b = map[static_cast<std::size_t>(mesh.triangles[3 * f + 1])];
    const std::int32_t c = map[static_cast<std::size_t>(mesh.triangles[3 * f + 2])];
    if (a == b || b == c || a == c) continue;
    mesh.triangles[3 * out] = a;
    mesh.triangles[3 * out + 1] = b;
    mesh.triangles[3 * out + 2] = c;
    for (std::size_t k = 0; k < 3; ++k) {
      mesh.cornerUvw[3 * out + k] = mesh.cornerUvw[3 * f + k];
      mesh.edgePlane[3 * out + k] = mesh.edgePlane[3 * f + k];
    }
    mesh.faceMaterial[out] = mesh.faceMaterial[f];
    mesh.faceSeed[out] = mesh.faceSeed[f];
    mesh.faceSmoothing[out] = mesh.faceSmoothing[f];
    ++out;
  }
  mesh.triangles.resize(3 * out);
  mesh.cornerUvw.resize(3 * out);
  mesh.edgePlane.resize(3 * out);
  mesh.faceMaterial.resize(out);
  mesh.faceSeed.resize(out);
  mesh.faceSmoothing.resize(out);
}

// True when every directed edge occurs once and its reverse once.

}  // namespace

void CellScratch::Prepare(const PreparedMesh& mesh) {
  // -1 matches no seed index. Since CutSeedCell marks triangles with the seed index, the same seed
  // can be cut again only after another Prepare; otherwise its triangles count as already seen.
  triangleStamp.assign(static_cast<std::size_t>(mesh.FaceCount()), -1);
  vertexStamp.assign(mesh.positions.size() * 2, -1);
}

bool BuildVoronoiCell(std::int32_t seedIndex, const std::vector<V3>& seeds, const SeedGrid& grid,
                      const V3& boxMin, const V3& boxMax, float margin, float eps,
                      VoronoiCell& cell, NeighbourSearch& search) {
  const V3 p = seeds[static_cast<std::size_t>(seedIndex)];
  const V3 grow(margin, margin, margin);
  // The margin puts the starting box's faces outside the mesh, so they need no cutting later and
  // cannot coincide with the surface.
  cell.SetBox(boxMin - grow, boxMax + grow);
  cell.TrackRadius(p);
  float rho = cell.TrackedRadius();
  const std::int32_t home[3] = {grid.CellOf(p.x, 0), grid.CellOf(p.y, 1), grid.CellOf(p.z, 2)};
  const std::int32_t count[3] = {grid.nx, grid.ny, grid.nz};
  const float origin[3] = {grid.origin.x, grid.origin.y, grid.origin.z};

  // Seeds are taken in rings of growing radius, nearest first; a seed within the radius of an
  // earlier pass has been handled. A seed farther than twice the cell's radius cannot cut it
  // (its bisector lies beyond every corner), so a pass only takes seeds that near. The grid is
  // scanned outwards and every seed found waits in a pool, so a later pass does not read the
  // same cells again: the cells that come within the reach of p hold every seed within it.
  std::vector<NeighbourCandidate>& pool = search.pool;
  std::vector<NeighbourCandidate>& taken = search.taken;
  pool.clear();
  // scanned is the half-width, in grid cells, of the cube read so far, coveredSq the squared reach
  // it was read for, and handledSq the squared radius whose seeds are done. The starting values of
  // -1 let the first pass take in distance 0 as well.
  std::int32_t scanned = -1;
  float coveredSq = -1.0f;
  float radius = 1.5f * grid.cell;
  float handledSq = -1.0f;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    const float reach = std::fmin(radius, 2.0f * rho);
    const float reachSq = reach * reach;
    if (reachSq > coveredSq) {
      // Grows by at least one ring. The quotient is capped before the cast, so a large reach over
      // small cells cannot overflow.
      const std::int32_t w = std::max(
          scanned + 1, static_cast<std::int32_t>(std::fmin(std::ceil(reach / grid.cell), 1e6f)));
      const float coverSq = reachSq;
      std::int32_t lo[3];
      std::int32_t hi[3];
      for (int axis = 0; axis < 3; ++axis) {
        lo[axis] = std::max(0, home[axis] - w);
        hi[axis] = std::min(home[axis] + w, count[axis] - 1);
      }
      // A cell read before lies in the earlier cube and within its cover.
      const float oldCoverSq = coveredSq;
      for (std::int32_t iz = lo[2]; iz <= hi[2]; ++iz) {
        const float dz = SlabDistance(p.z, origin[2], grid.cell, iz, grid.nz);
        if (dz * dz > coverSq) continue;
        const bool oldZ = iz >= home[2] - scanned && iz <= home[2] + scanned;
        for (std::int32_t iy = lo[1]; iy <= hi[1]; ++iy) {
          const float dy = SlabDistance(p.y, origin[1], grid.cell, iy, grid.ny);
          const float dzy = dz * dz + dy * dy;
          if (dzy > coverSq) continue;
          const bool oldY = oldZ && iy >= home[1] - scanned && iy <= home[1] + scanned;
          const std::size_t row =
              static_cast<std::size_t>(grid.nx) * static_cast<std::size_t>(iy + grid.ny * iz);
          for (std::int32_t ix = lo[0]; ix <= hi[0]; ++ix) {
            const float dx = SlabDistance(p.x, origin[0], grid.cell, ix, grid.nx);
            const float nearSq = dzy + dx * dx;
            if (nearSq > coverSq) continue;
            // Skips what an earlier pass has read. A cell inside the old cube but beyond the old
            // reach was passed over then, so it is read now.
            if (oldY && ix >= home[0] - scanned && ix <= home[0] + scanned &&
                nearSq <= oldCoverSq) {
              continue;
            }
            const std::size_t c = row + static_cast<std::size_t>(ix);
            const std::int32_t end = grid.cellStart[c + 1];
            for (std::int32_t slot = grid.cellStart[c]; slot < end; ++slot) {
              const V3& q = grid.points[static_cast<std::size_t>(slot)];
              const V3 offset = q - p;
              const float dSq = V3::Dot(offset, offset);
              if (dSq <= handledSq) continue;
              const std::int32_t j = grid.seedIds[static_cast<std::size_t>(slot)];
              if (j == seedIndex) continue;
              pool.push_back({dSq, j, q});
            }
          }
        }
      }
      scanned = w;
      coveredSq = coverSq;
    }

    // Take this pass's seeds out of the pool, nearest first (ties by seed index).
    taken.clear();
    std::size_t keep = 0;
    for (std::size_t i = 0; i < pool.size(); ++i) {
      const NeighbourCandidate& c = pool[i];
      if (c.distance <= handledSq) continue;
      if (c.distance <= reachSq) {
        // The pool holds squared distances while taken holds real ones, which the comparison with
        // rho needs.
        taken.push_back({std::sqrt(c.distance), c.seed, c.position});
        continue;
      }
      pool[keep++] = c;
    }
    pool.resize(keep);
    // In order of distance until a seed is too far; a cell that reaches the box can have
    // thousands within its first reach, so they are ordered a batch at a time.
    bool stopped = false;
    // nth_element moves the nearest of the remaining seeds to the front, and only that batch is
    // sorted. Batches of 32, 64, 128 and so on keep the work small when the cell closes after a
    // few cuts.
    for (std::size_t begin = 0, batch = 32; begin < taken.size() && !stopped; batch *= 2) {
      const auto first = taken.begin() + static_cast<std::ptrdiff_t>(begin);
      const std::size_t count = std::min(batch, taken.size() - begin);
      const auto last = first + static_cast<std::ptrdiff_t>(count);
      if (last != taken.end()) std::nth_element(first, last - 1, taken.end());
      std::sort(first, last);
      for (auto it = first; it != last; ++it) {
        const float d = it->distance;
        // The bisector lies at half the distance, so with rho = 3 a seed at 7 cannot cut. Those
        // after it are at least as far, so the pass ends.
        if (0.5f * d > rho) {
          stopped = true;
          break;
        }
        if (d < eps) continue;
        const V3& s = it->position;
        const V3 n = V3::Normalized(s - p);
        // Plane through the midpoint, facing away from p: for p at the origin and s at (4, 0, 0)
        // the offset is 2.
        const float offset = V3::Dot(n, (s + p) * 0.5f);
        if (cell.ClipByPlane(n, offset, it->seed, eps)) {
          if (cell.Empty()) return false;
          rho = cell.TrackedRadius();
        }
      }
      begin += count;
    }
    // The whole radius counts as done even if reach was cut to 2 rho, because the test below then
    // ends the loop.
    handledSq = radius * radius;
    if (0.5f * radius > rho) break;
    radius *= 2.0f;
  }
  if (cell.Empty()) return false;
  cell.Compact();
  return true;
}

void CutSeedCell(std::int32_t seedIndex, const PreparedMesh& mesh, const std::vector<V3>& seeds,
                 const SeedGrid& seedGrid, const TriangleGrid& triangleGrid,
                 const FractureSettings& settings, const InsideGrid& inside, float eps,
                 CellScratch& scratch, SeedCellOutput& out) {
  out = SeedCellOutput();
  VoronoiCell& cell = scratch.cell;
  if (!BuildVoronoiCell(seedIndex, seeds, seedGrid, mesh.boxMin, mesh.boxMax, 0.01f * mesh.diagonal,
                        eps, cell, scratch.search)) {
    return;
  }

  V3 cellMin(1e30f, 1e30f, 1e30f);
  V3 cellMax(-1e30f, -1e30f, -1e30f);
  for (const V3& q : cell.Points()) {
    cellMin = V3::Min(cellMin, q);
    cellMax = V3::Max(cellMax, q);
  }

  CellMesh& local = scratch.mesh;
  local.Clear();
  const TriangleGrid::Range range = triangleGrid.CellRange(cellMin, cellMax);
  for (std::int32_t iz = range.low[2]; iz <= range.high[2]; ++iz) {
    for (std::int32_t iy = range.low[1]; iy <= range.high[1]; ++iy) {
      for (std::int32_t ix = range.low[0]; ix <= range.high[0]; ++ix) {
        const std::size_t c =
            static_cast<std::size_t>(ix + triangleGrid.nx * (iy + triangleGrid.ny * iz));
        for (std::int32_t slot = triangleGrid.cellStart[c]; slot < triangleGrid.cellStart[c + 1];
             ++slot) {
          const std::int32_t f = triangleGrid.faceIds[static_cast<std::size_t>(slot)];
          std::int32_t& stamp = scratch.triangleStamp[static_cast<std::size_t>(f)];
          // A triangle may be listed in several grid cells; the stamp lets it into the local mesh
          // once.
          if (stamp == seedIndex) continue;
          stamp = seedIndex;
          const std::int32_t* corner = &mesh.triangles[3 * static_cast<std::size_t>(f)];
          const V3& a = mesh.positions[static_cast<std::size_t>(corner[0])];
          const V3& b = mesh.positions[static_cast<std::size_t>(corner[1])];
          const V3& cc = mesh.positions[static_cast<std::size_t>(corner[2])];
          const V3 triMin = V3::Min(a, V3::Min(b, cc));
          const V3 triMax = V3::Max(a, V3::Max(b, cc));
          if (triMin.x > cellMax.x + eps || triMax.x < cellMin.x - eps ||
              triMin.y > cellMax.y + eps || triMax.y < cellMin.y - eps ||
              triMin.z > cellMax.z + eps || triMax.z < cellMin.z - eps) {
            continue;
          }
          std::int32_t localCorner[3];
          for (int k = 0; k < 3; ++k) {
            const std::size_t v = static_cast<std::size_t>(corner[k]);
            // The first use of a vertex copies it and notes its local index; later triangles reuse
            // that, which keeps their shared edges shared.
            if (scratch.vertexStamp[2 * v] != seedIndex) {
              scratch.vertexStamp[2 * v] = seedIndex;
              scratch.vertexStamp[2 * v + 1] = static_cast<std::int32_t>(local.vertices.size());
              local.vertices.push_back(mesh.positions[v]);
            }
            localCorner[k] = scratch.vertexStamp[2 * v + 1];
          }
          // Seed -1 marks original surface; below, faces with a seed of 0 or more are reported as
          // interior.
          local.PushFace(localCorner[0], localCorner[1], localCorner[2],
                         &mesh.cornerUvw[3 * static_cast<std::size_t>(f)],
                         mesh.faceMaterial[static_cast<std::size_t>(f)], -1,
                         mesh.faceSmoothing[static_cast<std::size_t>(f)]);
        }
      }
    }
  }

  const std::int32_t faces = cell.FaceCount();
  for (std::int32_t f = 0; f < faces && local.FaceCount() > 0; ++f) {
    // Faces without a seed belong to the enlarged starting box and have nothing to cut off.
    if (cell.FaceSeed(f) < 0) continue;
    local.ClipByPlane(cell.FaceNormal(f), cell.FaceOffset(f), eps, f);
  }

  // A closed mesh has an inside, so its cut openings can be capped. An open mesh skips both
  // branches and stays an uncapped shell.
  if (mesh.closed && local.FaceCount() > 0) {
    CapCellMesh(local, cell, inside, eps, settings.interiorMaterial, &scratch.caps);
  } else if (mesh.closed) {
    // No surface crosses this cell, so it lies wholly inside or wholly outside, and one interior
    // point decides. The average of the corners is such a point, since the cell is convex;
    // counting a corner once per face does not matter.
    V3 centre;
    std::int32_t counted = 0;
    for (std::int32_t f = 0; f < faces; ++f) {
      for (std::int32_t k = 0; k < cell.FaceSize(f); ++k) centre += cell.FacePoint(f, k);
      counted += cell.FaceSize(f);
    }
    centre = centre * (1.0f / static_cast<float>(std::max(counted, 1)));
    if (!InsideGrid::Contains(inside, centre)) return;
    std::vector<std::int32_t>& pointVertex = scratch.pieceVertex;
    pointVertex.assign(cell.Points().size(), -1);
    for (std::int32_t f = 0; f < faces; ++f) {
      const std::int32_t n = cell.FaceSize(f);
      // Corners are shared by the cell's faces; one vertex each keeps the piece closed where
      // a distance match could join two corners of a small face.
      auto vertexOf = [&](std::int32_t k) {
        const std::int32_t id = cell.FaceCorner(f, k);
        std::int32_t& v = pointVertex[static_cast<std::size_t>(id)];
        if (v < 0) {
          v = static_cast<std::int32_t>(local.vertices.size());
          local.vertices.push_back(cell.Points()[static_cast<std::size_t>(id)]);
        }
        return v;
      };
      const std::int32_t first = vertexOf(0);
      // A face with n corners becomes a fan of n - 2 triangles: four give (0, 1, 2) and (0, 2, 3).
      for (std::int32_t k = 2; k < n; ++k) {
        local.AddFace(first, vertexOf(k - 1), vertexOf(k), settings.interiorMaterial,
                      cell.FaceSeed(f));
      }
    }
  }
  if (local.FaceCount() == 0) return;

  // Welding comes before the search for connected parts, which sees only shared indices: faces
  // meeting at unwelded duplicates would fall into separate pieces.
  WeldCellMesh(local, eps, scratch);
  const std::size_t faceCount = local.faceSeed.size();
  if (faceCount == 0) return;

  std::vector<std::int32_t>& parent = scratch.parent;
  parent.resize(local.vertices.size());
  for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = static_cast<std::int32_t>(i);
  for (std::size_t f = 0; f < faceCount; ++f) {
    // Joins the three corners of a face under one root, so faces that share even a single vertex
    // end up in the same component.
    const std::int32_t a = Find(parent, local.triangles[3 * f]);
    parent[static_cast<std::size_t>(Find(parent, local.triangles[3 * f + 1]))] = a;
    parent[static_cast<std::size_t>(Find(parent, local.triangles[3 * f + 2]))] = a;
  }
  // Components numbered by their first triangles.
  std::vector<std::int32_t>& component = scratch.component;
  component.assign(local.vertices.size(), -1);
  std::vector<std::int32_t>& facePiece = scratch.facePiece;
  facePiece.assign(faceCount, 0);
  std::int32_t pieces = 0;
  for (std::size_t f = 0; f < faceCount; ++f) {
    const std::size_t root = static_cast<std::size_t>(Find(parent, local.triangles[3 * f]));
    // The first face of a component gives it the next free number, so numbers run without gaps and
    // can index out.pieces.
    if (component[root] < 0) component[root] = pieces++;
    facePiece[f] = settings.splitIslands != 0 ? component[root] : 0;
  }
  if (settings.splitIslands == 0) pieces = 1;

  out.pieces.resize(static_cast<std::size_t>(pieces));
  out.faceSeed.resize(static_cast<std::size_t>(pieces));
  std::vector<std::int32_t>& pieceVertex = scratch.pieceVertex;
  // The table may still hold the corner indices of a cell filled above, so it is reset for the
  // piece vertices.
  pieceVertex.assign(local.vertices.size(), -1);
  for (std::size_t f = 0; f < faceCount; ++f) {
    Piece& piece = out.pieces[static_cast<std::size_t>(facePiece[f])];
    for (std::size_t k = 0; k < 3; ++k) {
      const std::size_t v = static_cast<std::size_t>(local.triangles[3 * f + k]);
      // A vertex belongs to one component, so one index table serves all pieces of the cell;
      // with islands kept together there is a single piece anyway.
      if (pieceVertex[v] < 0) {
        pieceVertex[v] = static_cast<std::int32_t>(piece.vertices.size());
        piece.vertices.push_back(local.vertices[v]);
      }
      piece.triangles.push_back(pieceVertex[v]);
      piece.cornerUvw.push_back(local.cornerUvw[3 * f + k]);
    }
    piece.faceMaterial.push_back(local.faceMaterial[f]);
    piece.faceSmoothing.push_back(local.faceSmoothing[f]);
    piece.faceInterior.push_back(local.faceSeed[f] >= 0 ? 1 : 0);
    // Runs parallel to the piece's faces: the neighbouring seed across a cut, or -1 on the
    // original surface.
    out.faceSeed[static_cast<std::size_t>(facePiece[f])].push_back(local.faceSeed[f]);
  }
  for (Piece& piece : out.pieces) piece.seedIndex = seedIndex;
}

}  // namespace shc
