/*
 * Turns scene meshes into the height field that particles collide with. BuildColliderGrid gathers
 * the triangles of all nodes into one soup of nine floats each, in world metres, and
 * RasterizeCollider sizes a grid from the soup's bounds and passes each triangle to a Raster. A
 * raster only ever raises cells, so the highest surface wins whatever the triangle order.
 * ColliderField then wraps finished heights in a record that borrows their memory.
 */
#include "sim/ColliderBuild.h"

#include <algorithm>
#include <cmath>

#include "host/INode.h"
#include "host/Matrix3.h"
#include "host/Mesh.h"
#include "host/Object.h"
#include "host/TriObject.h"
#include "platform/Text.h"

namespace {

// Edge samples per cell along an edge-on triangle's edges.
constexpr float kEdgeSamplesPerCell = 2.0f;
// Barycentric slack that lets cells whose centre lies just off an edge count as covered, so
// that two triangles sharing the edge leave no gap.
constexpr float kCoverSlack = -0.02f;

// Starts inside out, so that the first corner replaces all four limits.
struct Bounds {
  float minX = 1e30f, maxX = -1e30f, minY = 1e30f, maxY = -1e30f;
};

// The running limit is the first argument of min and max, so a NaN coordinate leaves it unchanged.
Bounds SoupBounds(const std::vector<float>& soup) {
  Bounds b;
  for (size_t i = 0; i + 2 < soup.size(); i += 3) {
    b.minX = std::min(b.minX, soup[i]);
    b.maxX = std::max(b.maxX, soup[i]);
    b.minY = std::min(b.minY, soup[i + 1]);
    b.maxY = std::max(b.maxY, soup[i + 1]);
  }
  return b;
}

// Writes triangles into a grid whose size, cell size and heights are already set. The constructor
// copies the cell size, and the grid must outlive the raster.
class Raster {
 public:
  Raster(TnColliderGrid& grid, float minX, float minY)
      : grid_(grid), minX_(minX), minY_(minY), cell_(grid.cellSize), inv_(1.0 / grid.cellSize) {}

  // Twice the signed area seen from above is e. Below a quarter of a squared cell (with 2 m cells,
  // an area under 0.5 m^2) the triangle could miss every cell centre, so it goes to EdgeOn; this
  // also keeps a zero e out of the divisions.
  void Triangle(const float* p) {
    const float x0 = p[0], y0 = p[1], z0 = p[2];
    const float x1 = p[3], y1 = p[4], z1 = p[5];
    const float x2 = p[6], y2 = p[7], z2 = p[8];
    const float e = (y2 - y0) * (x1 - x0) - (y1 - y0) * (x2 - x0);
    if (std::fabs(e) < 0.25f * cell_ * cell_) {
      EdgeOn(p);
      return;
    }
    // Col and Row can return -1 or the cell count for points outside, so the range is cut to the
    // grid. A triangle wholly past the far side gives an empty loop.
    const int c0 = std::max(0, Col(std::min({x0, x1, x2})));
    const int c1 = std::min(grid_.columns - 1, Col(std::max({x0, x1, x2})));
    const int r0 = std::max(0, Row(std::min({y0, y1, y2})));
    const int r1 = std::min(grid_.rows - 1, Row(std::max({y0, y1, y2})));
    for (int r = r0; r <= r1; ++r) {
      const float cy = (static_cast<float>(r) + 0.5f) * cell_ + minY_;
      for (int c = c0; c <= c1; ++c) {
        const float cx = (static_cast<float>(c) + 0.5f) * cell_ + minX_;
        // Barycentric weights of the cell centre; dividing by the signed e makes them independent
        // of the winding. For corners (0,0), (4,0), (0,4) and 1 m cells e is 16, and the centre
        // (0.5, 0.5) gets 0.75, 0.125 and 0.125.
        const float b0 = ((x1 - cx) * (y2 - cy) - (x2 - cx) * (y1 - cy)) / e;
        const float b1 = ((x2 - cx) * (y0 - cy) - (x0 - cx) * (y2 - cy)) / e;
        const float b2 = 1.0f - b0 - b1;
        if (b0 >= kCoverSlack && b1 >= kCoverSlack && b2 >= kCoverSlack)
          Raise(c, r, b0 * z0 + b1 * z1 + b2 * z2);
      }
    }
  }

