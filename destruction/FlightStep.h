#pragma once
// The flight step of the own breaking solver: one substep of the loose pieces under the wind,
// gravity and the funnel's suction, their glue stretching, collisions that knock standing pieces
// loose, spin, settling and landing on the city's roofs and the ground.
#include "destruction/SolverState.h"
#include "vortex/VortexParams.h"

/// Substeps of a frame.
constexpr int kTnSubsteps = 3;

/// Moves the flying set through substep (0 .. kTnSubsteps - 1) of frame under the vortex v.
/// Collisions run in the last substep only. Bonds and collisions go in index order, updating
/// pieces in place; integration and the finish touch only each piece's own state and run on the
/// runtime's parallel-for, so the result is the same at any thread count. The flying set and
/// the loose bonds must be current.
void FlightStep(TnSolverState& state, const tn::VortexParams& v, int frame, int substep);
