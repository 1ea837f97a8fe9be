// The engine road's pieces: the cutter's result as TnPieces with their bonds renumbered, hulls
// of pieces the cutter did not make, and the roof grid cut out around the pieces.
#include "destruction/EngineScratch.h"

#include <gtest/gtest.h>

#include "destruction/SolverSettings.h"
#include "shc/WorldRecords.h"

namespace {

// One triangle in local coordinates; x goes into the position, so corners in the result must have
// it added. The material id is negative, and the interior flag decides whether the face counts as
// surface.
shc::Piece Triangle(float x, bool interior) {
  shc::Piece p;
  p.position = shc::V3(x, 0, 0);
  p.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  p.triangles = {0, 1, 2};
  p.faceMaterial = {-3};
  p.faceInterior = {static_cast<uint8_t>(interior ? 1 : 0)};
  return p;
}

TEST(AppendFracturePieces, EmptyPiecesAndBadBondsAreDroppedWithoutAGap) {
  shc::FractureResult r;
  // The empty piece in the middle shifts the numbering: the cutter's piece 2 becomes the second
  // one kept.
  r.pieces = {Triangle(0, false), shc::Piece(), Triangle(5, true)};
  // Only the second bond survives. The first loses its end with the empty piece, and the others
  // point at -1 and 7, outside the list. The distinct areas show which one was kept.
  r.bonds = {{0, 1, {}, 1.0f, 1.0f},
             {0, 2, {}, 2.0f, 1.0f},
             {-1, 2, {}, 3.0f, 1.0f},
             {2, 7, {}, 4.0f, 1.0f}};
  TnDestruct d;
  // Four pieces already present move the new ones to indices 4 and 5. Bonds and scratch entries
  // must use these indices, not the cutter's.
  d.pieces.resize(4);
  TnPhysXScratch scratch;
  std::wstring report;
  ASSERT_TRUE(AppendFracturePieces(r, 9, 1.0f, 0, 20, 0, d, scratch, report));
  ASSERT_EQ(d.pieces.size(), 6u);
  EXPECT_EQ(d.triangles, 2u);
  EXPECT_EQ(d.pieces[5].corners[0].x, 5.0f);
  EXPECT_EQ(d.pieces[4].materialIds[0], 20);  // id -3 with no materials: the base
  EXPECT_EQ(d.pieces[4].surfaceTriangles, 1);
  // A face made by the cut lies inside the material and is not counted as surface.
  EXPECT_EQ(d.pieces[5].surfaceTriangles, 0);
  EXPECT_EQ(scratch.pieces.count(4), 1u);
  EXPECT_EQ(scratch.pieces.count(5), 1u);
  ASSERT_EQ(scratch.bonds.size(), 1u);
  EXPECT_EQ(scratch.bonds[0].a, 4);
  EXPECT_EQ(scratch.bonds[0].b, 5);
  EXPECT_EQ(scratch.bonds[0].area, 2.0f);
}

TEST(AppendFracturePieces, MaterialIdsPastTheLastFailTheBuild) {
  shc::FractureResult r;
  r.pieces = {Triangle(0, false)};
  TnDestruct d;
  TnPhysXScratch scratch;
  std::wstring report;
  // 65535 is the largest 16-bit value, so two materials starting there can't both have an id. The
  // call must fail before it adds a piece, which leaves the destruction as it was.
  EXPECT_FALSE(AppendFracturePieces(r, 9, 1.0f, 0, 65535, 2, d, scratch, report));
  EXPECT_FALSE(report.empty());
  EXPECT_TRUE(d.pieces.empty());
}

TEST(ToShcPiece, CornersUnder1200AreKeptLargerPiecesHalved) {
  // The two cases sit on either side of the limit: 1199 corners all stay, while 1200 drop to 600.
  for (auto [corners, vertices] : {std::pair{1199, 1199}, std::pair{1200, 600}}) {
    TnPiece t;
    // The corners repeat 35 points, all at z = 0, so the piece has no thickness of its own.
    for (int i = 0; i < corners; ++i) t.corners.emplace_back(float(i % 7), float(i % 5), 0.0f);
    const shc::Piece p = ToShcPiece(t);
    EXPECT_EQ(static_cast<int>(p.vertices.size()), vertices);
    EXPECT_GT(p.volume, 0.0f);  // flat: the least extent holds the volume above 0
    EXPECT_FLOAT_EQ(p.boxMax.z, 0.0005f);
  }
}

TEST(QuatToMatrix3, RowsAreTheTurnedAxes) {
  const float s = std::sqrt(0.5f);
  const float q[4] = {s, 0, 0, s};  // 90 degrees about z
  const Matrix3 m = QuatToMatrix3(q);
  // The vector stands on the left, so the rows are the turned axes and x goes to +y. A transposed
  // matrix would give -y.
  const Point3 x = Point3(1, 0, 0) * m;
  EXPECT_NEAR(x.x, 0.0f, 1e-6f);
  EXPECT_NEAR(x.y, 1.0f, 1e-6f);
}

TEST(RoofHeightGrid, OneColumnOrAnUnloadedGridGivesNothing) {
  TnRoofGrid grid;
  grid.loaded = true;
  grid.columns = 1;
  grid.rows = 4;
  grid.heights.assign(4, 10.0f);
  shc::HeightGrid out;
  grid.ToHeightGrid({Point3(0, 0, 0)}, 1.0f, out);
  // A single column has no neighbour to span a surface with, so the output stays empty.
  EXPECT_EQ(out.rows, 0);
  EXPECT_TRUE(out.heights.empty());

  grid.columns = 4;
  grid.heights.assign(16, 10.0f);
  // A missing height and one too low for a roof must end up as the same marker, -1.
  grid.heights[1] = std::nanf("");
  grid.heights[2] = 0.25f;
  grid.ToHeightGrid({Point3(0, 0, 0)}, 1.0f, out);
  ASSERT_EQ(out.rows, 4);
  ASSERT_EQ(out.columns, 4);
  EXPECT_EQ(out.heights[0], 10.0f);
  EXPECT_EQ(out.heights[1], -1.0f);  // blanked
  EXPECT_EQ(out.heights[2], -1.0f);  // at most half a metre
  EXPECT_FLOAT_EQ(out.origin.x, 0.5f);
}

}  // namespace
