/*
 * Holds a source mesh and the chunks cut from it. SetSourceMeshes prepares the mesh and stores it
 * as the first chunk; VoronoiFracturing or Slicing then builds one convex cell after another, cuts
 * the source by each and appends the pieces behind that chunk. FinalizeFracturing must follow, as
 * it alone fills the triangle lists that GetBaseMesh returns. Pieces store the number of their own
 * cell and, per face, of the cell across; both must come from the same numbering, or the bond
 * generator finds no contacts.
 */
#include "fracture/blast/FractureTool.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "fracture/CutStop.h"
#include "fracture/SeedPlacement.h"
#include "fracture/TriangleGrid.h"
#include "fracture/VoronoiCell.h"
#include "fracture/blast/SlicePlanes.h"
#include "fracture/blast/TestHooks.h"

namespace shc::blast {

namespace {

Vec3 ToVec(const V3& v) {
  return Vec3{v.x, v.y, v.z};
}

// Seeds bucketed in cubic cells over the box, for the rings of cells around a seed.
struct SeedBuckets {
  V3 origin;
  float cell = 1.0f;
  std::int32_t n[3] = {1, 1, 1};
  std::vector<std::vector<std::int32_t>> buckets;

  // Points outside the box fall into the border buckets, so the result is a valid index for any
  // finite x.
  std::int32_t CellOf(float x, int axis) const {
    const float t = std::floor((x - origin[axis]) / cell);
    return static_cast<std::int32_t>(std::clamp(t, 0.0f, static_cast<float>(n[axis] - 1)));
  }

