#pragma once
// Mass, drag area and strength of the cut pieces: statistics from each piece's box, a strength
// hashed from its index or group that falls with height in its node, and a cap from the peak
// wind the piece will meet along the path, so that what the funnel reaches breaks and what it
// misses stays.
#include <vector>

#include "destruction/DestructRecords.h"
#include "host/TimeValue.h"
#include "vortex/VortexParams.h"

class IParamBlock2;

/// The parameters of the strength stage, with the panel's defaults.
struct TnStrengthSettings {
  float pieceWeight = 12.0f;    // kg/m^3 of a piece's box
  float buildingWeight = 1.0f;  // multipliers by kind
  float carWeight = 1.0f;
  float treeWeight = 0.5f;
  float poleWeight = 0.7f;
  float damageWind = 32.0f;  // m/s at which a building part breaks
  float maxWind = 70.0f;     // m/s, the funnel's maximum wind
};

/// The settings at t from the block (missing values count as 0, as every reader's do).
TnStrengthSettings ReadStrengthSettings(IParamBlock2* pb, TimeValue t);

/// Rest position, size, mass, box (m) and drag area of every piece from its box in scene units
/// (its corners, or nodeBox for an own-node piece); u is scene units per metre.
void SetPieceStatistics(TnDestruct& destruct, float u, const TnStrengthSettings& settings);

/// Strength and spin axis of every piece: the damage wind hashed by group (or index), weaker
/// higher up its node, capped by the maximum wind; pieces of a factor above 100,000 keep theirs.
void SetPieceStrengths(TnDestruct& destruct, float u, const TnStrengthSettings& settings);

/// The strongest wind (m/s) at each piece's rest position over frames first..last (one vortex
/// record a frame in track from first; frames past its end are left out). A parallel loop over
/// pieces; the result does not depend on the thread count.
std::vector<float> PeakWindAtPieces(const TnDestruct& destruct,
                                    const std::vector<tn::VortexParams>& track, int first, int last,
                                    float u);

/// Caps each breakable piece's strength by the wind it will meet: a piece under 45 % of the
/// strongest wind any piece meets stays whole, the others break below their peak wind.
void ApplyPeakWind(TnDestruct& destruct, const std::vector<float>& peakWind);

/// The whole stage: statistics, strengths, the peak wind and its cap, and the log line.
void SetMassAndStrength(TnDestruct& destruct, const std::vector<tn::VortexParams>& track, int first,
                        int last, float u, const TnStrengthSettings& settings);
