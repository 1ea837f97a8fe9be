#pragma once
// Cap faces: close the openings a cell's cut planes leave in a clipped closed mesh.
#include <cstdint>
#include <vector>

#include "fracture/CellMesh.h"
#include "fracture/EdgeMap.h"
#include "fracture/InsideGrid.h"
#include "fracture/V2.h"
#include "fracture/VoronoiCell.h"

namespace shc {

/// Where point lies along the face outline: edge index plus the fraction along the nearest edge.
float BoundaryParameter(const VoronoiCell& cell, std::int32_t face, const V3& point);

/// Working storage of the caps, kept by a worker from cell to cell.
struct CapScratch {
  EdgeMap counts;
  std::vector<std::uint64_t> distinct;
  std::vector<std::int32_t> distinctPlane;
  std::vector<std::uint64_t> boundary;
  std::vector<std::pair<std::uint64_t, std::int32_t>> boundaryMarks;
  std::vector<std::int32_t> edgeFace;
  std::vector<std::int32_t> pointVertex;
  std::vector<std::int32_t> boundaryVertices;
  std::vector<std::int32_t> pointFaceStart;
  std::vector<std::int32_t> pointFaceList;
  std::vector<std::int32_t> fill;
  std::vector<std::pair<std::int32_t, std::int32_t>> predecessors;
  std::vector<std::int32_t> keys;
  std::vector<std::int32_t> runStart;
  std::vector<std::int32_t> runEnd;
  std::vector<std::int32_t> froms;
  std::vector<std::vector<std::int32_t>> chains;
  std::vector<std::vector<std::int32_t>> loops;
  std::vector<V2> coords;
  std::vector<std::int32_t> triangles;
};

/// Appends cap vertices and faces to mesh for every cut face of the cell. Returns the number of
/// cut faces whose cap could not be completed (an opening left open). scratch, when given, is
/// reused instead of allocating.
std::int32_t CapCellMesh(CellMesh& mesh, const VoronoiCell& cell, const InsideGrid& inside,
                         float eps, std::int32_t interiorMaterial, CapScratch* scratch = nullptr);

}  // namespace shc
