/*
 * Breaks a mesh wall by wall: nearly flat face groups become thin closed slabs, the slabs are cut
 * separately, and the pieces are merged and bonded across walls. FractureWalls drives the
 * sequence. BuildWalls must finish filling the WallJob before any worker starts, because the
 * workers read its welded corners, normals and face lists without locking. Workers claim walls
 * through the shared counter nextWall and write to the result slot of the wall they claimed. The
 * merge then runs on the calling side in wall order, so the numbering of pieces does not depend on
 * which worker finished first.
 */
#include "fracture/WallsMode.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "fracture/CutStop.h"
#include "fracture/FractureObject.h"
#include "fracture/PreparedMesh.h"
#include "fracture/VoronoiCell.h"
#include "fracture/WorkerTeam.h"
#include "gpu/Lowbias32.h"

namespace shc {

namespace {

using Clock = std::chrono::steady_clock;

// The weld keeps every bit of its cell coordinates, so vertices far from the origin are never
// welded together by a key that wrapped.
struct CellKey {
  std::int64_t x, y, z;
  bool operator==(const CellKey& o) const { return x == o.x && y == o.y && z == o.z; }
};

// The products wrap in unsigned arithmetic, which is well defined for negative coordinates too. A
// collision costs only lookup time, since the map still compares all three coordinates. The shift
// folds high bits into the low ones before the last multiplication.
struct CellKeyHash {
  std::size_t operator()(const CellKey& k) const {
    std::uint64_t h = static_cast<std::uint64_t>(k.x) * 73856093ull;
    h ^= static_cast<std::uint64_t>(k.y) * 19349663ull;
    h ^= static_cast<std::uint64_t>(k.z) * 83492791ull;
    h ^= h >> 29;
    return static_cast<std::size_t>(h * 0xbf58476d1ce4e5b9ull);
  }
};

// Floor rather than truncation keeps cells equally wide across zero: -0.3 goes to -1, not to 0.
// The clamp comes before the cast because converting a double outside the 64-bit range is
// undefined; 4e18 lies inside that range.
std::int64_t CellCoord(double t) {
  return static_cast<std::int64_t>(std::clamp(std::floor(t), -4e18, 4e18));
}

// The key ignores direction: (7, 3) and (3, 7) both give 3 in the high half and 7 in the low half.
// Two faces that run along a shared edge in opposite directions therefore meet in the same map
// entry.
std::uint64_t EdgeKey(std::int32_t a, std::int32_t b) {
  const std::uint32_t lo = static_cast<std::uint32_t>(std::min(a, b));
  const std::uint32_t hi = static_cast<std::uint32_t>(std::max(a, b));
  return (static_cast<std::uint64_t>(lo) << 32) | hi;
}

// Follows parents to the entry that is its own parent, halving the path on the way. With the chain
// 4 -> 3 -> 2 -> 1, a lookup of 4 relinks 4 to 2 and then returns 1. Even a lookup writes to
// parent, so it must not run concurrently on one shared vector.
std::int32_t FindRoot(std::vector<std::int32_t>& parent, std::int32_t x) {
  while (parent[static_cast<std::size_t>(x)] != x) {
    std::int32_t& p = parent[static_cast<std::size_t>(x)];
    p = parent[static_cast<std::size_t>(p)];
    x = p;
  }
  return x;
}

// Dropping 8 bits leaves a 24-bit integer, which a float holds exactly. Scaling by 2^-24 gives a
// value from 0 up to 16777215/16777216, so 1 is never returned. The same base and key give the
// same fraction on any thread.
float HashFraction(std::uint32_t base, std::uint32_t key) {
  return static_cast<float>(tn::Lowbias32(tn::Lowbias32(base) ^ (key * 0x9e3779b9u)) >> 8) *
         (1.0f / 16777216.0f);
}

// Face areas are recomputed per wall from the welded corners; the job keeps only normals.
double FaceArea(const WallJob& job, std::int32_t f) {
  const std::int32_t* t = &job.mesh->triangles[3 * static_cast<std::size_t>(f)];
  const V3& a = job.welded[static_cast<std::size_t>(job.weldOf[static_cast<std::size_t>(t[0])])];
  const V3& b = job.welded[static_cast<std::size_t>(job.weldOf[static_cast<std::size_t>(t[1])])];
  const V3& c = job.welded[static_cast<std::size_t>(job.weldOf[static_cast<std::size_t>(t[2])])];
  return 0.5 * static_cast<double>(V3::Length(V3::Cross(b - a, c - a)));
}

// Builds the closed solid that gets cut: the wall's faces in front, a copy moved by thickness
// against n with its winding reversed, and a rim along the open edges. With k front corners, front
// corner i has its back twin at i + k. outFront receives the front corners alone, for the caller's
// fallback seed. The per-face and per-corner arrays must grow in step with triangles.
FractureMesh SlabMesh(const WallJob& job, std::int32_t wall, const V3& n,
                      std::vector<V3>& outFront) {
  const FractureMesh& mesh = *job.mesh;
  const std::vector<std::int32_t>& faces = job.wallFaces[static_cast<std::size_t>(wall)];
  const bool hasIds = !mesh.faceMaterial.empty();
  const bool hasUvw = mesh.cornerUvw.size() == mesh.triangles.size();
  const auto material = [&](std::int32_t f) {
    return static_cast<std::size_t>(f) < mesh.faceMaterial.size()
               ? mesh.faceMaterial[static_cast<std::size_t>(f)]
               : 0;
  };
  std::unordered_map<std::int32_t, std::int32_t> local;
  outFront.clear();
  std::vector<std::int32_t> front;
  for (std::int32_t f : faces) {
    for (int k = 0; k < 3; ++k) {
      const std::int32_t w =
          job.weldOf[static_cast<std::size_t>(mesh.triangles[3 * static_cast<std::size_t>(f) + k])];
      // Corners are numbered in order of first use. A repeated corner finds its earlier number, so
      // neighbouring triangles share indices, which the edge matching below depends on.
      const auto [it, inserted] = local.emplace(w, static_cast<std::int32_t>(outFront.size()));
      if (inserted) outFront.push_back(job.welded[static_cast<std::size_t>(w)]);
      front.push_back(it->second);
    }
  }
  const std::int32_t k = static_cast<std::int32_t>(outFront.size());
  FractureMesh slab;
  slab.positions = outFront;
  for (const V3& p : outFront) slab.positions.push_back(p - n * job.thickness);
  const V3 zero;
  std::set<std::pair<std::int32_t, std::int32_t>> edges;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    const std::int32_t f = faces[i];
    const std::int32_t a = front[3 * i];
    const std::int32_t b = front[3 * i + 1];
    const std::int32_t c = front[3 * i + 2];
    const V3* uvw = hasUvw ? &mesh.cornerUvw[3 * static_cast<std::size_t>(f)] : nullptr;
    slab.triangles.insert(slab.triangles.end(), {a, b, c});
    slab.faceMaterial.push_back(material(f));
    slab.faceSmoothing.push_back(0);
    for (int corner = 0; corner < 3; ++corner) slab.cornerUvw.push_back(uvw ? uvw[corner] : zero);
    // The back faces the other way, so its corners run c, b, a. The texture coordinates are
    // appended from corner 2 down to 0 to stay with the same corners.
    slab.triangles.insert(slab.triangles.end(), {c + k, b + k, a + k});
    slab.faceMaterial.push_back(material(f));
    slab.faceSmoothing.push_back(0);
    for (int corner = 2; corner >= 0; --corner) slab.cornerUvw.push_back(uvw ? uvw[corner] : zero);
    edges.insert({a, b});
    edges.insert({b, c});
    edges.insert({c, a});
  }
  const std::int32_t side = hasIds ? material(faces.front()) : job.settings->interiorMaterial;
  for (const auto& [p, q] : edges) {
    // An edge also present in the opposite direction lies between two faces of the wall and needs
    // no rim.
    if (edges.count({q, p}) != 0) continue;
    // The front face runs p to q, so the rim runs q to p to keep the orientation consistent. With
    // k = 4, p = 0 and q = 1 the two triangles are (1, 0, 4) and (1, 4, 5); the second runs 4 to 5
    // where the back face runs 5 to 4.
    slab.triangles.insert(slab.triangles.end(), {q, p, p + k, q, p + k, q + k});
    for (int t = 0; t < 2; ++t) {
      slab.faceMaterial.push_back(side);
      slab.faceSmoothing.push_back(0);
      for (int corner = 0; corner < 3; ++corner) slab.cornerUvw.push_back(zero);
    }
  }
  return slab;
}

// Welded vertices, face normals and walls of the mesh, into job; faceArea gets every face's area.
void BuildWalls(const FractureMesh& mesh, float weldCell, double sliverArea, WallJob& job,
                std::vector<double>& faceArea) {
  const std::size_t faces = mesh.triangles.size() / 3;
  std::unordered_map<CellKey, std::int32_t, CellKeyHash> cells;
  cells.reserve(mesh.positions.size());
  job.weldOf.resize(mesh.positions.size());
  for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
    const V3& p = mesh.positions[i];
    // Adding 0.5 before the floor rounds to the nearest lattice point. With a cell of 0.01, x =
    // 0.006 and x = 0.014 both get 1 and can weld, while 0.004 gets 0. Welding thus depends on
    // sharing a lattice point, not on a distance, and the first vertex to arrive supplies the
    // position.
    const CellKey key{CellCoord(static_cast<double>(p.x) / weldCell + 0.5),
                      CellCoord(static_cast<double>(p.y) / weldCell + 0.5),
                      CellCoord(static_cast<double>(p.z) / weldCell + 0.5)};
    const auto [it, inserted] = cells.emplace(key, static_cast<std::int32_t>(job.welded.size()));
    if (inserted) job.welded.push_back(p);
    job.weldOf[i] = it->second;
  }

