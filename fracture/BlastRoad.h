#pragma once
// The Blast road: the mesh cut by the authoring layer's Voronoi cells or noisy slicing and read
// back into the same result the own cutter fills.
#include <string>
#include <vector>

#include "fracture/FractureRecords.h"

namespace shc {

/// Cuts mesh with the authoring tools into result (reset first): cutter 2 slices, any other
/// value cuts Voronoi cells around BlastSeeds. True when at least one piece was made; false with
/// one sentence in error otherwise. Single-threaded.
bool FractureWithBlast(const FractureMesh& mesh, const FractureSettings& settings,
                       FractureResult& result, std::string& error);

/// The Voronoi seeds of the Blast road: the settings' pattern inside the welded mesh (mode 4
/// squeezed along its stretch axis and back). Empty when the mesh has no faces.
void BlastSeeds(const FractureMesh& mesh, const FractureSettings& settings,
                std::vector<V3>& outSeeds);

}  // namespace shc
