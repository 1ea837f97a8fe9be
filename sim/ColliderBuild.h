#pragma once
// The particle collider: the scene meshes the particles land on, rasterised into a height field
// over the ground plane. Each cell holds the highest surface (world z, metres) above it.
#include <cstdint>
#include <string>
#include <vector>

#include "host/TimeValue.h"
#include "sim/kernels/ParticleSolver.h"

class INode;

/// Height of a cell that no triangle covers.
constexpr float kTnNoSurface = -1e30f;
/// Cells on the longer side of the grid, at most this plus one.
constexpr int32_t kTnColliderMaxCells = 4096;

/// A built height field: row-major heights (index = row x columns + column; columns along world
/// x, rows along world y), in metres.
struct TnColliderGrid {
  std::vector<float> heights;
  int32_t columns = 0;
  int32_t rows = 0;
  float originX = 0.0f;  // lower-left corner of cell (0, 0), world metres
  float originY = 0.0f;
  float cellSize = 1.0f;  // m
};

/// Corners farther from the origin on an axis than this (metres) leave their face out.
constexpr float kTnColliderMaxMetres = 1e7f;

/// Appends the triangles of node's mesh at t as nine floats each (three corners, world metres:
/// the object transform at t, then divided by unitsPerMetre). Nodes whose object cannot become
/// a triangle mesh, faces with missing vertices and triangles with a non-finite corner or one
/// past kTnColliderMaxMetres add nothing; the first such value goes to outFarCorner when it
/// holds 0. Returns the number of triangles appended.
size_t AppendColliderTriangles(INode* node, TimeValue t, float unitsPerMetre,
                               std::vector<float>& soup, float* outFarCorner = nullptr);

/// Rasterises a triangle soup (nine floats per triangle, metres) into grid with cells of at
/// least cellMetres, grown so that the longer side has at most kTnColliderMaxCells + 1 cells.
/// Edge-on triangles (walls) raise the cells along their edges to their top. False for an empty
/// soup (grid left empty).
bool RasterizeCollider(const std::vector<float>& soup, float cellMetres, TnColliderGrid& grid);

/// The collider of nodes (null entries skipped) at t: triangles in metres, then the grid. report
/// gets one line: the grid and its sources, or why there is none ("The targets have no faces."
/// when nodes held at least one node, else the no-targets line). True when a grid was made.
bool BuildColliderGrid(const std::vector<INode*>& nodes, TimeValue t, float unitsPerMetre,
                       float cellMetres, TnColliderGrid& grid, std::wstring& report);

/// The record handed to the solver for a collider: the grid when built is set and its heights
/// fill columns x rows, else the empty field (no collider). It points into heights.
TnHeightField ColliderField(bool built, const std::vector<float>& heights, int32_t columns,
                            int32_t rows, float originX, float originY, float cellSize);
