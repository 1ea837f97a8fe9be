/*
 * Checks how scene nodes become a height grid for collision, and how stored heights are handed to
 * the solver. Tests of the whole path make small meshes with the fixture's helpers, pass their
 * nodes to BuildColliderGrid and compare the grid and the report text. Others call
 * AppendColliderTriangles, RasterizeCollider or ColliderField directly, so that one stage can be
 * given input of its own. The host scene is shared between tests, so it is reset before and after
 * each one.
 */
#include "sim/ColliderBuild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "host/Max.h"

namespace {

// Nodes made by the helpers live in the host scene, so tests do not delete them, and a node
// pointer must not be used after the next FileReset.
class ColliderBuild : public ::testing::Test {
 protected:
  // TRUE suppresses the save prompt, which would otherwise hold up an unattended run.
  void SetUp() override { GetCOREInterface()->FileReset(TRUE); }
  void TearDown() override { GetCOREInterface()->FileReset(TRUE); }

  // A node showing a mesh of the given corners and triangles, placed at pos.
  static INode* MeshNode(const std::vector<Point3>& verts, const std::vector<int>& tris,
                         const Point3& pos = Point3(0, 0, 0)) {
    TriObject* tri = CreateNewTriObject();
    Mesh& m = tri->GetMesh();
    m.setNumVerts(static_cast<int>(verts.size()));
    for (size_t i = 0; i < verts.size(); ++i) m.setVert(static_cast<int>(i), verts[i]);
    // Three indices make a face, and the division drops an incomplete last group. Indices are not
    // checked against the corner count, which lets a test plant a bad one.
    m.setNumFaces(static_cast<int>(tris.size() / 3));
    for (size_t f = 0; f < tris.size() / 3; ++f)
      m.faces[f].setVerts(tris[3 * f], tris[3 * f + 1], tris[3 * f + 2]);
    INode* node = GetCOREInterface()->CreateObjectNode(tri);
    Matrix3 tm;
    tm.SetTrans(pos);
    node->SetNodeTM(0, tm);
    return node;
  }

  // A flat quad from (x0, y0) to (x1, y1) at height z, scaled by s (scene units per metre).
  static INode* Quad(float x0, float y0, float x1, float y1, float z, float s = 1.0f,
                     const Point3& pos = Point3(0, 0, 0)) {
    // Corners and node position are both multiplied by s, so the shape in metres stays the same
    // whatever the scene unit. The corners run counter-clockwise seen from above, and both
    // triangles share the diagonal from corner 0 to corner 2.
    return MeshNode({Point3(x0, y0, z) * s, Point3(x1, y0, z) * s, Point3(x1, y1, z) * s,
                     Point3(x0, y1, z) * s},
                    {0, 1, 2, 0, 2, 3}, pos * s);
  }

  static float At(const TnColliderGrid& g, int c, int r) {
    // Heights are stored row by row: with 6 columns, column 2 of row 1 is index 8. There is no
    // range check, so callers compare the grid's size first.
    return g.heights[static_cast<size_t>(r * g.columns + c)];
  }
};

TEST_F(ColliderBuild, FlatQuadFillsTheCellsWhoseCentresItCovers) {
  TnColliderGrid g;
  std::wstring report;
  ASSERT_TRUE(BuildColliderGrid({Quad(0, 0, 10, 10, 5)}, 0, 1.0f, 2.0f, g, report));
  // The counts fit ceil(span / cell) + 1, here ceil(10 / 2) + 1 = 6.
  EXPECT_EQ(g.columns, 6);
  EXPECT_EQ(g.rows, 6);
  EXPECT_EQ(g.cellSize, 2.0f);
  EXPECT_EQ(g.originX, 0.0f);
  EXPECT_EQ(g.originY, 0.0f);
  ASSERT_EQ(g.heights.size(), 36u);
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 6; ++c) {
      SCOPED_TRACE(testing::Message() << c << "," << r);
      // Taking centres half a cell in from the origin, they lie at 1, 3, 5, 7, 9 and 11. The last
      // is beyond the quad's edge at 10, so the sixth column and row keep kTnNoSurface.
      EXPECT_EQ(At(g, c, r), (c < 5 && r < 5) ? 5.0f : kTnNoSurface);
    }
  // The count is printed in millions to one decimal, so two triangles show as 0.0 M.
  EXPECT_EQ(report, L"Collider: 6 x 6 cells of 2.00 m from 1 object(s), 0.0 M triangles.");
}

