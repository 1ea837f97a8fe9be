/*
 * Checks how PrepareMesh turns a raw mesh into a welded one with per-face attributes and a closed
 * flag, and how InsideGrid answers point queries on the outcome. Most tests start from a unit cube
 * and change one thing about it. PrepareMesh has to succeed before InsideGrid::Build is given its
 * output, so those calls are asserted. The last tests cover refused input, the choice of stretch
 * axis and the squeeze along it.
 */
#include "fracture/PreparedMesh.h"

#include <gtest/gtest.h>

#include <limits>

#include "fracture/InsideGrid.h"
#include "tests/fracture/TestMeshes.h"

namespace shc {
namespace {

// The tests below count on its 8 corners, 12 outward faces and diagonal of sqrt(3).
FractureMesh UnitCube() {
  return test::BoxMesh(V3(0, 0, 0), V3(1, 1, 1));
}

TEST(PreparedMesh, CubeIsClosedAndHoldsItsCentre) {
  PreparedMesh prepared;
  ASSERT_TRUE(PrepareMesh(UnitCube(), prepared));
  EXPECT_TRUE(prepared.closed);
  EXPECT_EQ(prepared.FaceCount(), 12);
  EXPECT_NEAR(prepared.diagonal, std::sqrt(3.0f), 1e-6f);
  InsideGrid grid;
  InsideGrid::Build(grid, prepared);
  EXPECT_EQ(grid.cellsPerSide, 1);
  EXPECT_EQ(InsideGrid::Winding(grid, V3(0.5f, 0.5f, 0.5f)), 1);
  EXPECT_FALSE(InsideGrid::Contains(grid, V3(1.5f, 0.5f, 0.5f)));
  EXPECT_FALSE(InsideGrid::Contains(grid, V3(0.5f, -0.01f, 0.5f)));
}

TEST(PreparedMesh, CubeWithAFaceRemovedIsOpen) {
  FractureMesh mesh = UnitCube();
  // Three indices are one triangle, so half of one cube side goes and its edges lose their
  // partner.
  mesh.triangles.resize(mesh.triangles.size() - 3);
  PreparedMesh prepared;
  ASSERT_TRUE(PrepareMesh(mesh, prepared));
  EXPECT_FALSE(prepared.closed);
}

// Reversing each face keeps every edge paired, so the mesh is still closed. Only the sign of the
// winding changes, and Contains must accept -1 as well as 1.
TEST(PreparedMesh, InsideOutCubeIsClosedWithWindingMinusOne) {
  FractureMesh mesh = UnitCube();
  for (std::size_t t = 0; t < mesh.triangles.size(); t += 3) {
    std::swap(mesh.triangles[t + 1], mesh.triangles[t + 2]);
  }
  PreparedMesh prepared;
  ASSERT_TRUE(PrepareMesh(mesh, prepared));
  EXPECT_TRUE(prepared.closed);
  InsideGrid grid;
  InsideGrid::Build(grid, prepared);
  EXPECT_EQ(InsideGrid::Winding(grid, V3(0.5f, 0.5f, 0.5f)), -1);
  EXPECT_TRUE(InsideGrid::Contains(grid, V3(0.5f, 0.5f, 0.5f)));
}

// A ray through an edge or a vertex shared by several faces crosses the surface once: the cube's
// faces are split along their diagonals, and these points look along x through them.
TEST(PreparedMesh, RayThroughSharedEdgesAndVerticesCountsOnce) {
  PreparedMesh prepared;
  ASSERT_TRUE(PrepareMesh(UnitCube(), prepared));
  InsideGrid grid;
  InsideGrid::Build(grid, prepared);
  // Points on the surface itself fall to one side consistently: those on the low faces inside,
  // those on the high faces outside.
  const std::pair<V3, int> cases[] = {{V3(0.5f, 0.5f, 0.5f), 1},   {V3(0.5f, 0.25f, 0.25f), 1},
                                      {V3(0.5f, 0.75f, 0.75f), 1}, {V3(0.2f, 0.0f, 0.0f), 1},
                                      {V3(0.5f, 0.0f, 0.5f), 1},   {V3(0.2f, 1.0f, 1.0f), 0},
                                      {V3(0.5f, 1.0f, 0.5f), 0}};
  for (const auto& [p, winding] : cases) {
    EXPECT_EQ(InsideGrid::Winding(grid, p), winding) << p.x << " " << p.y << " " << p.z;
  }
  // The torus has an edge ring at z = 0: a point in its hole is outside, one in its tube
  // inside.
  PreparedMesh torus;
  ASSERT_TRUE(PrepareMesh(test::TorusMesh(2.0f, 0.6f, 32, 16), torus));
  InsideGrid torusGrid;
  InsideGrid::Build(torusGrid, torus);
  // The ring has radius 2 and the tube 0.6, so the hole reaches out to 1.4. This point is about
  // 0.36 from the axis, while the next two sit on the tube's centre line.
  EXPECT_FALSE(InsideGrid::Contains(torusGrid, V3(0.2f, 0.3f, 0.0f)));
  EXPECT_TRUE(InsideGrid::Contains(torusGrid, V3(0.0f, 2.0f, 0.0f)));
  EXPECT_TRUE(InsideGrid::Contains(torusGrid, V3(-2.0f, 0.0f, 0.0f)));
}

TEST(PreparedMesh, NearPositionsWeldAndCollapsedFacesGoWithTheirAttributes) {
  FractureMesh mesh = UnitCube();
  const float d = std::sqrt(3.0f);
  // The offset of about 1.7e-7 is some three float steps below 1, so the two positions really
  // differ and an exact comparison would not join them.
  mesh.positions.push_back(V3(1.0f, 1.0f, 1.0f - 1e-7f * d));  // 8: welds onto corner 7
  mesh.positions.push_back(V3(0.5f, 0.5f, 3.0f));              // 9: keeps the box size
  // Once 8 becomes 7 the face reads {7, 7, 9} and has no area.
  mesh.triangles.insert(mesh.triangles.end(), {7, 8, 9});      // collapses onto an edge
  mesh.faceMaterial.assign(13, 4);
  // The odd material marks the face that must vanish; it would show up below if attributes were
  // not removed together with their face.
  mesh.faceMaterial[12] = 99;
  mesh.faceSmoothing.assign(13, 2);
  mesh.cornerUvw.assign(39, V3(0.25f, 0.5f, 0));
  PreparedMesh prepared;
  ASSERT_TRUE(PrepareMesh(mesh, prepared));
  // Ten positions less the welded one. Vertex 9 stays although no remaining face uses it.
  EXPECT_EQ(prepared.positions.size(), 9u);
  EXPECT_EQ(prepared.FaceCount(), 12);
  EXPECT_EQ(prepared.faceMaterial.size(), 12u);
  for (std::int32_t m : prepared.faceMaterial) EXPECT_EQ(m, 4);
  EXPECT_EQ(prepared.cornerUvw.size(), 36u);
  EXPECT_EQ(prepared.cornerUvw[0].x, 0.25f);
}

TEST(PreparedMesh, MissingAttributesReadAsDefaults) {
  FractureMesh mesh = UnitCube();
  // An array of the wrong length is dropped as a whole: 35 entries for 36 corners leave every
  // corner at zero, not just the last.
  mesh.cornerUvw.assign(mesh.triangles.size() - 1, V3(1, 1, 1));  // one short: ignored
  PreparedMesh prepared;
  ASSERT_TRUE(PrepareMesh(mesh, prepared));
  for (const V3& uvw : prepared.cornerUvw) EXPECT_EQ(uvw.x, 0.0f);
  for (std::int32_t m : prepared.faceMaterial) EXPECT_EQ(m, 0);
  // Smoothing defaults to 1, unlike material and coordinates, which default to 0.
  for (std::int32_t s : prepared.faceSmoothing) EXPECT_EQ(s, 1);
}

// The step from one cell per side to two falls between 12 and 16 faces. The second Build reuses
// the grid, so it has to replace the earlier contents.
TEST(PreparedMesh, InsideGridSizeFollowsTheFaceCount) {
  PreparedMesh small;
  ASSERT_TRUE(PrepareMesh(test::SphereMesh(V3(0, 0, 0), 1.0f, 3, 3), small));  // 12 faces
  InsideGrid grid;
  InsideGrid::Build(grid, small);
  EXPECT_EQ(grid.cellsPerSide, 1);
  PreparedMesh sixteen;
  ASSERT_TRUE(PrepareMesh(test::SphereMesh(V3(0, 0, 0), 1.0f, 3, 4), sixteen));  // 16 faces
  ASSERT_EQ(sixteen.FaceCount(), 16);
  InsideGrid::Build(grid, sixteen);
  EXPECT_EQ(grid.cellsPerSide, 2);
}

// Preparing an empty mesh succeeds. Its box stays inverted, with the minimum above the maximum, so
// callers must check for faces before using it. Having no unmatched edges does not make it closed.
TEST(PreparedMesh, EmptyInputKeepsTheOpenBox) {
  PreparedMesh prepared;
  ASSERT_TRUE(PrepareMesh(FractureMesh(), prepared));
  EXPECT_EQ(prepared.FaceCount(), 0);
  EXPECT_EQ(prepared.boxMin.x, 1e30f);
  EXPECT_EQ(prepared.boxMax.z, -1e30f);
  EXPECT_FALSE(prepared.closed);
}

TEST(PreparedMesh, BadIndicesAndPositionsAreRefused) {
  // Each case spoils one input and gives the other a harmless 0, so the sentence shows which check
  // refused the mesh.
  struct Case {
    const char* what;
    std::int32_t index;
    float coordinate;
    const char* sentence;
  };
  const Case cases[] = {
      {"index past the positions", 8, 0.0f,
       "The object has a face whose corner index is outside its vertex list."},
      {"negative index", -1, 0.0f,
       "The object has a face whose corner index is outside its vertex list."},
      {"NaN position", 0, std::numeric_limits<float>::quiet_NaN(),
       "The object has a vertex position that is not a finite number."},
      {"infinite position", 0, std::numeric_limits<float>::infinity(),
       "The object has a vertex position that is not a finite number."},
  };
  for (const Case& c : cases) {
    FractureMesh mesh = UnitCube();
    // The cube has indices 0 to 7, which makes 8 the first one out of range.
    mesh.triangles[4] = c.index;
    mesh.positions[3].y = c.coordinate;
    std::string error;
    EXPECT_FALSE(ValidateMesh(mesh, error)) << c.what;
    EXPECT_EQ(error, c.sentence) << c.what;
    PreparedMesh prepared;
    EXPECT_FALSE(PrepareMesh(mesh, prepared)) << c.what;
    // A refused mesh must leave no faces behind in the output.
    EXPECT_EQ(prepared.FaceCount(), 0) << c.what;
  }
}

// The extents 4, 2 and 2 make x the default choice. A setting of 2 forces z although it is
// shorter, while 7 names no axis and falls back to the longest extent.
TEST(PreparedMesh, StretchAxisAndSqueeze) {
  PreparedMesh prepared;
  ASSERT_TRUE(PrepareMesh(test::BoxMesh(V3(0, 0, 0), V3(4, 2, 2)), prepared));
  FractureSettings settings;
  EXPECT_EQ(StretchAxis(prepared, settings), 0);
  settings.stretchAxis = 2;
  EXPECT_EQ(StretchAxis(prepared, settings), 2);
  PreparedMesh cube;
  ASSERT_TRUE(PrepareMesh(UnitCube(), cube));
  settings.stretchAxis = 7;
  EXPECT_EQ(StretchAxis(cube, settings), 0);  // ties keep x
  // Scaling x by 0.25 turns the extent 4 into 1, and the diagonal must follow: sqrt(1 + 4 + 4) =
  // 3.
  prepared.Squeeze(0, 0.25f);
  EXPECT_FLOAT_EQ(prepared.boxMax.x, 1.0f);
  EXPECT_NEAR(prepared.diagonal, std::sqrt(9.0f), 1e-5f);
}

}  // namespace
}  // namespace shc
