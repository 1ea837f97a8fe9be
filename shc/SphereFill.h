#pragma once
// Packs a piece with collision spheres: a lattice of inscribed spheres plus small spheres at
// corners the lattice leaves uncovered.
#include <vector>

#include "fracture/FractureRecords.h"
#include "fracture/V3.h"

namespace shc {

/// A sphere in the piece's mass frame, scene units.
struct PieceSphere {
  V3 centre;
  float radius = 0.0f;
};

/// Largest number of lattice spheres a piece may ask for; bounds the build's cost.
constexpr int kMaxSpheresPerPiece = 4096;

/// Fills out (cleared first) and writes how many leading spheres are lattice spheres. The target
/// is used clamped to [1, kMaxSpheresPerPiece].
void FillPieceSpheres(const Piece& piece, int target, std::vector<PieceSphere>* out,
                      int* latticeCount);

/// The vertex order of the surface pass: farther from the mass-frame origin first.
inline bool FartherFromOrigin(const V3& a, const V3& b) {
  return V3::Length(a) > V3::Length(b);
}

}  // namespace shc