TEST_F(ColliderBuild, WallRaisesTheCellsAlongItsBase) {
  // Ground from (-5, -5) to (15, 15) at 0, and a wall 8 m high along y = 5 from x = 0 to 10.
  INode* ground = Quad(-5, -5, 15, 15, 0);
  // Seen from above this wall has no area, so a test of covered centres alone would miss it. Its
  // height has to reach the cells its base passes through.
  INode* wall = MeshNode({Point3(0, 5, 0), Point3(10, 5, 0), Point3(10, 5, 8), Point3(0, 5, 8)},
                         {0, 1, 2, 0, 2, 3});
  TnColliderGrid g;
  std::wstring report;
  ASSERT_TRUE(BuildColliderGrid({ground, wall}, 0, 1.0f, 1.0f, g, report));
  ASSERT_EQ(g.columns, 21);
  ASSERT_EQ(g.rows, 21);
  const int wallRow = 10;  // y = 5 lies 10 cells above the origin
  // The last column is left out because it starts at x = 15, where the ground ends.
  for (int c = 0; c < 20; ++c) {
    SCOPED_TRACE(c);
    // With the origin at x = -5 and 1 m cells, x = 0 falls in column 5 and x = 10 in column 15,
    // both ends included.
    const bool onWall = c >= 5 && c <= 15;
    // Where ground and wall share a cell the higher surface wins, and the rows on either side must
    // stay at ground level.
    EXPECT_EQ(At(g, c, wallRow), onWall ? 8.0f : 0.0f);
    EXPECT_EQ(At(g, c, wallRow - 1), 0.0f);
    EXPECT_EQ(At(g, c, wallRow + 1), 0.0f);
  }
  EXPECT_EQ(report, L"Collider: 21 x 21 cells of 1.00 m from 2 object(s), 0.0 M triangles.");
}

TEST_F(ColliderBuild, SameGridInCentimetresAndMetres) {
  // The same quad and wall, with the node moved, once in metres and once in centimetres.
  auto build = [](float s) {
    GetCOREInterface()->FileReset(TRUE);
    INode* a = Quad(0, 0, 12, 8, 1.5f, s, Point3(3, -4, 2));
    INode* b = Quad(4, 2, 6, 4, 9.0f, s);
    TnColliderGrid g;
    std::wstring report;
    // EXPECT rather than ASSERT, because a fatal assertion can only return from a void function
    // and this lambda returns the grid.
    EXPECT_TRUE(BuildColliderGrid({a, b}, 0, s, 0.5f, g, report));
    return g;
  };
  const TnColliderGrid m = build(1.0f);
  const TnColliderGrid cm = build(100.0f);
  ASSERT_EQ(m.columns, cm.columns);
  ASSERT_EQ(m.rows, cm.rows);
  EXPECT_NEAR(m.originX, 3.0f, 1e-5f);
  EXPECT_NEAR(m.originY, -4.0f, 1e-5f);
  EXPECT_NEAR(cm.originX, m.originX, 1e-4f);
  EXPECT_NEAR(cm.originY, m.originY, 1e-4f);
  EXPECT_NEAR(cm.cellSize, m.cellSize, 1e-6f);
  ASSERT_EQ(m.heights.size(), cm.heights.size());
  int raised = 0;
  for (size_t i = 0; i < m.heights.size(); ++i) {
    EXPECT_NEAR(cm.heights[i], m.heights[i], 1e-3f) << i;
    // Only the second quad, at 9 m, is above 5 m; the first lies at 3.5 m. The count shows that
    // the comparison covered both surfaces.
    raised += m.heights[i] > 5.0f;
  }
  EXPECT_NEAR(m.heights[0], 3.5f, 1e-5f);  // 1.5 m above a node 2 m up
  EXPECT_GT(raised, 0);
}