  job.faceNormal.assign(faces, V3());
  faceArea.assign(faces, 0.0);
  std::unordered_map<std::uint64_t, std::vector<std::int32_t>> edgeFaces;
  const auto corner = [&](std::size_t f, int k) {
    return job
        .weldOf[static_cast<std::size_t>(mesh.triangles[3 * f + static_cast<std::size_t>(k)])];
  };
  for (std::size_t f = 0; f < faces; ++f) {
    const V3& a = job.welded[static_cast<std::size_t>(corner(f, 0))];
    const V3& b = job.welded[static_cast<std::size_t>(corner(f, 1))];
    const V3& c = job.welded[static_cast<std::size_t>(corner(f, 2))];
    const V3 cross = V3::Cross(b - a, c - a);
    faceArea[f] = 0.5 * static_cast<double>(V3::Length(cross));
    // Written as a negation so that a NaN area is caught as well. Such a face, for instance one
    // whose corners welded together, gets no edge entries and keeps region -1, so it ends up in no
    // wall.
    if (!(faceArea[f] > 0.0)) {
      faceArea[f] = 0.0;
      continue;
    }
    job.faceNormal[f] = V3::Normalized(cross);
    const std::int32_t self = static_cast<std::int32_t>(f);
    // An edge maps to a list rather than a pair, so edges shared by more than two faces still
    // connect all of them.
    edgeFaces[EdgeKey(corner(f, 1), corner(f, 0))].push_back(self);
    edgeFaces[EdgeKey(corner(f, 2), corner(f, 1))].push_back(self);
    edgeFaces[EdgeKey(corner(f, 0), corner(f, 2))].push_back(self);
  }

