// The own road's settings, edge cases and failure reports.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "fracture/FractureObject.h"
#include "fracture/PreparedMesh.h"
#include "tests/fracture/TestMeshes.h"

namespace shc {
namespace {

struct Outcome {
  bool ok = false;
  std::string error;
  FractureResult result;
};

Outcome CutObject(const FractureMesh& mesh, const FractureSettings& settings) {
  Outcome o;
  o.ok = FractureObject(mesh, settings, o.result, o.error);
  return o;
}

double PiecesVolume(const FractureResult& result) {
  double volume = 0;
  for (const Piece& piece : result.pieces) {
    volume += test::MeshVolume(test::WorldVertices(piece), piece.triangles);
  }
  return volume;
}

TEST(FractureRoad, FailuresReportTheirSentence) {
  // All faces collapse when welded.
  FractureMesh collapsed;
  collapsed.positions = {V3(0, 0, 0), V3(0, 0, 0), V3(1, 0, 0)};
  collapsed.triangles = {0, 1, 2};
  // The focus far outside: no seed lands.
  FractureSettings farFocus;
  farFocus.mode = 1;
  farFocus.focusAmount = 1.0f;
  farFocus.focusPoint = V3(1000, 1000, 1000);
  // One triangle smaller than the cut's weld distance, with a far unused vertex setting the box:
  // it survives preparation (the corners quantise apart) but welds away in its cell.
  FractureMesh speck;
  const float q = std::sqrt(3.0f) * 1e-6f * 1000.0f;
  speck.positions = {V3(500, 500, 500), V3(500 + 1.6f * q, 500, 500), V3(500, 500 + 1.6f * q, 500),
                     V3(0, 0, 0), V3(1000, 1000, 1000)};
  speck.triangles = {0, 1, 2};
  FractureMesh badIndex = test::BoxMesh(V3(0, 0, 0), V3(1, 1, 1));
  badIndex.triangles[7] = 8;
  FractureMesh nanMesh = test::BoxMesh(V3(0, 0, 0), V3(1, 1, 1));
  nanMesh.positions[2].z = std::numeric_limits<float>::quiet_NaN();
  FractureSettings nanSeed;
  nanSeed.seedPoints = {V3(0.5f, 0.5f, 0.5f), V3(std::numeric_limits<float>::infinity(), 0, 0)};

  const FractureMesh cube = test::BoxMesh(V3(0, 0, 0), V3(1, 1, 1));
  struct Case {
    const char* what;
    const FractureMesh* mesh;
    FractureSettings settings;
    const char* sentence;
  };
  const Case cases[] = {
      {"collapsed", &collapsed, FractureSettings(), "The object has no faces to break."},
      {"empty", nullptr, FractureSettings(), "The object has no faces to break."},
      {"far focus", &cube, farFocus, "No seed landed inside the object. Is it a closed mesh?"},
      {"speck", &speck, FractureSettings(), "The cut produced no pieces."},
      {"bad index", &badIndex, FractureSettings(),
       "The object has a face whose corner index is outside its vertex list."},
      {"NaN vertex", &nanMesh, FractureSettings(),
       "The object has a vertex position that is not a finite number."},
      {"NaN seed", &cube, nanSeed, "A seed point is not a finite number."},
  };
  const FractureMesh empty;
  for (const Case& c : cases) {
    FractureResult result;
    result.pieces.resize(3);  // a stale result is reset
    std::string error;
    EXPECT_FALSE(FractureObject(c.mesh ? *c.mesh : empty, c.settings, result, error)) << c.what;
    EXPECT_EQ(error, c.sentence) << c.what;
    EXPECT_TRUE(result.pieces.empty()) << c.what;
  }
  // A cut that produced nothing still reports its seeds and time.
  const Outcome specks = CutObject(speck, FractureSettings());
  EXPECT_FALSE(specks.result.seeds.empty());
  EXPECT_FALSE(specks.result.closed);
  const Outcome far = CutObject(cube, farFocus);
  EXPECT_TRUE(far.result.closed);
}

TEST(FractureRoad, OpenMeshKeepsItsSurfaceAndGetsNoCaps) {
  const FractureMesh open = test::OpenBoxMesh();
  FractureSettings settings;
  settings.pieceCount = 25;
  const Outcome o = CutObject(open, settings);
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_FALSE(o.result.closed);
  double area = 0;
  for (const Piece& piece : o.result.pieces) {
    for (std::uint8_t interior : piece.faceInterior) EXPECT_EQ(interior, 0);
    area += test::MeshArea(test::WorldVertices(piece), piece.triangles);
  }
  EXPECT_NEAR(area, 5.0, 1e-4);
  // Shells of an open surface are open pieces, and are counted as such.
  EXPECT_EQ(o.result.openPieces, static_cast<std::int32_t>(o.result.pieces.size()));
}

TEST(FractureRoad, ExplicitSeedsReplaceThePatternAndCloseOnesMerge) {
  const FractureMesh cube = test::BoxMesh(V3(0, 0, 0), V3(1, 1, 1));
  const float eps = std::sqrt(3.0f) * 2e-6f;
  FractureSettings settings;
  settings.seedPoints = {V3(0.25f, 0.5f, 0.5f), V3(0.75f, 0.5f, 0.5f),
                         V3(0.75f + 0.3f * eps, 0.5f, 0.5f), V3(0.25f, 0.5f, 0.5f)};
  const Outcome o = CutObject(cube, settings);
  ASSERT_TRUE(o.ok) << o.error;
  ASSERT_EQ(o.result.seeds.size(), 2u);
  ASSERT_EQ(o.result.pieces.size(), 2u);
  EXPECT_NEAR(PiecesVolume(o.result), 1.0, 1e-5);
  for (const Piece& piece : o.result.pieces) EXPECT_NEAR(piece.volume, 0.5f, 1e-5f);
  ASSERT_EQ(o.result.bonds.size(), 1u);
  EXPECT_NEAR(o.result.bonds[0].area, 1.0f, 1e-5f);
  EXPECT_NEAR(o.result.bonds[0].centroid.x, 0.5f, 1e-5f);
}

// A seed whose cell holds no triangle of the object is one convex piece of cut faces only.
TEST(FractureRoad, CellInsideTheObjectBecomesAWholePiece) {
  const FractureMesh cube = test::BoxMesh(V3(0, 0, 0), V3(10, 10, 10));
  FractureSettings settings;
  settings.seedPoints = {V3(5, 5, 5)};
  for (const V3& d :
       {V3(1, 0, 0), V3(-1, 0, 0), V3(0, 1, 0), V3(0, -1, 0), V3(0, 0, 1), V3(0, 0, -1)}) {
    settings.seedPoints.push_back(V3(5, 5, 5) + d * 2.0f);
  }
  const Outcome o = CutObject(cube, settings);
  ASSERT_TRUE(o.ok) << o.error;
  const Piece& middle = o.result.pieces[0];
  ASSERT_EQ(middle.seedIndex, 0);
  EXPECT_NEAR(middle.volume, 8.0f, 1e-4f);
  for (std::size_t f = 0; f < middle.faceInterior.size(); ++f) {
    EXPECT_EQ(middle.faceInterior[f], 1);
    EXPECT_EQ(middle.faceSmoothing[f], 0);
  }
  EXPECT_NEAR(PiecesVolume(o.result), 1000.0, 1e-2);
  EXPECT_EQ(o.result.openPieces, 0);
}

TEST(FractureRoad, IslandsOfOneCellSplitOrStayTogether) {
  // One seed above the U's gap: its cell takes the tops of both uprights.
  const FractureMesh u = test::UShapeMesh(1.0f);
  FractureSettings settings;
  settings.seedPoints = {V3(1.5f, 2.8f, 0.5f), V3(1.5f, 0.5f, 0.5f)};
  const Outcome split = CutObject(u, settings);
  ASSERT_TRUE(split.ok) << split.error;
  int fromFirst = 0;
  for (const Piece& piece : split.result.pieces) fromFirst += piece.seedIndex == 0 ? 1 : 0;
  EXPECT_EQ(fromFirst, 2);
  // Both islands of seed 0 touch the piece of seed 1 and each gets its bond.
  EXPECT_EQ(split.result.bonds.size(), 2u);
  settings.splitIslands = 0;
  const Outcome together = CutObject(u, settings);
  ASSERT_TRUE(together.ok) << together.error;
  EXPECT_EQ(together.result.pieces.size(), 2u);
  EXPECT_NEAR(PiecesVolume(together.result), 7.0, 1e-4);
}

// Mode 4 squeezes the object along its longest axis, places seeds in the squeezed copy and
// stretches the result back; given seed points are squeezed with it.
TEST(FractureRoad, StretchedModeReturnsToTheObjectsCoordinates) {
  const FractureMesh bar = test::BoxMesh(V3(0, 0, 0), V3(12, 2, 2));
  FractureSettings settings;
  settings.mode = 4;
  settings.pieceCount = 20;
  settings.rebar = 1;
  const Outcome o = CutObject(bar, settings);
  ASSERT_TRUE(o.ok) << o.error;
  EXPECT_NEAR(PiecesVolume(o.result), 48.0, 1e-3);
  for (const V3& s : o.result.seeds) {
    EXPECT_GE(s.x, 0.0f);
    EXPECT_LE(s.x, 12.0f);
  }
  float reach = 0;
  for (const Piece& piece : o.result.pieces) reach = std::fmax(reach, piece.position.x);
  EXPECT_GT(reach, 6.0f);
  EXPECT_TRUE(o.result.rebarChains.empty());

  // Two given seeds split the bar at its middle, as they would without stretching.
  settings.seedPoints = {V3(3, 1, 1), V3(9, 1, 1)};
  const Outcome given = CutObject(bar, settings);
  ASSERT_TRUE(given.ok) << given.error;
  ASSERT_EQ(given.result.pieces.size(), 2u);
  EXPECT_NEAR(given.result.seeds[0].x, 3.0f, 1e-4f);
  EXPECT_NEAR(given.result.pieces[0].volume, 24.0f, 1e-3f);
  EXPECT_NEAR(given.result.pieces[0].position.x, 3.0f, 1e-3f);
}

TEST(FractureRoad, InteriorTextureCoordinatesFollowTheDominantAxis) {
  const FractureMesh cube = test::BoxMesh(V3(0, 0, 0), V3(1, 1, 1));
  FractureSettings settings;
  settings.seedPoints = {V3(0.25f, 0.5f, 0.5f), V3(0.75f, 0.5f, 0.5f)};
  settings.interiorUvScale = 2.0f;
  settings.interiorMaterial = 7;
  const Outcome o = CutObject(cube, settings);
  ASSERT_TRUE(o.ok) << o.error;
  const Piece& piece = o.result.pieces[0];
  const std::vector<V3> world = test::WorldVertices(piece);
  for (std::size_t f = 0; f < piece.faceInterior.size(); ++f) {
    if (piece.faceInterior[f] == 0) continue;
    EXPECT_EQ(piece.faceMaterial[f], 7);
    for (std::size_t k = 0; k < 3; ++k) {
      const V3& p = world[static_cast<std::size_t>(piece.triangles[3 * f + k])];
      const V3& uvw = piece.cornerUvw[3 * f + k];
      EXPECT_NEAR(uvw.x, 2.0f * p.y, 1e-4f);  // the cut is across x: (y, z)
      EXPECT_NEAR(uvw.y, 2.0f * p.z, 1e-4f);
      EXPECT_EQ(uvw.z, 0.0f);
    }
  }
}

TEST(FractureRoad, GroupingRunsLastOnTheBonds) {
  const FractureMesh cube = test::BoxMesh(V3(0, 0, 0), V3(10, 10, 10));
  FractureSettings settings;
  settings.pieceCount = 30;
  settings.groupMode = 1;
  settings.groupRadius = 100.0f;
  settings.groupFactor = 3.0f;
  const Outcome o = CutObject(cube, settings);
  ASSERT_TRUE(o.ok) << o.error;
  for (const Piece& piece : o.result.pieces) EXPECT_EQ(piece.group, 0);
  for (const PieceBond& bond : o.result.bonds) EXPECT_FLOAT_EQ(bond.strength, 3.0f);
  EXPECT_GT(o.result.elapsedMs, 0.0);
}

}  // namespace
}  // namespace shc
