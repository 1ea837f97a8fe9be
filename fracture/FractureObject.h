#pragma once
// The one entry point of the cutter.
#include <string>

#include "fracture/CutInput.h"
#include "fracture/FractureRecords.h"

namespace shc {

/// What the cutter promises of a closed object's pieces on every road but the walls mode and
/// roughening: their volumes sum to the object's within this fraction of it, at any aspect
/// ratio and distance from the origin.
inline constexpr double kVolumeTolerance = 1e-6;

/// Cuts mesh into pieces in their mass frames with the bonds between them, into result (which
/// the own road resets first). False with one sentence in error when it cannot. Runs on the
/// calling thread and forks and joins its own workers inside; keeps no state between calls, so
/// calls on different results may run at once. Esc held during a cut stops it with "The cut
/// was stopped with Esc."; counts past kMaxPieceCount or kMaxImpactParticles are refused before
/// anything is allocated. Never throws.
bool FractureObject(const FractureMesh& mesh, const FractureSettings& settings,
                    FractureResult& result, std::string& error) noexcept;

}  // namespace shc