  // Regions: floods of faces within acos(0.995) of the face that started them.
  std::vector<std::int32_t> region(faces, -1);
  std::vector<double> regionArea;
  std::vector<V3> regionNormal;
  std::vector<std::int32_t> stack;
  for (std::size_t f = 0; f < faces; ++f) {
    if (faceArea[f] <= 0.0 || region[f] >= 0) continue;
    const std::int32_t r = static_cast<std::int32_t>(regionArea.size());
    const V3 start = job.faceNormal[f];
    region[f] = r;
    stack.assign(1, static_cast<std::int32_t>(f));
    double area = 0.0;
    V3 normalSum;
    while (!stack.empty()) {
      const std::size_t g = static_cast<std::size_t>(stack.back());
      stack.pop_back();
      area += faceArea[g];
      normalSum += job.faceNormal[g] * static_cast<float>(faceArea[g]);
      for (int k = 0; k < 3; ++k) {
        const auto found = edgeFaces.find(EdgeKey(corner(g, k), corner(g, (k + 1) % 3)));
        if (found == edgeFaces.end()) continue;
        for (std::int32_t h : found->second) {
          const std::size_t hs = static_cast<std::size_t>(h);
          // The comparison is with the starting face, not with the neighbour just left, so a
          // curved surface cannot drift into one region. If strips turn by 4 degrees each, the
          // strip at 4 degrees joins (cosine 0.998) and the one at 8 degrees (0.990) does not.
          if (region[hs] >= 0 || V3::Dot(job.faceNormal[hs], start) <= 0.995f) continue;
          // Marked when pushed, not when popped; otherwise a face reachable over two edges could
          // be stacked twice and its area counted twice.
          region[hs] = r;
          stack.push_back(h);
        }
      }
    }
    regionArea.push_back(area);
    regionNormal.push_back(V3::Normalized(normalSum));
  }