 private:
  // Seen from above a wall is a line: sample its edges and raise what they cross to its top.
  void EdgeOn(const float* p) {
    const float top = std::max({p[2], p[5], p[8]});
    for (int k = 0; k < 3; ++k) {
      const float* a = p + 3 * k;
      const float* b = p + 3 * ((k + 1) % 3);
      const float dx = b[0] - a[0], dy = b[1] - a[1];
      // In double, and never more samples than cells the grid has along its sides: a long edge
      // of a far-out soup would overflow the count.
      const double length = std::hypot(double(dx), double(dy));
      const double cap = 2.0 * (double(grid_.columns) + double(grid_.rows));
      // A 10 m edge over 2 m cells gives n = 10, thus 11 samples. The lower bound of 1 matters for
      // a vertical edge, whose length from above is 0: f would otherwise be 0/0.
      const int n = static_cast<int>(
          std::clamp(double(kEdgeSamplesPerCell) * length / double(cell_), 1.0, cap));
      for (int s = 0; s <= n; ++s) {
        const float f = static_cast<float>(s) / static_cast<float>(n);
        const int c = Col(a[0] + f * dx);
        const int r = Row(a[1] + f * dy);
        // Needed because Col and Row mark outside points with -1 or the count, neither of which is
        // a valid index.
        if (c >= 0 && c < grid_.columns && r >= 0 && r < grid_.rows) Raise(c, r, top);
      }
    }
  }

  // Truncation toward zero, held to one cell past each side so that the cast stays in range.
  int Col(float x) const { return Cell((double(x) - minX_) * inv_, grid_.columns); }
  int Row(float y) const { return Cell((double(y) - minY_) * inv_, grid_.rows); }
  // With count 10, -0.4 gives 0, -1.5 gives -1 and 12.7 gives 10.
  static int Cell(double v, int32_t count) {
    if (!(v > -1.0)) return -1;  // NaN too
    return static_cast<int>(std::min(v, double(count)));
  }

  // Expects c and r inside the grid and does not check them. Uncovered cells hold kTnNoSurface,
  // which lies below any corner height the soup builder lets through.
  void Raise(int c, int r, float z) {
    float& h = grid_.heights[static_cast<size_t>(r) * static_cast<size_t>(grid_.columns) +
                             static_cast<size_t>(c)];
    h = std::max(h, z);
  }

  TnColliderGrid& grid_;
  // Held in double so that Col and Row subtract the origin before any rounding to float.
  double minX_, minY_;
  float cell_;
  double inv_;
};

}  // namespace

size_t AppendColliderTriangles(INode* node, TimeValue t, float unitsPerMetre,
                               std::vector<float>& soup, float* outFarCorner) {
  if (!node) return 0;
  Object* evaluated = node->EvalWorldState(t, TRUE).obj;
  if (!evaluated || !evaluated->CanConvertToType(triObjectClassID)) return 0;
  Object* converted = evaluated->ConvertToType(t, triObjectClassID);
  if (!converted) return 0;
  size_t added = 0;
  if (auto* tri = dynamic_cast<TriObject*>(converted)) {
    const Mesh& mesh = tri->GetMesh();
    const Matrix3 tm = node->GetObjectTM(t);
    // A scale that is zero, negative or not finite is replaced by 1, which takes scene units as
    // metres.
    const float toMetres =
        unitsPerMetre > 0.0f && std::isfinite(unitsPerMetre) ? 1.0f / unitsPerMetre : 1.0f;
    const DWORD verts = static_cast<DWORD>(mesh.getNumVerts());
    for (int f = 0; f < mesh.getNumFaces(); ++f) {
      const Face& face = mesh.faces[f];
      // The indices are unsigned, so one comparison with the vertex count covers every bad value.
      if (face.v[0] >= verts || face.v[1] >= verts || face.v[2] >= verts) continue;
      float corners[9];
      bool finite = true;
      for (int k = 0; k < 3; ++k) {
        const Point3 w = mesh.getVert(static_cast<int>(face.v[k])) * tm;
        corners[3 * k] = w.x * toMetres;
        corners[3 * k + 1] = w.y * toMetres;
        corners[3 * k + 2] = w.z * toMetres;
        for (int a = 0; a < 3; ++a) {
          const float v = corners[3 * k + a];
          if (std::isfinite(v) && std::fabs(v) <= kTnColliderMaxMetres) continue;
          // Zero can mean "none yet" because a rejected value is never 0. Once set, even to NaN or
          // infinity, the value stays, also across calls that share the variable.
          if (finite && outFarCorner && std::isfinite(*outFarCorner) && *outFarCorner == 0.0f)
            *outFarCorner = v;
          finite = false;
        }
      }
      if (!finite) continue;
      soup.insert(soup.end(), corners, corners + 9);
      ++added;
    }
  }
  // The conversion may hand back the evaluated object itself, which is not ours to delete; only a
  // newly made one is freed. The soup holds copies, so nothing refers to the mesh afterwards.
  if (converted != evaluated) converted->DeleteThis();
  return added;
}

