#pragma once
// One seed's Voronoi cell cut out of the prepared mesh: the pieces of that seed.
#include <cstdint>
#include <vector>

#include "fracture/BondBuild.h"
#include "fracture/CapFaces.h"
#include "fracture/CellMesh.h"
#include "fracture/EdgeMap.h"
#include "fracture/FractureRecords.h"
#include "fracture/InsideGrid.h"
#include "fracture/PreparedMesh.h"
#include "fracture/SeedGrid.h"
#include "fracture/TriangleGrid.h"
#include "fracture/VoronoiCell.h"

namespace shc {

/// The output slot of one seed.
struct SeedCellOutput {
  std::vector<Piece> pieces;
  std::vector<std::vector<std::int32_t>> faceSeed;  ///< per piece, per face: seed across or -1
  std::vector<std::vector<SeedContact>> contacts;   ///< per piece, filled when it is finished
};

/// A seed near the one whose cell is built, with its position at hand (no lookup per clip).
struct NeighbourCandidate {
  float distance = 0.0f;  ///< squared while it waits in the pool
  std::int32_t seed = -1;
  V3 position;

  bool operator<(const NeighbourCandidate& other) const {
    return distance < other.distance || (distance == other.distance && seed < other.seed);
  }
};

/// The neighbour search's scratch: seeds found but not yet taken, and one pass's seeds.
struct NeighbourSearch {
  std::vector<NeighbourCandidate> pool;
  std::vector<NeighbourCandidate> taken;
};

/// Per-thread scratch, allocated once per worker and reused for every seed it cuts; the stamps
/// make stale entries harmless, so nothing is cleared between seeds.
struct CellScratch {
  std::vector<std::int32_t> triangleStamp;  ///< per prepared face: last seed that examined it
  std::vector<std::int32_t> vertexStamp;    ///< per prepared vertex: (seed, local index)
  VoronoiCell cell;
  CellMesh mesh;
  NeighbourSearch search;
  CapScratch caps;
  EdgeMap weldCells;
  EdgeMap edges;
  std::vector<std::int32_t> weldHead;
  std::vector<std::int32_t> weldTail;
  std::vector<std::int32_t> weldNext;
  std::vector<std::int32_t> weldMap;
  std::vector<std::int32_t> used;
  std::vector<std::int32_t> parent;
  std::vector<std::int32_t> component;
  std::vector<std::int32_t> facePiece;
  std::vector<std::int32_t> pieceVertex;

  /// Sizes the stamps for mesh and sets them to -1.
  void Prepare(const PreparedMesh& mesh);
};

/// The seed's Voronoi cell: the box min - margin .. max + margin cut by the bisector planes of
/// the seeds near it. False when the cell became empty.
bool BuildVoronoiCell(std::int32_t seedIndex, const std::vector<V3>& seeds, const SeedGrid& grid,
                      const V3& boxMin, const V3& boxMax, float margin, float eps,
                      VoronoiCell& cell, NeighbourSearch& search);

/// Cuts seed seedIndex's cell out of the mesh into out (0, 1 or more pieces, local to nothing:
/// vertices in mesh coordinates). Reads everything else; writes only out and scratch.
void CutSeedCell(std::int32_t seedIndex, const PreparedMesh& mesh, const std::vector<V3>& seeds,
                 const SeedGrid& seedGrid, const TriangleGrid& triangleGrid,
                 const FractureSettings& settings, const InsideGrid& inside, float eps,
                 CellScratch& scratch, SeedCellOutput& out);

}  // namespace shc
