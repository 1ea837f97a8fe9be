/*
 * Cuts a mesh with the Blast authoring tools and reads the chunks back as pieces, bonds and face
 * neighbours. FractureWithBlast turns the triangles into unshared corners, then either slices them
 * with the settings of SlicingFor or cuts Voronoi cells around the points from BlastSeeds. Each
 * chunk goes through PieceOfChunk, which welds its corners, and then gets its mass frame. Bonds
 * arrive in chunk numbers and are translated to piece numbers. FaceNeighbours comes last because
 * it needs both the finished bonds and the placed pieces.
 */
#include "fracture/BlastRoad.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "fracture/BlastRng.h"
#include "fracture/InsideGrid.h"
#include "fracture/MassFrame.h"
#include "fracture/PreparedMesh.h"
#include "fracture/SeedPlacement.h"
#include "fracture/blast/AuthoringMesh.h"
#include "fracture/blast/BondGenerator.h"
#include "fracture/blast/FractureTool.h"

namespace shc {

namespace {

using Clock = std::chrono::steady_clock;

// Source material ids have to differ from this value, since PieceOfChunk treats a face that
// carries it as a cut face.
constexpr std::int32_t kInteriorMarker = 32766;

// SHC_BLASTAMP overrides the noise amplitude, in cells; text that is not a finite decimal number
// leaves the amplitude alone.
bool AmplitudeOverride(float& outCells) {
  const char* text = std::getenv("SHC_BLASTAMP");
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  while (end != nullptr && (*end == ' ' || *end == '\t')) ++end;
  // The whole text has to be used up, apart from trailing blanks: "0.2 " is read as 0.2, while
  // "0.2x" stops at the x and is refused, as are inf and nan.
  if (end == nullptr || *end != '\0' || !std::isfinite(value)) return false;
  outCells = static_cast<float>(value);
  return true;
}

blast::SlicingConfiguration SlicingFor(const FractureMesh& mesh, const FractureSettings& settings) {
  V3 lo;
  V3 hi;
  MeshBox(mesh.positions, lo, hi);
  const V3 e = hi - lo;
  // A million cells at most, whatever the piece count asks.
  const float cells = static_cast<float>(std::clamp(settings.pieceCount, 2, 1 << 20));
  // V is the edge of a cube that holds one piece's share of the bounding box; a 10 x 10 x 10 box
  // with 1000 pieces gives V = 1. The floor under the volume keeps V above zero for a flat mesh,
  // so the divisions by V stay finite.
  const float V = std::cbrt(std::fmax(e.x * e.y * e.z, 1e-12f) / cells);
  const auto slices = [V](float extent) {
    // n slabs need n - 1 cuts: an extent of 10 with V = 1 gives 9 slices, and an extent below 1.5
    // V gives none.
    const double n = std::round(static_cast<double>(extent) / V);
    return static_cast<std::int32_t>(std::clamp(n - 1.0, 0.0, 4096.0));
  };
  blast::SlicingConfiguration config;
  config.xSlices = slices(e.x);
  config.ySlices = slices(e.y);
  config.zSlices = slices(e.z);
  config.offsetVariation = 0.6f;
  config.angleVariation = 0.35f;
  float cellsOfAmplitude = 0.0f;
  if (AmplitudeOverride(cellsOfAmplitude)) {
    config.noiseAmplitude = cellsOfAmplitude * V;
  } else {
    // A roughness of zero or less falls back to 0.5, which makes the amplitude 0.04 V.
    config.noiseAmplitude = (settings.roughness > 0.0f ? settings.roughness : 0.5f) * 0.08f * V;
  }
  config.noiseFrequency = 1.0f / std::fmax(0.5f * V, 1e-6f);
  config.noiseOctaveNumber = 3;
  config.surfaceResolution = blast::Vec3{0.3f * V, 0.3f * V, 0.3f * V};
  return config;
}

// Corners of equal position become one vertex; a bucket holds every vertex of its key, so two
// positions whose keys collide never keep a third from finding its twin.
void WeldPieceVertices(Piece& piece) {
  V3 lo;
  V3 hi;
  MeshBox(piece.vertices, lo, hi);
  // The grid step is a millionth of the box diagonal. Two points in one grid cell are at most
  // about 1.73 c apart, so the 2 c test below accepts them and turns away points of distant cells
  // whose keys collide.
  const float c = std::fmax(1e-6f * V3::Length(hi - lo), 1e-9f);
  const auto coord = [c](float x) {
    return static_cast<std::uint32_t>(
        static_cast<std::int64_t>(std::clamp(std::floor(static_cast<double>(x) / c), -4e18, 4e18)));
  };
  std::unordered_map<std::uint64_t, std::vector<std::int32_t>> buckets;
  std::vector<V3> kept;
  std::vector<std::int32_t> map(piece.vertices.size());
  for (std::size_t i = 0; i < piece.vertices.size(); ++i) {
    const V3& p = piece.vertices[i];
    const std::uint64_t key = static_cast<std::uint64_t>(coord(p.y)) * 38699326ull ^
                              static_cast<std::uint64_t>(coord(p.x)) * 73856093ull ^
                              static_cast<std::uint64_t>(coord(p.z)) * 333971164ull;
    std::vector<std::int32_t>& bucket = buckets[key];
    std::int32_t match = -1;
    for (std::int32_t k : bucket) {
      if (V3::Length(kept[static_cast<std::size_t>(k)] - p) <= 2.0f * c) {
        match = k;
        break;
      }
    }
    if (match < 0) {
      match = static_cast<std::int32_t>(kept.size());
      kept.push_back(p);
      bucket.push_back(match);
    }
    map[i] = match;
  }
  // Only vertex numbers change. The triangles keep their count and order, so the per-face and
  // per-corner arrays stay aligned.
  for (std::int32_t& v : piece.triangles) v = map[static_cast<std::size_t>(v)];
  piece.vertices = std::move(kept);
}

// Each triangle first brings three corners of its own, so face f owns entries 3f to 3f + 2 of
// triangles and cornerUvw. The welding at the end joins positions only; texture coordinates stay
// per corner, which keeps seams intact.
Piece PieceOfChunk(const std::vector<blast::Triangle>& triangles,
                   const FractureSettings& settings) {
  Piece piece;
  for (const blast::Triangle& t : triangles) {
    const blast::Vertex* corner[3] = {&t.a, &t.b, &t.c};
    const bool interior = t.materialId == kInteriorMarker;
    const std::int32_t base = static_cast<std::int32_t>(piece.vertices.size());
    V3 p[3];
    for (int k = 0; k < 3; ++k) {
      p[k] = V3(corner[k]->p.x, corner[k]->p.y, corner[k]->p.z);
      piece.vertices.push_back(p[k]);
      piece.triangles.push_back(base + k);
    }
    if (interior) {
      // Cut faces get planar coordinates from the two axes across the largest normal component. A
      // normal of (0, 0, 2) selects x and y, so the point (3, 4, 7) with scale 0.5 gets (1.5, 2).
      const V3 n = V3::Cross(p[1] - p[0], p[2] - p[0]);
      const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
      for (int k = 0; k < 3; ++k) {
        float u = p[k].x;
        float v = p[k].y;
        if (ax >= ay && ax >= az) {
          u = p[k].y;
          v = p[k].z;
        } else if (ay >= az) {
          u = p[k].x;
          v = p[k].z;
        }
        piece.cornerUvw.emplace_back(u * settings.interiorUvScale, v * settings.interiorUvScale,
                                     0.0f);
      }
      piece.faceMaterial.push_back(settings.interiorMaterial);
      piece.faceSmoothing.push_back(0);
      piece.faceInterior.push_back(1);
    } else {
      for (int k = 0; k < 3; ++k)
        piece.cornerUvw.emplace_back(corner[k]->uv.x, corner[k]->uv.y, 0.0f);
      piece.faceMaterial.push_back(t.materialId);
      piece.faceSmoothing.push_back(t.smoothingGroup);
      piece.faceInterior.push_back(0);
    }
  }
  WeldPieceVertices(piece);
  return piece;
}

// Gives a cut face the piece at the other end of the nearest bond, measured from the face centre
// to the bond centroid. This is a choice by distance, not a record of which faces touch. Surface
// faces and pieces without bonds keep -1.
void FaceNeighbours(FractureResult& result) {
  std::vector<std::vector<std::size_t>> bondsOf(result.pieces.size());
  for (std::size_t b = 0; b < result.bonds.size(); ++b) {
    bondsOf[static_cast<std::size_t>(result.bonds[b].a)].push_back(b);
    bondsOf[static_cast<std::size_t>(result.bonds[b].b)].push_back(b);
  }
  for (std::size_t i = 0; i < result.pieces.size(); ++i) {
    Piece& piece = result.pieces[i];
    const std::size_t faces = piece.triangles.size() / 3;
    piece.faceNeighbour.assign(faces, -1);
    if (bondsOf[i].empty()) continue;
    for (std::size_t f = 0; f < faces; ++f) {
      if (piece.faceInterior[f] == 0) continue;
      const V3 local = (piece.vertices[static_cast<std::size_t>(piece.triangles[3 * f])] +
                        piece.vertices[static_cast<std::size_t>(piece.triangles[3 * f + 1])] +
                        piece.vertices[static_cast<std::size_t>(piece.triangles[3 * f + 2])]) *
                       0.33333334f;
      // The vertices are in the piece's own frame and the bond centroids in mesh coordinates, so
      // the face centre is moved back before measuring.
      const V3 world = piece.position + V3::Rotate(piece.rotation, local);
      float best = 1e30f;
      for (std::size_t b : bondsOf[i]) {
        const PieceBond& bond = result.bonds[b];
        const float d = V3::Length(bond.centroid - world);
        if (d < best) {
          best = d;
          piece.faceNeighbour[f] = bond.a == static_cast<std::int32_t>(i) ? bond.b : bond.a;
        }
      }
    }
  }
}

}  // namespace

void BlastSeeds(const FractureMesh& mesh, const FractureSettings& settings,
                std::vector<V3>& outSeeds) {
  outSeeds.clear();
  PreparedMesh prepared;
  PrepareMesh(mesh, prepared);
  if (prepared.FaceCount() == 0) return;
  const int axis = StretchAxis(prepared, settings);
  const float b = 1.0f / std::fmax(settings.stretchFactor, 1.0f);
  const bool stretched = settings.mode == 4;
  // For mode 4 the seeds are scattered in the squeezed mesh and stretched back afterwards, which
  // draws the cells out along the axis. With a stretch factor of 4, b is 0.25 and a seed at 0.5 on
  // the axis returns to 2.
  if (stretched) prepared.Squeeze(axis, b);
  InsideGrid inside;
  // Built after the squeeze, so that the grid and the seeds share the same coordinates. An open
  // mesh gets no grid and passes null instead.
  if (prepared.closed) InsideGrid::Build(inside, prepared);
  FractureSettings copy = settings;
  if (stretched) copy.mode = 0;
  ScatterSeeds(prepared, copy, outSeeds, prepared.closed ? &inside : nullptr);
  if (stretched) {
    for (V3& p : outSeeds) p[axis] /= b;
  }
}

bool FractureWithBlast(const FractureMesh& mesh, const FractureSettings& settings,
                       FractureResult& result, std::string& error) {
  const Clock::time_point start = Clock::now();
  result = FractureResult();
  const std::size_t t = mesh.triangles.size() / 3;
  if (t == 0) {
    error = "Nothing to cut: the object has no faces.";
    return false;
  }

  // Blast gets three separate corners per triangle, with indices that simply count up, so each
  // face can carry its own flat normal and texture coordinates.
  std::vector<blast::Vec3> positions(3 * t);
  std::vector<blast::Vec3> normals(3 * t);
  std::vector<blast::Vec2> uvs(3 * t);
  std::vector<std::uint32_t> indices(3 * t);
  std::vector<std::int32_t> materials(t, 0);
  const bool hasUvw = mesh.cornerUvw.size() == mesh.triangles.size();
  bool readable = true;
  for (std::size_t i = 0; i < t && readable; ++i) {
    V3 p[3];
    for (std::size_t k = 0; k < 3; ++k) {
      const std::int32_t v = mesh.triangles[3 * i + k];
      // One index outside the vertex list refuses the whole mesh: Create is skipped and the call
      // ends with the same message as a failed Create.
      if (v < 0 || static_cast<std::size_t>(v) >= mesh.positions.size()) {
        readable = false;
        break;
      }
      p[k] = mesh.positions[static_cast<std::size_t>(v)];
    }
    if (!readable) break;
    V3 n = V3::Normalized(V3::Cross(p[1] - p[0], p[2] - p[0]));
    // A face without area has no direction of its own, so it gets the z axis rather than a zero
    // normal.
    if (V3::Dot(n, n) == 0.0f) n = V3(0.0f, 0.0f, 1.0f);
    for (std::size_t k = 0; k < 3; ++k) {
      positions[3 * i + k] = blast::Vec3{p[k].x, p[k].y, p[k].z};
      normals[3 * i + k] = blast::Vec3{n.x, n.y, n.z};
      if (hasUvw)
        uvs[3 * i + k] = blast::Vec2{mesh.cornerUvw[3 * i + k].x, mesh.cornerUvw[3 * i + k].y};
      indices[3 * i + k] = static_cast<std::uint32_t>(3 * i + k);
    }
    if (i < mesh.faceMaterial.size()) materials[i] = mesh.faceMaterial[i];
  }
  std::unique_ptr<blast::AuthoringMesh> blastMesh;
  if (readable) {
    blastMesh = blast::AuthoringMesh::Create(positions.data(), normals.data(), uvs.data(),
                                             static_cast<std::uint32_t>(3 * t), indices.data(),
                                             static_cast<std::uint32_t>(3 * t));
  }
  if (!blastMesh) {
    error = "Blast could not read the mesh.";
    return false;
  }
  blastMesh->SetMaterialId(materials.data());

  std::unique_ptr<blast::FractureTool> tool = blast::FractureTool::Create();
  if (!tool) {
    error = "Blast could not start.";
    return false;
  }
  tool->SetInteriorMaterialId(kInteriorMarker);
  tool->SetRemoveIslands(settings.splitIslands != 0);
  const blast::AuthoringMesh* sources[1] = {blastMesh.get()};
  if (!tool->SetSourceMeshes(sources, 1, nullptr)) {
    error = "Blast: the mesh is not closed (it needs a watertight object).";
    return false;
  }

  // Only the slicing draws from this generator; the Voronoi cut takes its points from BlastSeeds.
  Rng rng(settings.seed);
  std::int32_t code = 0;
  if (settings.cutter == 2) {
    code = tool->Slicing(0, SlicingFor(mesh, settings), false, &rng);
  } else {
    std::vector<V3> seeds;
    BlastSeeds(mesh, settings, seeds);
    if (seeds.size() < 2) {
      error = "Blast: no seeds inside the object.";
      return false;
    }
    std::vector<blast::Vec3> points;
    for (const V3& s : seeds) points.push_back(blast::Vec3{s.x, s.y, s.z});
    code = tool->VoronoiFracturing(0, static_cast<std::uint32_t>(points.size()), points.data(),
                                   blast::Vec3{1.0f, 1.0f, 1.0f}, blast::Quat{}, false);
    result.seeds = seeds;
  }
  if (code != 0) {
    error = "Blast could not cut the object (code " + std::to_string(code) + ").";
    return false;
  }

  tool->FinalizeFracturing();
  const std::uint32_t n = tool->GetChunkCount();
  std::vector<std::int32_t> pieceOfChunk(n, -1);
  std::vector<std::uint8_t> support(n, 0);
  std::vector<blast::Triangle> triangles;
  for (std::uint32_t j = 0; j < n; ++j) {
    // The cut pieces sit at depth 1, below the source chunk; without this test the uncut body
    // would become a piece as well. The depth is asked by chunk id, while GetBaseMesh and the
    // arrays here go by index.
    if (tool->GetChunkDepth(tool->GetChunkId(j)) != 1) continue;
    if (tool->GetBaseMesh(static_cast<std::int32_t>(j), triangles) == 0) continue;
    Piece piece = PieceOfChunk(triangles, settings);
    // Marked before the volume test, so a bond may name a chunk that yields no piece; its
    // pieceOfChunk entry stays -1 and the bond is dropped below. If chunks 1 and 3 become pieces
    // and chunk 2 does not, the table reads -1, 0, -1, 1, and a bond between chunks 1 and 3 joins
    // pieces 0 and 1.
    support[j] = 1;
    ComputeMassFrame(piece, 0.0f);
    if (piece.volume > 0.0f) {
      pieceOfChunk[j] = static_cast<std::int32_t>(result.pieces.size());
      result.pieces.push_back(std::move(piece));
    }
  }

  std::unique_ptr<blast::BondGenerator> generator = blast::BondGenerator::Create();
  // A missing generator is not an error: the pieces are still returned, without bonds and with
  // faceNeighbour at -1.
  if (generator) {
    std::vector<blast::BondDesc> bonds;
    std::vector<blast::ChunkDesc> chunks;
    generator->BuildDescFromInternalFracture(*tool, support.data(), bonds, chunks);
    for (const blast::BondDesc& desc : bonds) {
      const std::uint32_t c0 = desc.chunkIndices[0];
      const std::uint32_t c1 = desc.chunkIndices[1];
      if (c0 >= n || c1 >= n) continue;
      const std::int32_t p0 = pieceOfChunk[c0];
      const std::int32_t p1 = pieceOfChunk[c1];
      if (p0 < 0 || p1 < 0 || p0 == p1) continue;
      PieceBond bond;
      bond.a = std::min(p0, p1);
      bond.b = std::max(p0, p1);
      bond.centroid = V3(desc.centroid.x, desc.centroid.y, desc.centroid.z);
      bond.area = desc.area;
      bond.strength = 1.0f;
      result.bonds.push_back(bond);
    }
  }
  FaceNeighbours(result);

  result.elapsedMs =
      static_cast<double>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count()) /
      1e6;
  if (result.pieces.empty()) {
    error = "Blast produced no pieces.";
    return false;
  }
  return true;
}

}  // namespace shc
