#pragma once
// The own solver's glue: bonds between building pieces that touch, and the anchors that hold
// the bottom pieces to the ground. Set-up stages of SolvePieces.
#include <vector>

#include "destruction/SolverState.h"
#include "vortex/VortexParams.h"

/// The glue bonds of the glued pieces: pairs whose boxes overlap within a tolerance, found
/// through a spatial hash of the pieces' boxes, at most kTnMaxBonds a piece, with strengths from
/// the two pieces' break forces. Deterministic: cells are visited in key order.
void BuildGlueBonds(TnSolverState& state);

/// The ground height (the lowest bottom of all pieces, else the first vortex record's z), the
/// anchors of the base pieces (some of them remnants) and the collision cell.
void SetAnchors(TnSolverState& state, const std::vector<tn::VortexParams>& track);
