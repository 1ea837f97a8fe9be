// The object mesh: triangles first, then six faces a ribbon, colours and map coordinates.
#include "sim/display/ObjectMesh.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TnBoltSegment Segment(Point3 a, Point3 b, float width, float brightness) {
  TnBoltSegment s{};
  s.a = {a.x, a.y, a.z};
  s.b = {b.x, b.y, b.z};
  s.width = width;
  s.brightness = brightness;
  return s;
}

// Two piece triangles (one in the xz plane, one in the xy plane) and one particle triangle.
TnMeshTriangles ThreeTriangles() {
  TnMeshTriangles t;
  t.corners = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 0, 1), Point3(0, 0, 0), Point3(1, 0, 0),
               Point3(0, 1, 0), Point3(0, 0, 0), Point3(0, 1, 0), Point3(0, 0, 2)};
  t.ids = {3, 4, 7};
  t.pieceTriangles = 2;
  for (int i = 0; i < 6; ++i) t.cornerUvw.push_back(Point3(0.1f * static_cast<float>(i), 0.5f, 0));
  t.faceColours = {Point3(0.2f, 0.4f, 0.6f)};
  return t;
}

TEST(ObjectMesh, TrianglesComeFirstWithTheirIdsColoursAndMaps) {
  Mesh m;
  ASSERT_TRUE(AssembleObjectMesh(m, ThreeTriangles(), {}, 1.0f, Matrix3()));
  ASSERT_EQ(m.getNumVerts(), 9);
  ASSERT_EQ(m.getNumFaces(), 3);
  EXPECT_TRUE(m.IsValid());
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(m.faces[k].v[0], static_cast<DWORD>(3 * k));
    EXPECT_EQ(m.faces[k].v[2], static_cast<DWORD>(3 * k + 2));
    EXPECT_EQ(m.faces[k].flags & EDGE_ALL, EDGE_ALL);
    EXPECT_EQ(m.faces[k].getSmGroup(), 0u);
    EXPECT_EQ(m.vcFace[k], TVFace(3 * k, 3 * k + 1, 3 * k + 2));
    EXPECT_EQ(m.mapFaces(1)[k], TVFace(3 * k, 3 * k + 1, 3 * k + 2));
  }
  EXPECT_EQ(m.getFaceMtlIndex(0), 3);
  EXPECT_EQ(m.getFaceMtlIndex(2), 7);
  EXPECT_EQ(m.vertCol[0], Point3(1, 1, 1));  // pieces are white
  EXPECT_EQ(m.vertCol[5], Point3(1, 1, 1));
  EXPECT_EQ(m.vertCol[6], Point3(0.2f, 0.4f, 0.6f));  // then the face colours
  EXPECT_EQ(m.getNumMapVerts(1), 9);
  EXPECT_EQ(m.mapVerts(1)[4], Point3(0.4f, 0.5f, 0));  // the pieces' own coordinates
  // The particle triangle lies in the yz plane (normal along x): (0.1 y, 0.1 z).
  EXPECT_TRUE(m.mapVerts(1)[8].Equals(Point3(0, 0.2f, 0)));
  EXPECT_TRUE(m.mapVerts(1)[7].Equals(Point3(0.1f, 0, 0)));
}

TEST(ObjectMesh, CornerCoordinatesThatDoNotFitArePlanarForAll) {
  TnMeshTriangles t = ThreeTriangles();
  t.cornerUvw.pop_back();
  t.faceColours.clear();
  Mesh m;
  ASSERT_TRUE(AssembleObjectMesh(m, t, {}, 1.0f, Matrix3()));
  // Triangle 0 in the xz plane (normal along y): (0.1 x, 0.1 z); triangle 1 in xy: (0.1 x, 0.1 y).
  EXPECT_TRUE(m.mapVerts(1)[2].Equals(Point3(0, 0.1f, 0)));
  EXPECT_TRUE(m.mapVerts(1)[5].Equals(Point3(0, 0.1f, 0)));
  EXPECT_TRUE(m.mapVerts(1)[1].Equals(Point3(0.1f, 0, 0)));
  EXPECT_EQ(m.vertCol[6], Point3(1, 1, 1));  // no face colour left: white
}

TEST(ObjectMesh, PlanarAxisTies) {
  const Point3 c(1, 2, 3);
  const struct {
    Point3 n, uv;
  } cases[] = {{Point3(3, 1, 1), Point3(0.2f, 0.3f, 0)},  // x
               {Point3(3, 1, 3), Point3(0.1f, 0.2f, 0)},  // x ties z: z
               {Point3(1, 3, 1), Point3(0.1f, 0.3f, 0)},  // y
               {Point3(1, 3, 3), Point3(0.1f, 0.2f, 0)},  // y ties z: z
               {Point3(2, 2, 1), Point3(0.1f, 0.3f, 0)},  // x ties y, y above z: y
               {Point3(0, 0, 0), Point3(0.1f, 0.2f, 0)}};
  for (const auto& k : cases) EXPECT_TRUE(PlanarMapCoordinate(k.n, c).Equals(k.uv)) << k.n.x;
}