  // Slivers join a neighbouring region within about 30 degrees; two large regions never merge.
  std::vector<std::int32_t> parent(regionArea.size());
  for (std::size_t r = 0; r < parent.size(); ++r) parent[r] = static_cast<std::int32_t>(r);
  // Entries are current for roots only; a merged region's own entry goes stale, so look up the
  // root before reading an area.
  std::vector<double> rootArea = regionArea;
  for (std::size_t f = 0; f < faces; ++f) {
    if (region[f] < 0) continue;
    for (int k = 0; k < 3; ++k) {
      const auto found = edgeFaces.find(EdgeKey(corner(f, k), corner(f, (k + 1) % 3)));
      if (found == edgeFaces.end()) continue;
      for (std::int32_t g : found->second) {
        if (region[static_cast<std::size_t>(g)] < 0) continue;
        const std::int32_t ra = FindRoot(parent, region[f]);
        const std::int32_t rb = FindRoot(parent, region[static_cast<std::size_t>(g)]);
        if (ra == rb) continue;
        const double aa = rootArea[static_cast<std::size_t>(ra)];
        const double ab = rootArea[static_cast<std::size_t>(rb)];
        // The areas tested are those of the merged groups. With sliverArea = 1, groups of 0.4 and
        // 0.3 merge into 0.7, which is still small enough to join a neighbour of 5; two groups of
        // 1 or more stay apart.
        if (!(aa < sliverArea || ab < sliverArea)) continue;
        if (V3::Dot(regionNormal[static_cast<std::size_t>(ra)],
                    regionNormal[static_cast<std::size_t>(rb)]) < 0.866f) {
          continue;
        }
        // The larger group stays root, so its region normal goes on standing for the whole group
        // in later angle tests. Normals are not averaged again after a merge.
        const std::int32_t keep = ab > aa ? rb : ra;
        const std::int32_t gone = keep == ra ? rb : ra;
        parent[static_cast<std::size_t>(gone)] = keep;
        rootArea[static_cast<std::size_t>(keep)] += rootArea[static_cast<std::size_t>(gone)];
      }
    }
  }

  std::vector<std::int32_t> wallOfRoot(regionArea.size(), -1);
  std::vector<std::int32_t> wallOfRegion(regionArea.size(), -1);
  std::int32_t walls = 0;
  // Walls are numbered by the first region that reaches each root. That number also enters the
  // seed hash in WallSeeds, so changing this order changes where the seeds fall.
  for (std::size_t r = 0; r < regionArea.size(); ++r) {
    std::int32_t& wall =
        wallOfRoot[static_cast<std::size_t>(FindRoot(parent, static_cast<std::int32_t>(r)))];
    if (wall < 0) wall = walls++;
    wallOfRegion[r] = wall;
  }
  job.wallFaces.assign(static_cast<std::size_t>(walls), {});
  // Faces are appended in ascending order. A region holds at least the face that started it, so no
  // wall's list is empty and SlabMesh may read faces.front().
  for (std::size_t f = 0; f < faces; ++f) {
    if (region[f] < 0) continue;
    job.wallFaces[static_cast<std::size_t>(wallOfRegion[static_cast<std::size_t>(region[f])])]
        .push_back(static_cast<std::int32_t>(f));
  }
}

