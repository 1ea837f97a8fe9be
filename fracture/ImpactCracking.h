#pragma once
// Impact cracking of the own road: the impact model's crack clusters voted onto the seeds, and
// the bonds made weak across clusters and strong inside them.
#include <vector>

#include "fracture/FractureRecords.h"
#include "fracture/InsideGrid.h"
#include "fracture/PreparedMesh.h"

namespace shc {

/// Scatters the impact model's particles in the closed prepared mesh, simulates the blow and
/// sets every bond's strength to bondInside when both pieces' seeds fell in one crack cluster,
/// else bondAcross; fills crackClusters and impactMs. Does nothing unless impactSpeed > 0, the
/// mesh is closed and there are pieces; a model that cannot run leaves the bonds as they are.
void CrackBonds(const PreparedMesh& mesh, const InsideGrid& inside,
                const FractureSettings& settings, const std::vector<V3>& seeds,
                FractureResult& result);

/// The crack label of each seed: the most frequent label of the particles nearest to it (ties
/// to the smaller label), -1 for a seed that got no particle. cell is the hash grid's edge.
std::vector<std::int32_t> VoteSeedLabels(const std::vector<V3>& seeds,
                                         const std::vector<V3>& particles,
                                         const std::vector<std::int32_t>& labels, float cell);

}  // namespace shc