  void Build(const std::vector<V3>& seeds, const V3& lo, const V3& hi) {
    origin = lo;
    const V3 e = hi - lo;
    const double volume = std::fmax(static_cast<double>(e.x) * e.y * e.z, 1e-30);
    // Aims at one seed per bucket: a box of 10 x 10 x 10 with 1000 seeds gets cells of size 1 and
    // 10 buckets per axis.
    cell = static_cast<float>(
        std::cbrt(volume / static_cast<double>(std::max<std::size_t>(seeds.size(), 1))));
    // A long or crowded box would otherwise ask for far more buckets; this holds an axis to about
    // 128 cells, and the clamp below makes that limit exact.
    cell = std::fmax(cell, std::fmax(e.x, std::fmax(e.y, e.z)) / 128.0f);
    cell = std::fmax(cell, 1e-30f);
    for (int a = 0; a < 3; ++a) {
      n[a] = static_cast<std::int32_t>(std::clamp(std::ceil(e[a] / cell), 1.0f, 128.0f));
    }
    buckets.assign(static_cast<std::size_t>(n[0] * n[1] * n[2]), {});
    for (std::size_t i = 0; i < seeds.size(); ++i) {
      const std::int32_t c =
          CellOf(seeds[i].x, 0) + n[0] * (CellOf(seeds[i].y, 1) + n[1] * CellOf(seeds[i].z, 2));
      buckets[static_cast<std::size_t>(c)].push_back(static_cast<std::int32_t>(i));
    }
  }
};

// Seed i's Voronoi cell in the box: cut by the bisectors of the other seeds ring by ring of
// cells, until the next ring is farther than twice the cell's radius and can cut nothing.
void VoronoiCellOf(std::size_t i, const std::vector<V3>& seeds, const SeedBuckets& grid,
                   const V3& lo, const V3& hi, float eps, VoronoiCell& cell) {
  const V3 p = seeds[i];
  cell.SetBox(lo, hi);
  float radius = cell.Radius(p);
  const std::int32_t home[3] = {grid.CellOf(p.x, 0), grid.CellOf(p.y, 1), grid.CellOf(p.z, 2)};
  const std::int32_t rings = std::max(grid.n[0], std::max(grid.n[1], grid.n[2]));
  // Near seeds come first because they shrink the cell soonest, which ends the search early. With
  // a bucket size of 1 and a radius of 1.4, the search stops after ring 3, since 3 > 2.8.
  for (std::int32_t r = 0; r <= rings; ++r) {
    for (std::int32_t z = home[2] - r; z <= home[2] + r; ++z) {
      if (z < 0 || z >= grid.n[2]) continue;
      for (std::int32_t y = home[1] - r; y <= home[1] + r; ++y) {
        if (y < 0 || y >= grid.n[1]) continue;
        for (std::int32_t x = home[0] - r; x <= home[0] + r; ++x) {
          if (x < 0 || x >= grid.n[0]) continue;
          const std::int32_t ring = std::max(
              std::abs(x - home[0]), std::max(std::abs(y - home[1]), std::abs(z - home[2])));
          // Only the shell of the cube is new; its inner buckets were handled in earlier rings.
          if (ring != r) continue;
          for (std::int32_t j :
               grid.buckets[static_cast<std::size_t>(x + grid.n[0] * (y + grid.n[1] * z))]) {
            if (static_cast<std::size_t>(j) == i) continue;
            const V3& s = seeds[static_cast<std::size_t>(j)];
            // The bisector lies half way to the other seed: one 10 away cuts at distance 5 and
            // cannot reach a cell of radius 4.
            if (0.5f * V3::Length(s - p) > radius) continue;
            const V3 n = V3::Normalized(s - p);
            // The plane passes through the midpoint and is tagged with j, so that the cap made on
            // it later names seed j as the cell across. The radius is measured again only after a
            // real cut.
            if (cell.ClipByPlane(n, V3::Dot(n, (s + p) * 0.5f), j, eps)) {
              if (cell.Empty()) return;
              radius = cell.Radius(p);
            }
          }
        }
      }
    }
    // Every seed of the next ring lies at least r cells away.
    if (static_cast<float>(r) * grid.cell > 2.0f * radius) break;
  }
}

}  // namespace

std::unique_ptr<FractureTool> FractureTool::Create() {
  // A test hook can force a null here, so callers have to handle one.
  if (test::TakeToolCreateFailure()) return nullptr;
  return std::unique_ptr<FractureTool>(new FractureTool());
}

bool FractureTool::SetSourceMeshes(const AuthoringMesh* const* meshes, std::uint32_t count,
                                   const std::int32_t*) {
  // The old state goes before the arguments are checked, so a failed call leaves no source and
  // later cuts return kNoSuchChunk. nextId_ is not reset, so ids of earlier chunks are not handed
  // out again.
  chunks_.clear();
  hasSource_ = false;
  source_ = PreparedMesh();
  inside_ = InsideGrid();
  if (meshes == nullptr || count == 0 || meshes[0] == nullptr) return false;
  const AuthoringMesh& mesh = *meshes[0];
  FractureMesh input;
  for (const Vertex& v : mesh.Vertices()) input.positions.emplace_back(v.p.x, v.p.y, v.p.z);
  for (std::uint32_t index : mesh.Indices())
    input.triangles.push_back(static_cast<std::int32_t>(index));
  input.faceMaterial = mesh.MaterialIds();
  input.faceSmoothing.assign(mesh.TriangleCount(), 0);
  // Texture coordinates are spread out to three per triangle, in index order. Normals are not
  // passed on; FinalizeFracturing computes flat ones from the faces.
  for (std::uint32_t index : mesh.Indices()) {
    const Vertex& v = mesh.Vertices()[index];
    input.cornerUvw.emplace_back(v.uv.x, v.uv.y, 0.0f);
  }
  PrepareMesh(input, source_);
  // An open mesh has no definite inside, which both the caps and the test for untouched cells
  // depend on.
  if (source_.FaceCount() == 0 || !source_.closed) {
    source_ = PreparedMesh();
    return false;
  }
  InsideGrid::Build(inside_, source_);
  hasSource_ = true;
  Chunk root;
  // The source chunk's faces all get -1 as neighbour, so none of them is taken for a cut face.
  root.id = nextId_++;
  root.piece.vertices = source_.positions;
  for (std::int32_t f = 0; f < source_.FaceCount(); ++f) {
    const std::size_t s = static_cast<std::size_t>(f);
    root.piece.PushFace(source_.triangles[3 * s], source_.triangles[3 * s + 1],
                        source_.triangles[3 * s + 2], &source_.cornerUvw[3 * s],
                        source_.faceMaterial[s], source_.faceSmoothing[s], -1);
  }
  chunks_.push_back(std::move(root));
  return true;
}

std::int32_t FractureTool::CheckChunk(std::uint32_t chunkId, bool replaceChunk) {
  // Only the source chunk is cut; cutting it again replaces its earlier pieces.
  if (!hasSource_ || chunks_.empty() || chunks_.front().id != static_cast<std::int32_t>(chunkId)) {
    return kNoSuchChunk;
  }
  if (replaceChunk) return kBadArguments;
  // Passing this check already drops the earlier pieces, so a call that is refused later for its
  // arguments leaves just the source chunk, which keeps its id.
  chunks_.resize(1);
  return kFractureOk;
}

void FractureTool::AddPieces(std::vector<CutPiece>& cells) {
  std::vector<CutPiece> islands;
  for (CutPiece& cell : cells) {
    // Cells that came out empty kept their slot so that positions match cell numbers; they are
    // skipped only now.
    if (cell.FaceCount() == 0) continue;
    if (removeIslands_) {
      SplitIslands(cell, islands);
    } else {
      islands.clear();
      SplitIslands(cell, islands);  // drops vertices no face uses
      // Without island removal the parts are joined again into one chunk. Their indices shift by
      // the vertices already there: after a first part with 8 vertices, vertex 0 of the second
      // becomes 8.
      if (islands.size() > 1) {
        CutPiece whole = islands.front();
        for (std::size_t k = 1; k < islands.size(); ++k) {
          const std::int32_t base = static_cast<std::int32_t>(whole.vertices.size());
          const CutPiece& part = islands[k];
          whole.vertices.insert(whole.vertices.end(), part.vertices.begin(), part.vertices.end());
          for (std::size_t f = 0; f < part.FaceCount(); ++f) {
            whole.PushFace(part.triangles[3 * f] + base, part.triangles[3 * f + 1] + base,
                           part.triangles[3 * f + 2] + base, &part.uvw[3 * f], part.material[f],
                           part.smoothing[f], part.neighbour[f]);
          }
        }
        islands.assign(1, std::move(whole));
      }
    }
    for (CutPiece& island : islands) {
      Chunk chunk;
      chunk.id = nextId_++;
      chunk.parent = chunks_.front().id;
      chunk.depth = 1;
      // The move leaves the island empty, which is fine because SplitIslands clears the list
      // before its next use.
      chunk.piece = std::move(island);
      chunks_.push_back(std::move(chunk));
    }
  }
}

std::int32_t FractureTool::VoronoiFracturing(std::uint32_t chunkId, std::uint32_t cellCount,
                                             const Vec3* cellPoints, const Vec3& scale,
                                             const Quat& rotation, bool replaceChunk) {
  std::int32_t injected = 0;
  if (test::TakeFractureFailure(injected)) return injected;
  const std::int32_t check = CheckChunk(chunkId, replaceChunk);
  if (check != kFractureOk) return check;
  if (cellPoints == nullptr || cellCount == 0) return kBadArguments;
  // Only the exact identity transform is accepted; the points are used as they are, in mesh
  // coordinates.
  if (scale.x != 1.0f || scale.y != 1.0f || scale.z != 1.0f || rotation.x != 0.0f ||
      rotation.y != 0.0f || rotation.z != 0.0f || rotation.w != 1.0f) {
    return kUnsupportedTransform;
  }
  std::vector<V3> seeds;
  for (std::uint32_t i = 0; i < cellCount; ++i) {
    const Vec3& p = cellPoints[i];
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return kBadArguments;
    seeds.emplace_back(p.x, p.y, p.z);
  }
  // The welding and clipping tolerance follows the size of the mesh: a diagonal of 100 gives
  // 0.0002.
  const float eps = source_.diagonal * 2e-6f;
  // Coinciding seeds would have no bisector, as s - p has no direction. From here on, cell numbers
  // refer to this list as the call leaves it, not to cellPoints.
  MergeCloseSeeds(seeds, eps);

  TriangleGrid grid;
  TriangleGrid::Build(grid, source_);
  // The box reaches past the mesh by 1% of the diagonal on each side, so its faces stay clear of
  // the surface and can be left out of the clipping.
  const V3 margin(0.01f * source_.diagonal, 0.01f * source_.diagonal, 0.01f * source_.diagonal);
  const V3 lo = source_.boxMin - margin;
  const V3 hi = source_.boxMax + margin;
  CellCutScratch scratch;
  VoronoiCell cell;
  SeedBuckets buckets;
  buckets.Build(seeds, lo, hi);
  std::vector<CutPiece> cells(seeds.size());
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    // Polls for a stop at cells 0, 16, 32 and so on.
    if ((i & 15) == 0) StopOnEsc();
    VoronoiCellOf(i, seeds, buckets, lo, hi, eps, cell);
    if (cell.Empty()) continue;
    if (CutByCell(source_, grid, inside_, cell, eps, interiorId_, scratch, cells[i])) {
      // The number must be the seed's position, because caps on the other side of a bisector name
      // this cell by the same index.
      cells[i].cell = static_cast<std::int32_t>(i);
    }
  }
  // Chunks are added only after the last cell, so a cut that is broken off by an exception leaves
  // no partial set of pieces.
  AddPieces(cells);
  return kFractureOk;
}

