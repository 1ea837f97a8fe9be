#pragma once
// The own road's cutter: a node part's triangle soup cut into convex pieces around hashed seeds.
// Each seed's cell is the space nearer to it than to its 20 nearest other seeds; the surface is
// clipped into the cells and each cell is closed by roughened caps where its walls lie inside
// the mesh. Plain data only; a call touches nothing but its arguments, so calls for different
// jobs may run at once. Deterministic for a given seed.
#include <cstdint>
#include <vector>

#include "destruction/DestructRecords.h"
#include "host/Box3.h"
#include "host/Point3.h"

/// A cell wall: points p with DotProd(n, p) - d <= 0 lie inside.
struct TnCellPlane {
  Point3 n;  // unit normal, pointing out of the cell
  float d = 0.0f;
};

/// Most neighbours whose bisecting planes bound one cell.
constexpr int kTnCellNeighbours = 20;
/// Seeds of one call, at least and at most.
constexpr int kTnMinSeeds = 2;
constexpr int kTnMaxSeeds = 600;

/// Seeds of a node part whose box has the size `size` (scene units).
int NodeSeedCount(const Point3& size, float pieceSize, float largestPiece);

struct MeshColumnGrid;

/// Places count seeds in box from the hash of seed: inside the mesh of grid during the first 20
/// tries a seed, anywhere in the box after that.
void PlaceNodeSeeds(const MeshColumnGrid& grid, const Box3& box, int count, uint32_t seed,
                    std::vector<Point3>& outSeeds);

/// Sutherland-Hodgman: the part of the convex polygon inside plane, into out (cleared first).
void ClipPolygonByPlane(const std::vector<Point3>& polygon, const TnCellPlane& plane,
                        std::vector<Point3>& out);

/// The UVW at q interpolated over the triangle a, b, c with corner UVWs ua, ub, uc (weights
/// (1, 0, 0) for a degenerate triangle).
Point3 CornerUvwAt(const Point3& q, const Point3& a, const Point3& b, const Point3& c,
                   const Point3& ua, const Point3& ub, const Point3& uc);

/// The rough cap's offset along its normal at q (scene units); the same q always gives the same.
float CapRoughness(const Point3& q, float pieceSize, float roughness);

/// Cuts corners (three per triangle, world, scene units; a trailing partial triple is ignored)
/// into pieces appended to pieces in seed order, and adds their triangles (surface and caps) to
/// triangles. materialIds holds one id per triangle; cornerUvw is used only when it holds one
/// UVW per corner. Pieces carry nodeHandle and strengthFactor; their group is the nearest of the
/// first seeds plus seed x 131.
void CutNodeIntoPieces(const std::vector<Point3>& corners, const std::vector<uint16_t>& materialIds,
                       const std::vector<Point3>& cornerUvw, float pieceSize, float largestPiece,
                       float roughness, uint32_t seed, uint32_t nodeHandle, float strengthFactor,
                       std::vector<TnPiece>& pieces, uint64_t& triangles);
