/*
 * Gets a city's roof heights into a TnRoofGrid and answers lookups in it. LoadCityRoofs has the
 * host run an export script, reads the temporary file and deletes it again. ReadRoofGrid checks
 * the header, the size and the values before it fills the grid, so a grid it has loaded has
 * positive dimensions and an invertible matrix, on which the lookups and BlankRoofCells rely. NaN
 * marks a cell without a roof throughout.
 */
#include "destruction/SolverSettings.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "host/MaxScript.h"
#include "platform/Environment.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "plugin/ScriptLiteral.h"

namespace {

constexpr float kNoRoof = std::numeric_limits<float>::quiet_NaN();

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};

}  // namespace

// Floor keeps points just below the origin out: with origin -10 and cell 2, x = -10.5 gives -1,
// where truncation would give 0. The range test runs in double before the conversion to int and is
// written negated, so NaN and huge coordinates are rejected too.
bool TnRoofGrid::CellOf(float x, float y, int& column, int& row) const {
  const double i = std::floor((static_cast<double>(x) - originX) / cell);
  const double j = std::floor((static_cast<double>(y) - originY) / cell);
  if (!(i >= 0.0 && i < columns && j >= 0.0 && j < rows)) return false;
  column = static_cast<int>(i);
  row = static_cast<int>(j);
  return true;
}

// Callers have to test the result for NaN, which fails every ordered comparison.
float TnRoofGrid::HeightAt(float x, float y) const {
  int i = 0;
  int j = 0;
  if (!loaded || !CellOf(x, y, i, j)) return kNoRoof;
  return heights[static_cast<size_t>(i) + static_cast<size_t>(j) * static_cast<size_t>(columns)];
}

std::wstring RoofFilePath() {
  return platform::TempFolder() +
         platform::FormatW(L"qtn_roofs_%lu.quchf", platform::CurrentProcessId());
}

bool ReadRoofGrid(const std::wstring& path, float unitsPerMetre, TnRoofGrid& grid,
                  std::wstring& error) {
  grid.loaded = false;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(platform::ToUtf8(path).c_str(), "rb"));
  if (!file) {
    error = L"roof heights: no file " + path;
    return false;
  }
  std::FILE* f = file.get();
  char line[1024];
  // Without its newline the line may have been cut at the buffer's 1023 characters, and the body
  // would then start in the middle of the header.
  if (!std::fgets(line, sizeof line, f) || !std::strchr(line, '\n')) {
    error = L"roof heights: the header line is missing or too long";
    return false;
  }
  const long bodyStart = std::ftell(f);
  if (bodyStart < 0 || std::fseek(f, 0, SEEK_END) != 0) {
    error = L"roof heights: the file cannot be measured";
    return false;
  }
  const long end = std::ftell(f);
  std::fseek(f, bodyStart, SEEK_SET);
  int unused = 0, columns = 0, rows = 0;
  float v[16];
  const int got = std::sscanf(line,
                              "QUCHF %d %d %d %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f",
                              &unused, &columns, &rows, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                              &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13], &v[14],
                              &v[15]);
  if (got != 19) {
    error = L"roof heights: the header does not hold its 19 values";
    return false;
  }
  if (columns <= 0 || rows <= 0) {
    error = platform::FormatW(L"roof heights: %d x %d cells is no grid", columns, rows);
    return false;
  }
  // sscanf accepts nan and inf as floats, so they have to be caught here.
  for (const float x : v)
    if (!std::isfinite(x)) {
      error = L"roof heights: the header holds a value that is not a finite number";
      return false;
    }
  const float cell = v[2];
  const float fileUnits = v[15];
  if (!(cell > 0.0f) || !(fileUnits > 0.0f)) {
    error = L"roof heights: the cell size and the file's units must be above 0";
    return false;
  }
  // Bounded by the bytes that are there before anything is allocated.
  const uint64_t cells = static_cast<uint64_t>(columns) * static_cast<uint64_t>(rows);
  // A grid of 100 x 50 cells needs 5000 floats, 20000 bytes after the header. Extra bytes are
  // accepted.
  const uint64_t available = static_cast<uint64_t>(end - bodyStart) / sizeof(float);
  if (cells > available) {
    error = platform::FormatW(L"roof heights: %d x %d cells, but the body holds %llu",
                              columns, rows, static_cast<unsigned long long>(available));
    return false;
  }
  Matrix3 toWorld;
  // The four rows follow each other in v, three values each: row 0 is v[3] to v[5], row 3 is v[12]
  // to v[14].
  for (int r = 0; r < 4; ++r) toWorld.SetRow(r, Point3(v[3 + 3 * r], v[4 + 3 * r], v[5 + 3 * r]));
  const float det = toWorld.Determinant();
  if (!std::isfinite(det) || std::fabs(det) < 1e-12f) {
    error = L"roof heights: the grid's matrix cannot be inverted";
    return false;
  }
  std::vector<float> heights(static_cast<size_t>(cells));
  if (std::fread(heights.data(), sizeof(float), heights.size(), f) != heights.size()) {
    error = L"roof heights: the body is short";
    return false;
  }
  // Only infinity is refused, because NaN is a valid entry that means no roof.
  for (float& h : heights)
    if (std::isinf(h)) {
      error = L"roof heights: a height is infinite";
      return false;
    }
  // The grid is filled only after every check has passed. A failure above leaves its old contents
  // in place, with loaded false.
  grid.columns = columns;
  grid.rows = rows;
  grid.originX = v[0];
  grid.originY = v[1];
  grid.cell = cell;
  grid.fileUnitsPerMetre = fileUnits;
  grid.unitsPerMetre = unitsPerMetre;
  grid.gridToWorld = toWorld;
  grid.worldToGrid = Inverse(toWorld);
  grid.heights = std::move(heights);
  grid.loaded = true;
  return true;
}

