#pragma once
// The stages both roads share between cutting and solving, as the engine road calls them: the
// pieces' statistics (rest position, size, mass, box, drag area) and the build's roof grid.
#include <vector>

#include "destruction/DestructRecords.h"
#include "host/TimeValue.h"
#include "vortex/VortexParams.h"

class INode;
class IParamBlock2;
struct TnRoofGrid;

/// Rest position, size, mass, box (m) and drag area of every piece from its box; u is scene
/// units per metre.
void SetSharedPieceStatistics(TnDestruct& destruct, const std::vector<tn::VortexParams>& track,
                              int first, int last, float u, IParamBlock2* pb, TimeValue t);

/// The build's roof grid from the first city object, with the cells under the nodes in reach
/// blanked; left not loaded without a city.
void LoadSharedBuildRoofs(const std::vector<INode*>& cities, const std::vector<INode*>& inReach,
                          TimeValue first, float u, TnRoofGrid& grid);