std::int32_t FractureTool::Slicing(std::uint32_t chunkId, const SlicingConfiguration& config,
                                   bool replaceChunk, RandomGeneratorBase* rng) {
  std::int32_t injected = 0;
  if (test::TakeFractureFailure(injected)) return injected;
  const std::int32_t check = CheckChunk(chunkId, replaceChunk);
  if (check != kFractureOk) return check;
  if (rng == nullptr || config.xSlices < 0 || config.ySlices < 0 || config.zSlices < 0) {
    return kBadArguments;
  }
  const float eps = source_.diagonal * 2e-6f;
  const V3 margin(0.01f * source_.diagonal, 0.01f * source_.diagonal, 0.01f * source_.diagonal);
  const V3 lo = source_.boxMin - margin;
  const V3 hi = source_.boxMax + margin;
  SlicePlanes planes;
  // The planes draw from rng before the noise seed does; swapping the two would change the result
  // for a given generator seed.
  MakeSlicePlanes(source_.boxMin, source_.boxMax, config, *rng, planes);
  SurfaceNoise noise;
  noise.amplitude = config.noiseAmplitude;
  noise.frequency = config.noiseFrequency;
  noise.octaves = config.noiseOctaveNumber;
  // The finest of the three intervals serves all axes: 1, 0.5 and 2 give 0.5.
  noise.interval = std::fmin(config.surfaceResolution.x,
                             std::fmin(config.surfaceResolution.y, config.surfaceResolution.z));
  // Scales [0, 1) to whole numbers from 0 to 16777215, a range a float holds exactly; 0.5 becomes
  // 8388608.
  noise.seed = static_cast<std::uint32_t>(rng->getRandomValue() * 16777216.0f);

  TriangleGrid grid;
  TriangleGrid::Build(grid, source_);
  CellCutScratch scratch;
  VoronoiCell cell;
  const std::int32_t total = planes.cells[0] * planes.cells[1] * planes.cells[2];
  std::vector<CutPiece> cells(static_cast<std::size_t>(total));
  for (std::int32_t iz = 0; iz < planes.cells[2]; ++iz) {
    for (std::int32_t iy = 0; iy < planes.cells[1]; ++iy) {
      for (std::int32_t ix = 0; ix < planes.cells[0]; ++ix) {
        const std::int32_t index = planes.CellIndex(ix, iy, iz);
        if ((index & 15) == 0) StopOnEsc();
        BuildSliceCell(planes, ix, iy, iz, lo, hi, eps, cell);
        CutPiece& piece = cells[static_cast<std::size_t>(index)];
        if (CutByCell(source_, grid, inside_, cell, eps, interiorId_, scratch, piece)) {
          piece.cell = index;
        }
      }
    }
  }
  // Roughening waits until every cell is cut, because it takes both pieces at a shared surface. A
  // zero or non-finite amplitude leaves the cuts flat.
  if (noise.amplitude != 0.0f && std::isfinite(noise.amplitude)) {
    for (std::int32_t iz = 0; iz < planes.cells[2]; ++iz) {
      for (std::int32_t iy = 0; iy < planes.cells[1]; ++iy) {
        for (std::int32_t ix = 0; ix < planes.cells[0]; ++ix) {
          CutPiece& a = cells[static_cast<std::size_t>(planes.CellIndex(ix, iy, iz))];
          if (a.FaceCount() == 0) continue;
          const std::int32_t at[3] = {ix, iy, iz};
          for (int axis = 0; axis < 3; ++axis) {
            // Each cell looks only towards the higher neighbour on an axis, so a shared surface is
            // handled once. A layout of 2 x 2 x 1 cells has four such pairs.
            if (at[axis] + 1 >= planes.cells[axis]) continue;
            std::int32_t next[3] = {ix, iy, iz};
            ++next[axis];
            CutPiece& b =
                cells[static_cast<std::size_t>(planes.CellIndex(next[0], next[1], next[2]))];
            if (b.FaceCount() == 0) continue;
            // Plane at[axis] is the one between this cell and the next on that axis.
            RoughenSharedSurface(a, b, planes.normal[axis][static_cast<std::size_t>(at[axis])],
                                 noise, 16.0f * eps);
          }
        }
      }
    }
  }
  AddPieces(cells);
  return kFractureOk;
}

