#pragma once
// The authoring layer's cutting: the source mesh clipped by one convex cell and capped with the
// own cutter's clipping and caps, welded, and split into its islands.
#include <cstdint>
#include <vector>

#include "fracture/InsideGrid.h"
#include "fracture/PreparedMesh.h"
#include "fracture/TriangleGrid.h"
#include "fracture/V3.h"
#include "fracture/VoronoiCell.h"

namespace shc::blast {

/// A closed part of the source mesh, in mesh coordinates.
struct CutPiece {
  std::vector<V3> vertices;
  std::vector<std::int32_t> triangles;
  std::vector<std::int32_t> material;
  std::vector<std::int32_t> smoothing;
  std::vector<V3> uvw;                  ///< three per face
  std::vector<std::int32_t> neighbour;  ///< per face: the cell across, -1 on the source surface
  std::int32_t cell = -1;

  std::size_t FaceCount() const { return neighbour.size(); }
  void PushFace(std::int32_t a, std::int32_t b, std::int32_t c, const V3* corners,
                std::int32_t faceMaterial, std::int32_t faceSmoothing, std::int32_t across);
};

/// Faces of the source mesh already handed to a cell, so that each cell visits a face once.
struct CellCutScratch {
  std::vector<std::int32_t> stamp;
  std::int32_t pass = 0;
};

/// Cuts the closed mesh by cell (faces with a seed of -1 are the cell's box and cut nothing) into
/// out, with cap faces of interiorMaterial whose neighbour is the seed of their cell face.
/// Vertices within eps are welded and collapsed faces dropped. False when nothing is left.
bool CutByCell(const PreparedMesh& mesh, const TriangleGrid& grid, const InsideGrid& inside,
               const VoronoiCell& cell, float eps, std::int32_t interiorMaterial,
               CellCutScratch& scratch, CutPiece& out);

/// Welds the vertices of piece within eps, rewrites its faces and drops collapsed ones and
/// vertices no face uses.
void WeldPiece(CutPiece& piece, float eps);

/// The parts of piece that share no vertex, each with only its own vertices, in order of their
/// first faces.
void SplitIslands(const CutPiece& piece, std::vector<CutPiece>& out);

}  // namespace shc::blast
