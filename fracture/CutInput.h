#pragma once
// The caller's mesh and settings made safe to cut: counts within what the cutter can hold,
// coordinates about the object's box centre, and a closed mesh wound outward.
#include <cstdint>
#include <string>

#include "fracture/FractureRecords.h"

namespace shc {

/// Largest piece count a cut takes: beyond it the seeds, cells and pieces would not fit in
/// memory (about 4 KB a piece for a plain cube, far more for fine meshes).
inline constexpr std::int32_t kMaxPieceCount = 1 << 20;
/// Largest impact particle count: each particle holds about 40 bonds of 9 bytes besides its
/// 48 bytes of state.
inline constexpr std::int32_t kMaxImpactParticles = 1 << 22;

/// False with a sentence when settings ask for more pieces or impact particles than the cutter
/// can hold; nothing is allocated before this check.
bool CheckCounts(const FractureSettings& settings, std::string& error);

/// The object as the roads cut it.
struct CutInput {
  FractureMesh mesh;
  FractureSettings settings;
  V3 centre;  ///< subtracted from every point of mesh and settings
  bool turnedOutward = false;
};

/// Copies mesh and settings into input. An object whose box centre lies farther from the origin
/// than its diagonal is moved to its centre, so that float coordinates keep their precision at
/// the object's own scale (the settings' points move with it). A closed mesh whose signed
/// volume is negative (wound inward) is turned outward. The mesh must have passed
/// ValidateMesh.
void MakeCutInput(const FractureMesh& mesh, const FractureSettings& settings, CutInput& input);

/// Moves the result's pieces, bonds and seeds back by the input's centre; notes a turned mesh.
void ResultToMeshCoordinates(const CutInput& input, FractureResult& result);

class EdgeMap;

/// Every directed edge of the piece occurs once and its reverse once; edges is scratch.
bool PieceClosed(const Piece& piece, EdgeMap& edges);

/// Counts the pieces whose faces do not close (a directed edge without its reverse, or used
/// twice) into the result's openPieces.
void CountOpenPieces(FractureResult& result);

}  // namespace shc