// Rebuilds the triangle list of every chunk, the source included, so it can be repeated after
// another cut. Until it runs, new chunks read back as empty.
void FractureTool::FinalizeFracturing() {
  for (Chunk& chunk : chunks_) {
    const CutPiece& piece = chunk.piece;
    chunk.triangles.clear();
    chunk.triangles.reserve(piece.FaceCount());
    for (std::size_t f = 0; f < piece.FaceCount(); ++f) {
      const V3& p0 = piece.vertices[static_cast<std::size_t>(piece.triangles[3 * f])];
      const V3& p1 = piece.vertices[static_cast<std::size_t>(piece.triangles[3 * f + 1])];
      const V3& p2 = piece.vertices[static_cast<std::size_t>(piece.triangles[3 * f + 2])];
      V3 n = V3::Normalized(V3::Cross(p1 - p0, p2 - p0));
      // A face without area has no direction of its own; a fixed one keeps the normal at unit
      // length for readers.
      if (V3::Dot(n, n) == 0.0f) n = V3(0.0f, 0.0f, 1.0f);
      Triangle t;
      const V3* corner[3] = {&p0, &p1, &p2};
      Vertex* out[3] = {&t.a, &t.b, &t.c};
      for (int k = 0; k < 3; ++k) {
        out[k]->p = ToVec(*corner[k]);
        out[k]->n = ToVec(n);
        const V3& uvw = piece.uvw[3 * f + static_cast<std::size_t>(k)];
        out[k]->uv = Vec2{uvw.x, uvw.y};
      }
      // This is the link the bond generator follows: the cell across the face, or -1 on the source
      // surface.
      t.userData = piece.neighbour[f];
      t.materialId = piece.material[f];
      t.smoothingGroup = piece.smoothing[f];
      chunk.triangles.push_back(t);
    }
  }
}