// Cross-wall contacts: vertex pairs of pieces of different walls within J of each other.
void CrossWallBonds(FractureResult& result, const std::vector<std::int32_t>& wallOfPiece,
                    float joint, float area) {
  struct Entry {
    V3 p;
    std::int32_t piece;
  };
  // Each axis keeps its low 21 bits, so cells 2^21 apart share a key. That adds candidates but no
  // false contacts, because the real distance is tested afterwards.
  const auto pack = [](std::int32_t ix, std::int32_t iy, std::int32_t iz) {
    const std::uint64_t mask = (1ull << 21) - 1;
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(ix)) & mask) |
           ((static_cast<std::uint64_t>(static_cast<std::uint32_t>(iy)) & mask) << 21) |
           ((static_cast<std::uint64_t>(static_cast<std::uint32_t>(iz)) & mask) << 42);
  };
  const auto coord = [joint](float x) {
    return static_cast<std::int32_t>(
        std::clamp(std::floor(static_cast<double>(x) / joint), -2147483648.0, 2147483647.0));
  };
  std::vector<Entry> entries;
  std::vector<std::int32_t> cellX, cellY, cellZ;
  std::unordered_map<std::uint64_t, std::vector<std::int32_t>> grid;
  for (std::size_t i = 0; i < result.pieces.size(); ++i) {
    const Piece& piece = result.pieces[i];
    for (const V3& v : piece.vertices) {
      // Piece vertices are stored relative to the piece, so they are rotated and moved into the
      // common space before distances between pieces mean anything.
      const V3 w = piece.position + V3::Rotate(piece.rotation, v);
      const std::int32_t e = static_cast<std::int32_t>(entries.size());
      entries.push_back({w, static_cast<std::int32_t>(i)});
      cellX.push_back(coord(w.x));
      cellY.push_back(coord(w.y));
      cellZ.push_back(coord(w.z));
      grid[pack(cellX.back(), cellY.back(), cellZ.back())].push_back(e);
    }
  }
  struct Contact {
    V3 sum;
    std::int32_t count = 0;
  };
  std::map<std::pair<std::int32_t, std::int32_t>, Contact> contacts;
  // Adds through unsigned values because a clamped coordinate may sit at the end of the 32-bit
  // range, where a signed step of one would overflow.
  const auto shift = [](std::int32_t a, std::int32_t d) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(d));
  };
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const Entry& a = entries[e];
    // Grid cells are as wide as the joint distance, so a vertex within reach lies in the same cell
    // or one of its 26 neighbours. A smaller cell would require a wider search.
    for (std::int32_t dz = -1; dz <= 1; ++dz) {
      for (std::int32_t dy = -1; dy <= 1; ++dy) {
        for (std::int32_t dx = -1; dx <= 1; ++dx) {
          const auto found =
              grid.find(pack(shift(cellX[e], dx), shift(cellY[e], dy), shift(cellZ[e], dz)));
          if (found == grid.end()) continue;
          for (std::int32_t other : found->second) {
            const Entry& b = entries[static_cast<std::size_t>(other)];
            // Handles a pair of pieces from its lower index only, so no vertex pair counts twice
            // and the map keys always have a < b.
            if (b.piece <= a.piece) continue;
            if (wallOfPiece[static_cast<std::size_t>(b.piece)] ==
                wallOfPiece[static_cast<std::size_t>(a.piece)]) {
              continue;
            }
            if (!(V3::Length(b.p - a.p) <= joint)) continue;
            Contact& c = contacts[{a.piece, b.piece}];
            c.sum += (a.p + b.p) * 0.5f;
            c.count += 1;
          }
        }
      }
    }
  }
  for (const auto& [pair, contact] : contacts) {
    // The count is of vertex pairs, not vertices: one corner close to two corners of the other
    // piece already gives 2 and makes a bond, while a single close pair does not. The ordered map
    // fixes the order in which bonds are added.
    if (contact.count < 2) continue;
    PieceBond bond;
    bond.a = pair.first;
    bond.b = pair.second;
    bond.centroid = contact.sum * (1.0f / static_cast<float>(contact.count));
    bond.area = area;
    bond.strength = 1.0f;
    result.bonds.push_back(bond);
  }
}

}  // namespace

