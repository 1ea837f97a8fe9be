#pragma once
// Cap faces: close the openings a cell's cut planes leave in a clipped closed mesh.
#include <cstdint>
#include <vector>

#include "fracture/CellMesh.h"
#include "fracture/InsideGrid.h"
#include "fracture/VoronoiCell.h"

namespace shc {

/// Where point lies along the face outline: edge index plus the fraction along the nearest edge.
float BoundaryParameter(const VoronoiCell& cell, std::int32_t face, const V3& point);

/// Appends cap vertices and faces to mesh for every cut face of the cell. Returns the number of
/// cut faces whose cap could not be completed (an opening left open).
std::int32_t CapCellMesh(CellMesh& mesh, const VoronoiCell& cell, const InsideGrid& inside,
                         float eps, std::int32_t interiorMaterial);

}  // namespace shc
