#pragma once
// The node cutter's inside test: the triangles of a soup binned by their x-y rectangles into
// square columns, and a vertical ray cast upward through one column. Plain data; one grid serves
// one cut on one thread.
#include <cstdint>
#include <vector>

#include "host/Box3.h"
#include "host/Point3.h"

/// Triangles of a corner soup listed per column of at most 256 x 256 square cells.
struct MeshColumnGrid {
  const std::vector<Point3>* corners = nullptr;  // the soup the lists index, not owned
  float originX = 0.0f;                          // the box minimum
  float originY = 0.0f;
  float cell = 1.0f;  // side of a square cell, scene units
  int32_t columns = 1;
  int32_t rows = 1;
  std::vector<std::vector<int32_t>> cells;  // row-major; first-corner index of each triangle
};

/// Bins every complete corner triple of corners (box: their bounds) into columns of about
/// pieceSize. The grid keeps a pointer to corners, which must outlive it.
void BuildMeshColumnGrid(const std::vector<Point3>& corners, const Box3& box, float pieceSize,
                         MeshColumnGrid& out);

/// True when an upward ray from p crosses the soup's triangles of p's column an odd number of
/// times (crossings strictly above p). False outside the grid.
bool InsideMesh(const MeshColumnGrid& grid, const Point3& p);