TEST(ObjectMesh, RibbonsAreSixFacesAroundEachLitSegment) {
  const std::vector<TnBoltSegment> segs = {
      Segment(Point3(0, 0, 0), Point3(10, 0, 0), 4.0f, 0.5f),         // along x
      Segment(Point3(0, 0, 0), Point3(0, 0, 0), 4.0f, 0.02f),         // too dim
      Segment(Point3(5, 5, 0), Point3(5, 5, 0.00005f), 0.02f, 2.0f),  // short: along z
      Segment(Point3(0, 0, 0), Point3(0, 0.1f, 10), 0.0f, 1.0f),      // near vertical
  };
  EXPECT_EQ(MeshRibbonCount(segs), 3);
  const float u = 100.0f;
  const Matrix3 inverse = Inverse(TransMatrix(Point3(0, 0, 50)));
  Mesh m;
  ASSERT_TRUE(AssembleObjectMesh(m, ThreeTriangles(), segs, u, inverse));
  ASSERT_EQ(m.getNumVerts(), 9 + 18);
  ASSERT_EQ(m.getNumFaces(), 3 + 18);
  EXPECT_TRUE(m.IsValid());

  // Ribbon 0: radius 2 m around the x axis; side = x cross z = -y, up = x cross side = -z.
  const Point3 shift(0, 0, 50);
  EXPECT_TRUE((m.verts[9] + shift).Equals(Point3(0, -200, 0), 1e-3f));
  EXPECT_TRUE((m.verts[12] + shift).Equals(Point3(1000, -200, 0), 1e-3f));
  for (int j = 0; j < 6; ++j) {
    const Point3 p = m.verts[9 + j] + shift;
    EXPECT_NEAR(std::hypot(p.y, p.z), 200.0f, 1e-2f);
  }
  const float g = 0.5f;
  EXPECT_EQ(m.vertCol[9], Point3(0.8f * g, 0.88f * g, g));
  EXPECT_EQ(m.mapVerts(1)[9], Point3(0, 0, 0));
  const int expected[6][3] = {{9, 10, 13},  {9, 13, 12}, {10, 11, 14},
                              {10, 14, 13}, {11, 9, 12}, {11, 12, 14}};
  const int vis[6][3] = {{1, 1, 0}, {0, 1, 1}, {1, 1, 0}, {0, 1, 1}, {1, 1, 0}, {0, 1, 1}};
  for (int j = 0; j < 6; ++j) {
    const Face& f = m.faces[3 + j];
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(f.v[k], static_cast<DWORD>(expected[j][k]));
      EXPECT_EQ(f.getEdgeVis(k), vis[j][k]);
    }
    EXPECT_EQ(f.getSmGroup(), 1u);
    EXPECT_EQ(f.getMatID(), 0);
    EXPECT_EQ(m.vcFace[3 + j], TVFace(f.v[0], f.v[1], f.v[2]));
  }

  // Ribbon 1 (the short one): along z with the smallest radius 0.05 m; full brightness.
  for (int j = 0; j < 3; ++j) {
    const Point3 p = m.verts[15 + j] + shift;
    EXPECT_NEAR(p.z, 0.0f, 1e-3f);
    EXPECT_NEAR(std::hypot(p.x - 500, p.y - 500), 5.0f, 1e-3f);
  }
  EXPECT_EQ(m.vertCol[15], Point3(0.8f, 0.88f, 1.0f));
  // Ribbon 2 (near vertical): side from the x axis, so the first offset has no x part.
  const Point3 p = m.verts[21] + shift;
  EXPECT_NEAR(p.x, 0.0f, 1e-3f);
}

TEST(ObjectMesh, AnEmptyInputMakesAnEmptyMeshAndBadCountsAreTrimmed) {
  Mesh m;
  ASSERT_TRUE(AssembleObjectMesh(m, ThreeTriangles(), {}, 1.0f, Matrix3()));
  ASSERT_TRUE(AssembleObjectMesh(m, TnMeshTriangles(), {}, 1.0f, Matrix3()));
  EXPECT_EQ(m.getNumVerts(), 0);
  EXPECT_EQ(m.getNumFaces(), 0);
  TnMeshTriangles t = ThreeTriangles();
  t.ids.pop_back();               // two ids for three triangles
  t.corners.push_back(Point3());  // and a stray corner
  ASSERT_TRUE(AssembleObjectMesh(m, t, {}, 1.0f, Matrix3()));
  EXPECT_EQ(m.getNumFaces(), 2);
  EXPECT_EQ(m.getNumVerts(), 6);
  EXPECT_TRUE(m.IsValid());
}

}  // namespace
