#pragma once
// The system's own CPU breaking solver. Building pieces are glued to their neighbours and held
// at the ground by anchors; each frame the wind loads the standing pieces near the funnel, bonds
// and anchors that carry too much break, clusters that lose every anchor fall, other pieces come
// loose when the wind reaches their strength, and the loose pieces fly, collide, knock standing
// pieces loose and land on the city's roofs and the ground.
#include <cstddef>
#include <string>
#include <vector>

#include "destruction/DestructRecords.h"
#include "destruction/SolverSettings.h"
#include "vortex/VortexParams.h"

/// What one SolvePieces call did.
struct TnSolveOutcome {
  size_t bonds = 0;      // glue bonds built
  size_t remnants = 0;   // base pieces anchored for good
  bool stopped = false;  // Esc stopped the solve: the destruction is part-solved, store nothing
  int stoppedFrame = 0;  // the last frame solved when stopped
};

/// Breaks and flies the pieces of destruct over frames firstFrame..lastFrame, track holding one
/// vortex record per frame from firstFrame (frames past its end are not solved). Writes each
/// piece's breakFrame and track and appends collapse records; peakWind (grown to one entry per
/// piece when short) is raised to the strongest wind each standing piece met. report is replaced
/// by the solver's lines. The pieces need their mass, drag area, size, strength, box and axis.
/// Polls Esc once a frame and shows progress on the prompt line; main thread (the wind pass runs
/// on the runtime's parallel-for; results are the same at any thread count).
TnSolveOutcome SolvePieces(TnDestruct& destruct, const std::vector<tn::VortexParams>& track,
                           int firstFrame, int lastFrame, float unitsPerMetre,
                           const TnSolverCfg& cfg, std::vector<float>& peakWind,
                           std::wstring& report);
