#pragma once
// What a destruction build hands its solvers besides the pieces: the own breaking solver's
// settings and the city's roof heights, read from the file the sister city plug-in writes.
#include <string>
#include <vector>

#include "host/Matrix3.h"
#include "host/Point3.h"

struct TnRoofGrid;
namespace shc {
struct HeightGrid;
}

/// Settings of SolvePieces; the defaults are the parameters' defaults.
struct TnSolverCfg {
  float dt = 1.0f / 24.0f;     // s, one frame
  float holdSeconds = 6.0f;    // s a loose piece is carried before it may settle
  float bondStrength = 1.0f;   // glue strength multiplier
  float remnants = 0.5f;       // share of a building left standing
  float bounce = 0.2f;         // restitution of piece hits
  float friction = 0.45f;      // of piece hits and the ground
  bool collisions = true;      // pieces hit each other
  float buildingSpin = 3.0f;   // rad/s of flying building pieces
  float carSpin = 2.5f;        // rad/s
  float treeSpin = 5.0f;       // rad/s
  float poleSpin = 7.0f;       // rad/s
  float spinVariation = 0.5f;  // relative spread of the spins
  float debrisLift = 2.0f;     // updraft multiplier on light pieces
  const TnRoofGrid* roofs = nullptr;  // the build's roof grid, loaded or not; not owned
};

/// The city's roof heights: a grid in the city's own space (metres after the file's units).
struct TnRoofGrid {
  bool loaded = false;            // read completely and valid
  int columns = 0;                // cells along the grid's x
  int rows = 0;                   // cells along the grid's y
  float originX = 0.0f;           // grid space, m
  float originY = 0.0f;
  float cell = 1.0f;              // m
  float fileUnitsPerMetre = 1.0f; // grid-space coordinates are divided by it
  float unitsPerMetre = 1.0f;     // the tornado's scene units per metre
  Matrix3 gridToWorld;
  Matrix3 worldToGrid;
  std::vector<float> heights;     // columns x rows, index column + row x columns; NaN: no roof

  /// The cell of grid point (x, y) (grid space, after the division by fileUnitsPerMetre), by
  /// floor; false when it lies outside the grid.
  bool CellOf(float x, float y, int& column, int& row) const;
  /// The roof height of the cell at (x, y), or NaN when there is none there (outside too).
  float HeightAt(float x, float y) const;
  /// Cuts the grid around points (scene units, world) with a 300 m margin into out (metres,
  /// -1 where no roof is); out is left untouched when there is less than two cells each way.
  void ToHeightGrid(const std::vector<Point3>& points, float unitsPerMetre,
                    shc::HeightGrid& out) const;
};

/// The roof file's name in the temp folder, one per process so that two hosts never read each
/// other's file.
std::wstring RoofFilePath();
/// Reads a roof heights file ("QUCHF ..." header line, then columns x rows float32) into grid
/// with the tornado's unitsPerMetre. False, with the grid left not loaded and error saying why,
/// for a missing, short or malformed file.
bool ReadRoofGrid(const std::wstring& path, float unitsPerMetre, TnRoofGrid& grid,
                  std::wstring& error);
/// Asks the first city object (by handle) to export its roof heights into RoofFilePath(), then
/// reads the file. A stale file is removed first; a script that did not succeed loads nothing.
/// log gets one line saying what happened.
bool LoadCityRoofs(unsigned long cityHandle, float unitsPerMetre, TnRoofGrid& grid,
                   std::wstring& log);
/// Blanks (NaN) every cell under the world-space box through the given corners (scene units),
/// so that a node's own roof is no collider for its pieces. The number of cells set.
int BlankRoofCells(TnRoofGrid& grid, const Point3 (&corners)[8]);
