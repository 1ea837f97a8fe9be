#pragma once
// The engine road's two views of a piece: the TnPiece of the destruction (world triangles,
// materials, track) and the shc::Piece the rigid world simulates (a hull around its mass frame).
// The cutter's own pieces and bonds are carried from the cut to the run in TnPhysXScratch.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "destruction/DestructRecords.h"
#include "fracture/FractureRecords.h"
#include "fracture/V3.h"
#include "host/Matrix3.h"

/// A bond of the cutter between two TnPiece indices.
struct TnScratchBond {
  int64_t a = 0;
  int64_t b = 0;
  shc::V3 centroid;  // of the shared faces, as the cutter gives it
  float area = 0.0f;
};
static_assert(sizeof(TnScratchBond) == 32);

/// What the cutter made, keyed by the TnPiece index it became.
struct TnPhysXScratch {
  std::unordered_map<size_t, shc::Piece> pieces;
  std::vector<TnScratchBond> bonds;

  void Clear() {
    pieces.clear();
    bonds.clear();
  }
};

/// Appends one TnPiece per result piece that has a triangle (own surface first, then the cut
/// faces), keeps the cutter's piece and its bonds in scratch and counts the triangles. False,
/// with report set, when a material id would pass the last one a piece can carry.
bool AppendFracturePieces(const shc::FractureResult& result, uint32_t node, float strengthFactor,
                          int32_t kind, int32_t materialBase, int32_t materialCount,
                          TnDestruct& destruct, TnPhysXScratch& scratch, std::wstring& report);

/// The shc::Piece of a piece the cutter did not make (whole objects, own-node pieces): a hull of
/// at most 1199 of its corners (the node box's eight for an own-node piece), a box's inertia.
shc::Piece ToShcPiece(const TnPiece& piece);

/// The host matrix of rotation q (w, x, y, z): p * m rotates p by q; no translation.
Matrix3 QuatToMatrix3(const float q[4]);