TEST_F(ColliderBuild, CellGrowsSoTheLongerSideStaysWithinTheLimit) {
  TnColliderGrid g;
  std::wstring report;
  ASSERT_TRUE(BuildColliderGrid({Quad(0, 0, 100000, 10, 0)}, 0, 1.0f, 2.0f, g, report));
  // At 2 m the long side would need 50000 cells, so the cell grows to 100000 / 4096 = 24.41 m. The
  // short side then gives ceil(10 / 24.41) + 1 = 2 rows.
  EXPECT_FLOAT_EQ(g.cellSize, 100000.0f / 4096.0f);
  EXPECT_EQ(g.columns, 4097);
  EXPECT_EQ(g.rows, 2);
  EXPECT_EQ(report, L"Collider: 4097 x 2 cells of 24.41 m from 1 object(s), 0.0 M triangles.");
}

TEST_F(ColliderBuild, ReportsWhenThereIsNothingToCollide) {
  struct Case {
    std::vector<INode*> nodes;
    const wchar_t* report;
  };
  INode* empty = GetCOREInterface()->CreateObjectNode(new host::PointHelper());
  const Case cases[] = {
      {{}, L"No targets and no QuorvaneCity in the scene: nothing collides but the ground."},
      {{nullptr}, L"No targets and no QuorvaneCity in the scene: nothing collides but the ground."},
      {{empty}, L"The targets have no faces."},
      {{empty, MeshNode({}, {})}, L"The targets have no faces."},
  };
  for (const Case& c : cases) {
    TnColliderGrid g;
    // Stale heights are put in first, so the check below proves that a failed build clears the
    // caller's grid.
    g.heights.assign(4, 1.0f);
    std::wstring report;
    EXPECT_FALSE(BuildColliderGrid(c.nodes, 0, 1.0f, 2.0f, g, report));
    EXPECT_EQ(report, c.report);
    EXPECT_TRUE(g.heights.empty());
    EXPECT_EQ(g.columns, 0);
  }
}

TEST_F(ColliderBuild, PointObjectsCountAsSourcesButAddNoTriangles) {
  INode* point = GetCOREInterface()->CreateObjectNode(new host::PointHelper());
  TnColliderGrid g;
  std::wstring report;
  ASSERT_TRUE(BuildColliderGrid({point, Quad(0, 0, 4, 4, 1)}, 0, 1.0f, 2.0f, g, report));
  EXPECT_EQ(report, L"Collider: 3 x 3 cells of 2.00 m from 2 object(s), 0.0 M triangles.");
}

TEST_F(ColliderBuild, BrokenFacesAndNonFiniteCornersAreSkipped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  INode* node = MeshNode(
      {Point3(0, 0, 2), Point3(4, 0, 2), Point3(4, 4, 2), Point3(nan, 0, 0), Point3(0, inf, 0)},
      {0, 1, 2, 0, 1, 3, 0, 4, 2, 0, 1, 99});
  std::vector<float> soup;
  // Only the first face survives: the second uses the NaN corner, the third the infinite one, and
  // the fourth index 99 of a five-corner mesh. One triangle adds nine floats, x, y and z for each
  // corner.
  EXPECT_EQ(AppendColliderTriangles(node, 0, 1.0f, soup), 1u);
  EXPECT_EQ(soup.size(), 9u);
  TnColliderGrid g;
  std::wstring report;
  ASSERT_TRUE(BuildColliderGrid({node}, 0, 1.0f, 2.0f, g, report));
  // The bad corners must not widen the bounds either: the remaining face spans 4 m, giving 4 / 2 +
  // 1 = 3 columns.
  EXPECT_EQ(g.columns, 3);
  EXPECT_TRUE(std::isfinite(g.originX));
}