// Lays a square grid over the wall's plane, moves one candidate point within each cell and keeps
// those that fall inside a face. The list is empty when no candidate hits, as can happen on a wall
// smaller than a cell; WallWorker then supplies a seed of its own.
std::vector<V3> WallSeeds(const WallJob& job, std::int32_t wall, float spacing) {
  const std::vector<std::int32_t>& faces = job.wallFaces[static_cast<std::size_t>(wall)];
  std::vector<V3> seeds;
  if (faces.empty() || !(spacing > 0.0f)) return seeds;
  V3 sum;
  for (std::int32_t f : faces) {
    sum += job.faceNormal[static_cast<std::size_t>(f)] * static_cast<float>(FaceArea(job, f));
  }
  const V3 n = V3::Normalized(sum);
  V3 t1;
  V3 t2;
  PlaneBasis(n, t1, t2);
  const FractureMesh& mesh = *job.mesh;
  const auto welded = [&](std::int32_t f, int k) -> const V3& {
    return job.welded[static_cast<std::size_t>(
        job.weldOf[static_cast<std::size_t>(mesh.triangles[3 * static_cast<std::size_t>(f) + k])])];
  };
  // Puts the seeds in one plane half the thickness behind the first face's corner, that is, midway
  // through the slab when the wall is flat.
  const float depth = V3::Dot(n, welded(faces.front(), 0)) - job.thickness / 2.0f;
  const std::uint32_t seed = static_cast<std::uint32_t>(job.settings->seed);
  const std::uint32_t w = static_cast<std::uint32_t>(wall);
  std::set<std::pair<std::int64_t, std::int64_t>> taken;
  for (std::int32_t f : faces) {
    float u[3];
    float s[3];
    for (int k = 0; k < 3; ++k) {
      u[k] = V3::Dot(welded(f, k), t1);
      s[k] = V3::Dot(welded(f, k), t2);
    }
    const auto cell = [spacing](float x) {
      return static_cast<std::int64_t>(
          std::clamp(std::floor(static_cast<double>(x) / spacing), -1e15, 1e15));
    };
    // The grid is anchored at the origin of t1 and t2, not at the face, so neighbouring faces
    // agree on cell numbers and on the point in each cell.
    const std::int64_t i0 = cell(std::fmin(u[0], std::fmin(u[1], u[2]))) - 1;
    const std::int64_t i1 = cell(std::fmax(u[0], std::fmax(u[1], u[2]))) + 1;
    const std::int64_t j0 = cell(std::fmin(s[0], std::fmin(s[1], s[2]))) - 1;
    const std::int64_t j1 = cell(std::fmax(s[0], std::fmax(s[1], s[2]))) + 1;
    for (std::int64_t j = j0; j <= j1; ++j) {
      for (std::int64_t i = i0; i <= i1; ++i) {
        if (taken.count({i, j}) != 0) continue;
        const std::uint32_t ui = static_cast<std::uint32_t>(i);
        const std::uint32_t uj = static_cast<std::uint32_t>(j);
        const float f1 = HashFraction(w + 0x632be5abu + seed, (uj * 19349663u) ^ (ui * 73856093u));
        const float f2 = HashFraction(w + 0x632be5abu + 3u * seed, ui ^ (uj * 83492791u));
        // The shift is at most 0.35 of a cell from its centre. With spacing 2, i = 3 and f1 = 0.25
        // this gives (-0.175 + 3.5) * 2 = 6.65, inside the cell from 6 to 8. Points of adjacent
        // cells stay about 0.3 spacing apart or more.
        const float pu = ((f1 - 0.5f) * 0.7f + static_cast<float>(i) + 0.5f) * spacing;
        const float ps = ((f2 - 0.5f) * 0.7f + static_cast<float>(j) + 0.5f) * spacing;
        float cross[3];
        for (int k = 0; k < 3; ++k) {
          const int l = (k + 1) % 3;
          cross[k] = (u[l] - u[k]) * (ps - s[k]) - (s[l] - s[k]) * (pu - u[k]);
        }
        // Accepting either sign makes the test independent of the triangle's winding in (t1, t2).
        // Zero counts as inside, so a point on a shared edge is not lost between two faces.
        const bool inside = (cross[0] >= 0.0f && cross[1] >= 0.0f && cross[2] >= 0.0f) ||
                            (cross[0] <= 0.0f && cross[1] <= 0.0f && cross[2] <= 0.0f);
        if (!inside) continue;
        // A cell is marked only once its point is accepted; one rejected by this face must stay
        // open for the next face that overlaps it.
        taken.insert({i, j});
        seeds.push_back(t1 * pu + t2 * ps + n * depth);
      }
    }
  }
  return seeds;
}