std::int32_t FractureTool::GetChunkId(std::uint32_t index) const {
  return index < chunks_.size() ? chunks_[index].id : -1;
}

// Searches by id, unlike the other getters here, which take a position in the chunk list.
std::int32_t FractureTool::GetChunkDepth(std::int32_t chunkId) const {
  for (const Chunk& chunk : chunks_) {
    if (chunk.id == chunkId) return chunk.depth;
  }
  return -1;
}

std::uint32_t FractureTool::GetBaseMesh(std::int32_t chunkIndex, std::vector<Triangle>& out) const {
  out.clear();
  if (chunkIndex < 0 || static_cast<std::size_t>(chunkIndex) >= chunks_.size()) return 0;
  // Hands out a copy, so out stays valid when a later cut drops the chunk.
  out = chunks_[static_cast<std::size_t>(chunkIndex)].triangles;
  return static_cast<std::uint32_t>(out.size());
}

std::int32_t FractureTool::GetChunkCell(std::uint32_t index) const {
  // The source chunk also gives -1, as its piece is never assigned a cell.
  return index < chunks_.size() ? chunks_[index].piece.cell : -1;
}

std::int32_t FractureTool::GetChunkParent(std::uint32_t index) const {
  // Returns the parent's id, not its index; translate it through GetChunkId.
  return index < chunks_.size() ? chunks_[index].parent : -1;
}

}  // namespace shc::blast
