/*
 * Brings a mesh and its settings into a form fit for cutting, and carries the result back to the
 * caller's coordinates. MakeCutInput records the shift and any reversal of winding in the
 * CutInput, which ResultToMeshCoordinates later reads; a zero centre there means nothing was
 * moved. Closedness of the finished pieces is judged purely from directed edges between vertex
 * indices.
 */
#include "fracture/CutInput.h"

#include <cmath>
#include <utility>

#include "fracture/EdgeMap.h"
#include "fracture/PreparedMesh.h"

namespace shc {

namespace {

// Sums a . (b x d) over the triangles, six times the signed volume of each tetrahedron to the
// centre. Corners at (1,0,0), (0,1,0), (0,0,1) from it add 1/6. The total is positive for outward
// winding and means a volume only when the mesh is closed.
double SignedVolume(const PreparedMesh& mesh) {
  // About the box centre, so that the sum does not cancel far from the origin.
  const V3 c = (mesh.boxMin + mesh.boxMax) * 0.5f;
  double volume = 0.0;
  for (std::size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
    const V3 a = mesh.positions[static_cast<std::size_t>(mesh.triangles[t])] - c;
    const V3 b = mesh.positions[static_cast<std::size_t>(mesh.triangles[t + 1])] - c;
    const V3 d = mesh.positions[static_cast<std::size_t>(mesh.triangles[t + 2])] - c;
    volume += (static_cast<double>(a.x) *
                   (static_cast<double>(b.y) * d.z - static_cast<double>(b.z) * d.y) +
               static_cast<double>(a.y) *
                   (static_cast<double>(b.z) * d.x - static_cast<double>(b.x) * d.z) +
               static_cast<double>(a.z) *
                   (static_cast<double>(b.x) * d.y - static_cast<double>(b.y) * d.x));
  }
  return volume / 6.0;
}

}  // namespace

// Vertices at equal positions but with different indices do not join, so such a seam counts as
// open. A piece without a whole triangle is not closed.
bool PieceClosed(const Piece& piece, EdgeMap& edges) {
  const std::size_t corners = piece.triangles.size() / 3 * 3;
  if (corners == 0) return false;
  edges.Reset(corners);
  for (std::size_t t = 0; t < corners; t += 3) {
    for (std::size_t k = 0; k < 3; ++k) {
      bool inserted = false;
      std::int32_t& count = edges.Insert(
          EdgeMap::PairKey(piece.triangles[t + k], piece.triangles[t + (k + 1) % 3]), 0, inserted);
      if (++count > 1) return false;
    }
  }
  // Needs the finished map, as an edge's reverse may belong to a later triangle.
  for (std::size_t t = 0; t < corners; t += 3) {
    for (std::size_t k = 0; k < 3; ++k) {
      if (edges.Find(EdgeMap::PairKey(piece.triangles[t + (k + 1) % 3], piece.triangles[t + k])) ==
          nullptr) {
        return false;
      }
    }
  }
  return true;
}

bool CheckCounts(const FractureSettings& settings, std::string& error) {
  // The walls mode makes its own counts from the wall sizes.
  if (settings.mode != 5 && settings.pieceCount > kMaxPieceCount) {
    error = "The piece count " + std::to_string(settings.pieceCount) +
            " is more than the cutter can hold; at most " + std::to_string(kMaxPieceCount) +
            " pieces are cut at once.";
    return false;
  }
  // The particle count matters only with a positive impact speed; otherwise any value passes.
  if (settings.impactSpeed > 0.0f && settings.impactParticles > kMaxImpactParticles) {
    error = "The impact particle count " + std::to_string(settings.impactParticles) +
            " is more than the impact model can hold; at most " +
            std::to_string(kMaxImpactParticles) + " particles are used.";
    return false;
  }
  return true;
}

void MakeCutInput(const FractureMesh& mesh, const FractureSettings& settings, CutInput& input) {
  input.mesh = mesh;
  input.settings = settings;
  input.centre = V3();
  input.turnedOutward = false;
  PreparedMesh prepared;
  PrepareMesh(mesh, prepared);
  // Without faces there is no box to centre on, so the input stays a plain copy with zero centre.
  if (prepared.FaceCount() == 0) return;

  const V3 centre = (prepared.boxMin + prepared.boxMax) * 0.5f;
  // A box from 100 to 102 on each axis has its centre about 175 from the origin and a diagonal
  // near 3.5, so it is moved.
  if (V3::Length(centre) > prepared.diagonal) {
    input.centre = centre;
    for (V3& p : input.mesh.positions) p = p - centre;
    input.settings.focusPoint = input.settings.focusPoint - centre;
    for (V3& p : input.settings.seedPoints) p = p - centre;
    for (V3& p : input.settings.rebarPath) p = p - centre;
  }
  // prepared still holds the unmoved mesh, which is fine because a shift does not change the
  // volume's sign.
  if (prepared.closed && SignedVolume(prepared) < 0.0) {
    input.turnedOutward = true;
    std::vector<std::int32_t>& t = input.mesh.triangles;
    const bool uvw = input.mesh.cornerUvw.size() == t.size();
    for (std::size_t f = 0; f + 2 < t.size(); f += 3) {
      // Swapping two corners reverses the winding; their texture coordinates must swap too, to
      // stay with their vertices.
      std::swap(t[f + 1], t[f + 2]);
      if (uvw) std::swap(input.mesh.cornerUvw[f + 1], input.mesh.cornerUvw[f + 2]);
    }
  }
}

void ResultToMeshCoordinates(const CutInput& input, FractureResult& result) {
  // Set before the early return, since a mesh can be turned without being moved.
  result.turnedOutward = input.turnedOutward;
  const V3& c = input.centre;
  if (c.x == 0.0f && c.y == 0.0f && c.z == 0.0f) return;
  for (Piece& piece : result.pieces) piece.position = piece.position + c;
  for (PieceBond& bond : result.bonds) bond.centroid = bond.centroid + c;
  for (V3& p : result.seeds) p = p + c;
}

void CountOpenPieces(FractureResult& result) {
  // One map serves all pieces, as PieceClosed resets it before inserting.
  EdgeMap edges;
  result.openPieces = 0;
  for (const Piece& piece : result.pieces) {
    if (!PieceClosed(piece, edges)) ++result.openPieces;
  }
}

}  // namespace shc