void WallWorker(WallJob& job, const std::atomic<bool>& stop) {
  const std::int32_t walls = static_cast<std::int32_t>(job.wallFaces.size());
  while (!stop.load(std::memory_order_relaxed)) {
    // The atomic increment gives a wall to exactly one worker. The counter runs past the last wall
    // as workers finish, hence the range check before any indexing.
    const std::int32_t wall = job.nextWall.fetch_add(1);
    if (wall >= walls) break;
    StopOnEsc();
    const std::size_t slot = static_cast<std::size_t>(wall);
    V3 sum;
    for (std::int32_t f : job.wallFaces[slot]) {
      sum += job.faceNormal[static_cast<std::size_t>(f)] * static_cast<float>(FaceArea(job, f));
    }
    // The same area-weighted sum as in WallSeeds, so the slab's back and the seed plane are
    // measured along the same normal.
    const V3 n = V3::Normalized(sum);
    std::vector<V3> front;
    const FractureMesh slab = SlabMesh(job, wall, n, front);
    std::vector<V3> seeds = WallSeeds(job, wall, job.cell);
    if (seeds.empty()) {
      V3 centre;
      for (const V3& p : front) centre += p;
      centre = centre * (1.0f / static_cast<float>(std::max<std::size_t>(front.size(), 1)));
      seeds.push_back(centre - n * (job.thickness / 2.0f));
    }
    // Works on a copy because the workers share job.settings. One thread per cut is enough here,
    // as the walls themselves are spread over the threads.
    FractureSettings settings = *job.settings;
    settings.mode = 0;
    // The count has to be read before the seeds are moved out on the next statement.
    settings.pieceCount = static_cast<std::int32_t>(seeds.size());
    settings.seedPoints = std::move(seeds);
    settings.threads = 1;
    settings.splitIslands = 1;
    settings.rebar = 0;  // the walls' own chains are not kept; the merged result gets its own
    std::string error;
    if (!FractureObject(slab, settings, job.results[slot], error)) {
      // A stop is recognised by its sentence and thrown on, so it ends this worker instead of
      // counting as a failed wall. Any other error stays with its wall, and the loop goes on to
      // the next one.
      if (error == kCutStoppedSentence) throw CutStopped();
      job.failed[slot] = 1;
      job.errors[slot] = error;
      job.results[slot] = FractureResult();
    }
  }
}