bool LoadCityRoofs(unsigned long cityHandle, float unitsPerMetre, TnRoofGrid& grid,
                   std::wstring& log) {
  const std::wstring path = RoofFilePath();
  // A file left by an earlier build must never stand in for this one's.
  platform::DeleteFileAt(path);
  const std::wstring script =
      L"try (QuorvaneCityTool.cityExportRoofHeights (maxOps.getNodeByHandle " +
      std::to_wstring(cityHandle) + L") " + ScriptStringLiteral(path) + L" 2.0) catch (-1)";
  FPValue result;
  const BOOL ran =
      ExecuteMAXScriptScript(script.c_str(), MAXScript::ScriptSource::NonEmbedded, TRUE, &result);
  // The script's catch yields -1; an integer or float -1 and a false all count as failure. After
  // any other result the file itself decides.
  const bool failed = !ran || (result.type == TYPE_INT && result.i == -1) ||
                      (result.type == TYPE_BOOL && !result.i) ||
                      (result.type == TYPE_FLOAT && result.f == -1.0f);
  if (failed) {
    platform::DeleteFileAt(path);
    log = L"roofs: the city did not export its roof heights";
    return false;
  }
  std::wstring error;
  const bool ok = ReadRoofGrid(path, unitsPerMetre, grid, error);
  platform::DeleteFileAt(path);
  log = ok ? platform::FormatW(L"roofs %d x %d cells, cell %.2f m", grid.columns, grid.rows,
                               static_cast<double>(grid.cell))
           : error;
  return ok;
}

// The corners are taken into grid space and all cells under their axis-aligned bounds are blanked,
// so a turned box clears more than its own footprint. Height plays no part.
int BlankRoofCells(TnRoofGrid& grid, const Point3 (&corners)[8]) {
  if (!grid.loaded) return 0;
  float lo[2] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
  float hi[2] = {-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
  for (const Point3& c : corners) {
    const Point3 g = (c * grid.worldToGrid) / grid.fileUnitsPerMetre;
    for (int a = 0; a < 2; ++a) {
      lo[a] = std::fmin(lo[a], g[a]);
      hi[a] = std::fmax(hi[a], g[a]);
    }
  }
  const auto index = [&grid](float x, float origin, int count) {
    const double i = std::floor((static_cast<double>(x) - origin) / grid.cell);
    // Clamping to -1..count before the cast keeps far-off values within int and gives a box beside
    // the grid an empty range: wholly to the left, the upper index is -1 and the loop does not
    // run. With origin 0 and cell 2, a box from 5 to 9.5 covers columns 2 to 4.
    return static_cast<int>(std::fmin(std::fmax(i, -1.0), static_cast<double>(count)));
  };
  const int i0 = std::max(0, index(lo[0], grid.originX, grid.columns));
  const int i1 = std::min(grid.columns - 1, index(hi[0], grid.originX, grid.columns));
  const int j0 = std::max(0, index(lo[1], grid.originY, grid.rows));
  const int j1 = std::min(grid.rows - 1, index(hi[1], grid.originY, grid.rows));
  int blanked = 0;
  for (int j = j0; j <= j1; ++j)
    for (int i = i0; i <= i1; ++i) {
      grid.heights[static_cast<size_t>(i) + static_cast<size_t>(j) * grid.columns] = kNoRoof;
      // Cells that were already NaN are counted as well.
      ++blanked;
    }
  return blanked;
}