TEST_F(ColliderBuild, FarCornersAreLeftOutAndNamedAndTheRasterStaysInRange) {
  // A wall from -3e38 to 3e38 and a quad at the origin: the wall's face is refused by name.
  INode* node = MeshNode({Point3(-3e38f, 0, 0), Point3(3e38f, 0, 0), Point3(3e38f, 0, 5),
                          Point3(0, 0, 1), Point3(4, 0, 1), Point3(4, 4, 1)},
                         {0, 1, 2, 3, 4, 5});
  TnColliderGrid g;
  std::wstring report;
  ASSERT_TRUE(BuildColliderGrid({node}, 0, 1.0f, 2.0f, g, report));
  EXPECT_EQ(report,
            L"Collider: 3 x 3 cells of 2.00 m from 1 object(s), 0.0 M triangles. Faces with a "
            L"corner at -3e+38 m were left out (at most 1e+07 m from the origin).");
  // Handed straight to the raster, an edge spanning the float range neither overflows its
  // sample count nor its cells.
  const std::vector<float> soup = {-3e38f, 0, 0, 3e38f, 0, 0, 3e38f, 0, 5,
                                   0,      0, 1, 4,     0, 1, 4,     4, 1};
  // Each corner is finite, but the span of 6e38 is above the largest float, about 3.4e38, so a
  // plain float subtraction would give infinity.
  ASSERT_TRUE(RasterizeCollider(soup, 2.0f, g));
  EXPECT_LE(g.columns, kTnColliderMaxCells + 1);
}

TEST_F(ColliderBuild, UnusableCellSettingStillGivesABoundedGrid) {
  // A single point-sized triangle: the span is zero, so only the setting sizes the cell.
  const std::vector<float> soup = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  // NaN needs its own case because it fails every ordered comparison, so a test such as cell <= 0
  // does not catch it. All three settings fall back to 1 m.
  for (float cell : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
    TnColliderGrid g;
    ASSERT_TRUE(RasterizeCollider(soup, cell, g));
    EXPECT_EQ(g.columns, 1);
    EXPECT_EQ(g.rows, 1);
    EXPECT_EQ(g.cellSize, 1.0f);
    EXPECT_EQ(g.heights[0], 1.0f);
  }
}

TEST_F(ColliderBuild, FieldForTheSolver) {
  const std::vector<float> h(6, 2.0f);
  TnHeightField f = ColliderField(true, h, 3, 2, 1.0f, 2.0f, 0.5f);
  EXPECT_EQ(f.columns, 3);
  EXPECT_EQ(f.rows, 2);
  EXPECT_EQ(f.originX, 1.0f);
  EXPECT_EQ(f.originY, 2.0f);
  EXPECT_EQ(f.cellSize, 0.5f);
  // The field points into the caller's vector instead of copying it, so the heights must outlive
  // the field and must not be reallocated while it is in use.
  EXPECT_EQ(f.heights, h.data());
  // Not built, empty, or heights that do not fill the grid: no collider.
  for (const TnHeightField& e :
       {ColliderField(false, h, 3, 2, 1, 2, 0.5f), ColliderField(true, {}, 3, 2, 1, 2, 0.5f),
        ColliderField(true, h, 4, 2, 1, 2, 0.5f)}) {
    EXPECT_EQ(e.columns, 0);
    EXPECT_EQ(e.rows, 0);
    EXPECT_EQ(e.originX, 0.0f);
    // An empty field still has a cell size of 1, so dividing by it stays defined.
    EXPECT_EQ(e.cellSize, 1.0f);
    EXPECT_EQ(e.heights, nullptr);
  }
}

}  // namespace