// Returns true as soon as some pieces exist, even if walls failed; error then carries a note and
// failedWalls the count. It returns false for a mesh without faces, a failed validation, a failed
// thread run or a cut without pieces.
bool FractureWalls(const FractureMesh& mesh, const FractureSettings& settings,
                   FractureResult& result, std::string& error) {
  const Clock::time_point start = Clock::now();
  result = FractureResult();
  if (mesh.triangles.size() / 3 == 0) {
    error = "The object has no faces to break.";
    return false;
  }
  if (!ValidateMesh(mesh, error)) return false;

  V3 boxMin;
  V3 boxMax;
  MeshBox(mesh.positions, boxMin, boxMax);
  // The limits scale with the box diagonal D, and its own floor keeps the divisors below above
  // zero. For D = 10, piece size 1 and thickness 0.2: v = 1, w = 0.2, weld cell e = 0.004, contact
  // distance J = 0.3 and sliver area 0.25.
  const float D = std::fmax(V3::Length(boxMax - boxMin), 1e-6f);
  const float v = std::fmax(settings.wallPieceSize, 0.001f * D);
  const float w = std::fmax(settings.wallThickness, 1e-5f * D);
  const float e = std::fmax(0.02f * w, 1e-5f * D);
  const float J = std::fmax(0.08f * v, 1.5f * w);
  const double sliver = static_cast<double>(v) * 0.25 * static_cast<double>(v);

  WallJob job;
  job.mesh = &mesh;
  job.settings = &settings;
  job.cell = v;
  job.thickness = w;
  std::vector<double> faceArea;
  BuildWalls(mesh, e, sliver, job, faceArea);
  const std::size_t walls = job.wallFaces.size();
  job.results.resize(walls);
  job.errors.resize(walls);
  job.failed.assign(walls, 0);

  // A mesh whose faces are all degenerate yields no walls; it skips the threads and ends in the
  // no-pieces error below.
  if (walls > 0) {
    const int T = settings.threads > 0 ? settings.threads : HardwareThreads();
    const int threads = static_cast<int>(std::min<std::size_t>(walls, static_cast<std::size_t>(T)));
    if (!RunOnThreads(
            threads, [&job](const std::atomic<bool>& stop) { WallWorker(job, stop); }, error)) {
      result = FractureResult();
      return false;
    }
  }

  // Each wall's cut numbers its seeds and groups from 0; they are shifted with its pieces so that
  // seed indices keep naming the merged seeds (reinforcement maps by them) and groups stay apart.
  std::vector<std::int32_t> wallOfPiece;
  std::int32_t groupBase = 0;
  std::int32_t failedWalls = 0;
  std::string firstFailure;
  for (std::size_t wall = 0; wall < walls; ++wall) {
    if (job.failed[wall] != 0) {
      if (failedWalls++ == 0) firstFailure = job.errors[wall];
      continue;
    }
    FractureResult& part = job.results[wall];
    // Both bases are taken before this wall's pieces and seeds are appended. With pieceBase = 5,
    // neighbour 2 becomes 7, while negative neighbours keep their value.
    const std::int32_t pieceBase = static_cast<std::int32_t>(result.pieces.size());
    const std::int32_t seedBase = static_cast<std::int32_t>(result.seeds.size());
    std::int32_t groups = 0;
    for (Piece& piece : part.pieces) {
      for (std::int32_t& neighbour : piece.faceNeighbour) {
        if (neighbour >= 0) neighbour += pieceBase;
      }
      if (piece.seedIndex >= 0) piece.seedIndex += seedBase;
      if (piece.group >= 0) {
        // The highest group is measured before the shift. Groups 0 to 2 with groupBase = 4 become
        // 4 to 6, and the next wall starts at 7.
        groups = std::max(groups, piece.group + 1);
        piece.group += groupBase;
      }
      result.pieces.push_back(std::move(piece));
      wallOfPiece.push_back(static_cast<std::int32_t>(wall));
    }
    for (PieceBond bond : part.bonds) {
      bond.a += pieceBase;
      bond.b += pieceBase;
      result.bonds.push_back(bond);
    }
    result.seeds.insert(result.seeds.end(), part.seeds.begin(), part.seeds.end());
    result.openPieces += part.openPieces;
    groupBase += groups;
    // Releases this wall's data once it is merged, so the parts and the merged result do not all
    // stay in memory together.
    part = FractureResult();
  }
  if (result.pieces.empty()) {
    error = "The cut produced no pieces.";
    return false;
  }
  // Runs after the merge because it works with merged piece indices, which wallOfPiece follows one
  // to one. The bonds it adds share one nominal area, w * v / 2, not a measured one.
  CrossWallBonds(result, wallOfPiece, J, w * v * 0.5f);
  result.closed = true;
  result.failedWalls = failedWalls;
  if (failedWalls > 0) {
    error = std::to_string(failedWalls) + " of " + std::to_string(walls) +
            " walls could not be cut; the first said: " + firstFailure;
  }
  result.elapsedMs =
      static_cast<double>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count()) /
      1e6;
  return true;
}

}  // namespace shc
