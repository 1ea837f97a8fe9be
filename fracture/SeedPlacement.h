#pragma once
// Seed points of the own cutter's patterns, placed inside the prepared mesh.
#include <vector>

#include "fracture/FractureRecords.h"
#include "fracture/InsideGrid.h"
#include "fracture/PreparedMesh.h"

namespace shc {

/// Clears seeds and appends at most max(1, pieceCount) points of the settings' pattern (modes 0
/// to 3; any other mode is uniform). The inside test runs only when inside is given.
void ScatterSeeds(const PreparedMesh& mesh, const FractureSettings& settings,
                  std::vector<V3>& seeds, const InsideGrid* inside);

/// Drops every seed that lies closer than tolerance to an earlier kept one, keeping the order;
/// coincident seeds would otherwise give overlapping cells.
void MergeCloseSeeds(std::vector<V3>& seeds, float tolerance);

}  // namespace shc
