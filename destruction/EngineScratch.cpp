/*
 * Converts between the cutter's pieces and the destruction's own. AppendFracturePieces turns a cut
 * result into world-space triangles and stores the cutter's piece and bonds in the scratch under
 * the new piece indices. ToShcPiece goes the other way for pieces that have no cutter piece,
 * building a hull and approximate mass properties from corners or the node box. Every index in the
 * scratch refers to the destruction's piece list, so the two must grow and be cleared together.
 */
#include "destruction/EngineScratch.h"

#include <algorithm>

#include "destruction/MaterialRanges.h"
#include "host/Box3.h"

namespace {

// Hulls of more corners cost the engine without changing the shape much.
constexpr size_t kHullCorners = 600;
constexpr float kLeastExtent = 0.001f;  // scene units

shc::V3 Rotate(const float q[4], const shc::V3& v) {
  return shc::V3::Rotate(q, v);
}

Point3 ToPoint3(const shc::V3& v) {
  return Point3(v.x, v.y, v.z);
}

}  // namespace

bool AppendFracturePieces(const shc::FractureResult& result, uint32_t node, float strengthFactor,
                          int32_t kind, int32_t materialBase, int32_t materialCount,
                          TnDestruct& destruct, TnPhysXScratch& scratch, std::wstring& report) {
  const int32_t count = std::max(1, materialCount);
  // The last id used is base + count - 1, summed in 64 bits so it cannot overflow. The test
  // precedes every append, so a refusal leaves destruct and scratch unchanged.
  if (materialBase < 0 || static_cast<int64_t>(materialBase) + count - 1 > kTnLastPieceMaterial) {
    report =
        L"The pieces need more materials than a mesh can hold (material ids past 65535). "
        L"Build fewer objects at once.";
    return false;
  }
  // Maps result indices to destruction indices; -1 marks a piece that gave no triangle.
  std::vector<int64_t> indexOf(result.pieces.size(), -1);
  for (size_t r = 0; r < result.pieces.size(); ++r) {
    const shc::Piece& p = result.pieces[r];
    const size_t faces = p.triangles.size() / 3;
    const bool perIndexUvw = p.cornerUvw.size() == p.triangles.size();
    TnPiece t;
    t.node = node;
    t.strengthFactor = strengthFactor;
    t.kind = kind;
    int32_t emitted = 0;
    // Pass 0 emits the original surface and pass 1 the cut faces, so the first surfaceTriangles
    // triangles are the surface.
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t f = 0; f < faces; ++f) {
        const bool interior = f < p.faceInterior.size() && p.faceInterior[f] != 0;
        if (interior != (pass == 1)) continue;
        bool valid = true;
        for (int k = 0; k < 3; ++k) {
          const int32_t v = p.triangles[3 * f + static_cast<size_t>(k)];
          valid = valid && v >= 0 && static_cast<size_t>(v) < p.vertices.size();
        }
        // A triangle with an index outside the vertex list is dropped whole, which keeps three
        // corners to each material id.
        if (!valid) continue;
        for (int k = 0; k < 3; ++k) {
          const size_t i = 3 * f + static_cast<size_t>(k);
          const shc::V3& v = p.vertices[static_cast<size_t>(p.triangles[i])];
          // The cutter's vertices are relative to the piece's own frame; rotating and then
          // shifting them gives world positions.
          t.corners.push_back(ToPoint3(p.position + Rotate(p.rotation, v)));
          t.cornerUvw.push_back(perIndexUvw ? ToPoint3(p.cornerUvw[i]) : Point3(0, 0, 0));
        }
        const int32_t m = f < p.faceMaterial.size() ? p.faceMaterial[f] : 0;
        // Ids outside the range wrap into it: with base 100 and count 3, material 4 becomes 101
        // and a negative one 100.
        t.materialIds.push_back(static_cast<uint16_t>(materialBase + std::max(m, 0) % count));
        ++emitted;
      }
      if (pass == 0) t.surfaceTriangles = emitted;
    }
    if (emitted == 0) continue;
    // The size before push_back is the index this piece will get, so the map and the scratch must
    // be filled first.
    indexOf[r] = static_cast<int64_t>(destruct.pieces.size());
    scratch.pieces[destruct.pieces.size()] = p;
    destruct.triangles += static_cast<uint64_t>(emitted);
    destruct.pieces.push_back(std::move(t));
  }
  for (const shc::PieceBond& bond : result.bonds) {
    if (bond.a < 0 || bond.b < 0) continue;
    const auto a = static_cast<size_t>(bond.a);
    const auto b = static_cast<size_t>(bond.b);
    // Bonds to pieces that were left out are dropped. With 10 pieces present and result piece 1
    // empty, bond 0-2 becomes 10-11 and bond 0-1 disappears.
    if (a >= indexOf.size() || b >= indexOf.size() || indexOf[a] < 0 || indexOf[b] < 0) continue;
    scratch.bonds.push_back({indexOf[a], indexOf[b], bond.centroid, bond.area});
  }
  return true;
}

shc::Piece ToShcPiece(const TnPiece& t) {
  std::vector<Point3> points;
  if (t.ownNode || t.corners.empty()) {
    for (int k = 0; k < 8; ++k) points.push_back(t.nodeBox[k]);
  } else {
    // Whole-number steps thin the corners: 1500 give step 2 and 750 points, while 1199 still give
    // step 1.
    const size_t step = std::max<size_t>(1, t.corners.size() / kHullCorners);
    for (size_t i = 0; i < t.corners.size(); i += step) points.push_back(t.corners[i]);
  }
  Box3 box;
  for (const Point3& p : points) box += p;
  const Point3 mid = box.Center();
  shc::Piece piece;
  piece.position = shc::V3(mid.x, mid.y, mid.z);
  for (const Point3& p : points) piece.vertices.emplace_back(p.x - mid.x, p.y - mid.y, p.z - mid.z);
  const Point3 w = box.Width();
  // The least extent keeps the volume and inertia of a flat piece above zero.
  const float ex = std::max(kLeastExtent, w.x);
  const float ey = std::max(kLeastExtent, w.y);
  const float ez = std::max(kLeastExtent, w.z);
  // The hull is taken to fill 60% of its box, and the inertia is a solid box's with the volume as
  // mass. Sides 1, 2, 3 give volume 3.6 and inertia 3.9, 3.0, 1.5.
  piece.volume = 0.6f * ex * ey * ez;
  piece.inertia =
      shc::V3(ey * ey + ez * ez, ex * ex + ez * ez, ex * ex + ey * ey) * (piece.volume / 12.0f);
  piece.boxMin = shc::V3(-ex / 2, -ey / 2, -ez / 2);
  piece.boxMax = shc::V3(ex / 2, ey / 2, ez / 2);
  return piece;
}

Matrix3 QuatToMatrix3(const float q[4]) {
  const shc::V3 x = Rotate(q, shc::V3(1, 0, 0));
  const shc::V3 y = Rotate(q, shc::V3(0, 1, 0));
  const shc::V3 z = Rotate(q, shc::V3(0, 0, 1));
  // The rotated axes become the rows, because p * m adds up the rows weighted by the coordinates
  // of p.
  return Matrix3(ToPoint3(x), ToPoint3(y), ToPoint3(z), Point3(0, 0, 0));
}
