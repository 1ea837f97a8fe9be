#pragma once
// Reinforcement: cages of longitudinal bars and ties laid through the object, each polyline cut
// into chains of points held by the pieces they fall in.
#include <cstdint>
#include <vector>

#include "fracture/FractureRecords.h"

namespace shc {

/// Appends the chains of the settings' cages to result.rebarChains; reads the pieces and seeds.
/// mesh is the caller's unwelded mesh. Nothing happens without positions or pieces.
void AddRebar(const FractureMesh& mesh, const FractureSettings& settings, FractureResult& result);

/// Sets mask[i] to whether points[i] lies inside the welded mesh; false (all 0) when the mesh
/// has no faces or is not closed.
bool InsideMask(const FractureMesh& mesh, const std::vector<V3>& points,
                std::vector<std::uint8_t>& mask);

}  // namespace shc