bool RasterizeCollider(const std::vector<float>& soup, float cellMetres, TnColliderGrid& grid) {
  grid = TnColliderGrid();
  const size_t triangles = soup.size() / 9;
  if (triangles == 0) return false;
  const Bounds b = SoupBounds(soup);
  // In double: the span of a soup across the float range is past the largest float.
  const double spanX = double(b.maxX) - b.minX, spanY = double(b.maxY) - b.minY;
  // The cell grows when the soup is too wide for the requested size. A span of 10000 x 2000 m at
  // 0.5 m gives 10000 / 4096 = 2.44 m, hence 4097 columns and 821 rows.
  double cell = std::max(std::max(spanX, spanY) / kTnColliderMaxCells, double(cellMetres));
  // A cell that is not a positive size (a point-sized soup with a zero or NaN setting) would
  // make the grid unbounded.
  if (!(cell > 0.0) || !std::isfinite(cell)) cell = 1.0;
  const double cap = kTnColliderMaxCells;
  // The extra cell takes corners lying exactly on the upper bound: a span of 10 m with 2 m cells
  // has index 5 there and so needs 6 columns. The cap is applied before the cast to keep it in
  // range.
  grid.columns = std::max(1, static_cast<int32_t>(std::min(std::ceil(spanX / cell), cap)) + 1);
  grid.rows = std::max(1, static_cast<int32_t>(std::min(std::ceil(spanY / cell), cap)) + 1);
  grid.originX = b.minX;
  grid.originY = b.minY;
  grid.cellSize = static_cast<float>(cell);
  // Must come before the raster runs, which writes into these heights without resizing them.
  grid.heights.assign(static_cast<size_t>(grid.columns) * static_cast<size_t>(grid.rows),
                      kTnNoSurface);
  Raster raster(grid, b.minX, b.minY);
  for (size_t i = 0; i < triangles; ++i) raster.Triangle(soup.data() + 9 * i);
  return true;
}

// Counts every non-null node as an object, even one that yields no triangles, so the report can
// tell "no targets" from "targets without faces".
bool BuildColliderGrid(const std::vector<INode*>& nodes, TimeValue t, float unitsPerMetre,
                       float cellMetres, TnColliderGrid& grid, std::wstring& report) {
  grid = TnColliderGrid();
  std::vector<float> soup;
  int objects = 0;
  float far = 0.0f;
  for (INode* node : nodes) {
    if (!node) continue;
    ++objects;
    // One far value is shared by all nodes, so the report names the first rejected coordinate in
    // node order.
    AppendColliderTriangles(node, t, unitsPerMetre, soup, &far);
  }
  const std::wstring farNote =
      far == 0.0f ? std::wstring()
                  : platform::FormatW(
                        L" Faces with a corner at %g m were left out (at most %g m "
                        L"from the origin).",
                        static_cast<double>(far), static_cast<double>(kTnColliderMaxMetres));
  if (soup.empty()) {
    report = objects > 0 ? L"The targets have no faces." + farNote
                         : L"No targets and no QuorvaneCity in the scene: nothing collides but "
                           L"the ground.";
    return false;
  }
  // The result needs no check: a non-empty soup holds at least one whole triangle.
  RasterizeCollider(soup, cellMetres, grid);
  report = platform::FormatW(
               L"Collider: %d x %d cells of %.2f m from %d object(s), %.1f M "
               L"triangles.",
               grid.columns, grid.rows, static_cast<double>(grid.cellSize), objects,
               static_cast<double>(soup.size() / 9) / 1e6) +
           farNote;
  return true;
}

// The returned record points into heights, so the vector must outlive it and must not be resized
// meanwhile.
TnHeightField ColliderField(bool built, const std::vector<float>& heights, int32_t columns,
                            int32_t rows, float originX, float originY, float cellSize) {
  TnHeightField field;
  // The signs are tested before the casts, since a negative count would turn into a huge size. A 3
  // x 2 grid needs exactly 6 heights.
  const bool consistent =
      columns > 0 && rows > 0 &&
      heights.size() == static_cast<size_t>(columns) * static_cast<size_t>(rows);
  if (!built || heights.empty() || !consistent) return field;
  field.columns = columns;
  field.rows = rows;
  field.originX = originX;
  field.originY = originY;
  field.cellSize = cellSize;
  field.heights = heights.data();
  return field;
}
