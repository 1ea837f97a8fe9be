/*
 * Tests mesh storage first and then the objects that build meshes on demand. The Mesh tests cover
 * the packed face data, the map channels that are resized along with the faces, and copies that
 * own their arrays. The object test uses a procedural box that counts its builds, and follows its
 * cached mesh through evaluation, conversion, bounding boxes and rendering. Its steps share one
 * object, so the build counts depend on their order.
 */
#include <gtest/gtest.h>

#include "tests/host/HostFixture.h"

using tn::test::BoxMesh;
using tn::test::ExpectNear;
using tn::test::HostTest;

namespace {

TEST(Mesh, FacesCarryEdgesSmoothingAndMaterial) {
  Face f;
  EXPECT_EQ(f.flags & EDGE_ALL, EDGE_ALL);
  f.setEdgeVisFlags(1, 0, 1);
  EXPECT_EQ(f.getEdgeVis(0), 1);
  EXPECT_EQ(f.getEdgeVis(1), 0);
  EXPECT_EQ(f.getEdgeVis(2), 1);
  // 513 does not fit in a byte, and the smoothing value uses both the highest and the lowest bit.
  // Edges 0 and 2 were set before, so the final check fails if either setter disturbs the edge
  // flags.
  f.setMatID(513);
  f.setSmGroup(0x80000001u);
  f.setEdgeVis(1, EDGE_VIS);
  EXPECT_EQ(f.getMatID(), 513);
  EXPECT_EQ(f.getSmGroup(), 0x80000001u);
  EXPECT_EQ(f.flags & EDGE_ALL, EDGE_ALL);
}

TEST(Mesh, MapChannelsFollowTheFaceCount) {
  Mesh m = BoxMesh(Point3(0, 0, 0), Point3(1, 2, 3));
  EXPECT_FALSE(m.mapSupport(1));
  // A new channel takes its face count from the mesh, 12 for a box, but its vertices have to be
  // allocated separately.
  m.setMapSupport(1);
  EXPECT_EQ(m.getNumMapFaces(1), 12);
  m.setNumMapVerts(1, 8);
  for (int i = 0; i < 8; ++i) m.setMapVert(1, i, m.getVert(i) * 0.1f);
  for (int f = 0; f < 12; ++f)
    m.mapFaces(1)[f].setTVerts(m.faces[f].v[0], m.faces[f].v[1], m.faces[f].v[2]);
  m.setNumVertCol(8);
  m.setNumVCFaces(12);
  ASSERT_NE(m.vertCol, nullptr);
  m.vertCol[3] = Point3(1, 0, 0);
  EXPECT_TRUE(m.IsValid());
  m.setNumFaces(14, true);
  EXPECT_EQ(m.getNumMapFaces(1), 14);
  // Channel 0 is the vertex colour channel set up through setNumVCFaces; it grows with the mesh
  // just like channel 1.
  EXPECT_EQ(m.getNumMapFaces(0), 14);
  EXPECT_EQ(m.faces[11].getMatID(), 5);  // kept
  m.faces[13].setVerts(0, 1, 8);         // vertex 8 does not exist
  EXPECT_FALSE(m.IsValid());
  // Shrinking drops the face that named the missing vertex, so the mesh becomes valid again.
  m.setNumFaces(12, true);
  EXPECT_TRUE(m.IsValid());

  // A copy owns its arrays: the public pointers of each point into its own storage.
  Mesh copy = m;
  copy.verts[0] = Point3(-5, -5, -5);
  copy.vertCol[3] = Point3(0, 1, 0);
  ExpectNear(m.getVert(0), Point3(0, 0, 0));
  ExpectNear(m.vertCol[3], Point3(1, 0, 0));
  EXPECT_FALSE(copy == m);
  copy = m;
  EXPECT_TRUE(copy == m);
}

TEST(Mesh, BoundingBoxIsEmptyWithoutVerticesAndFollowsTheTransform) {
  Mesh m;
  EXPECT_TRUE(m.getBoundingBox().IsEmpty());
  m = BoxMesh(Point3(-1, -2, -3), Point3(1, 2, 3));
  const Box3 b = m.getBoundingBox();
  ExpectNear(b.pmin, Point3(-1, -2, -3));
  ExpectNear(b.pmax, Point3(1, 2, 3));
  const Matrix3 tm = TransMatrix(Point3(10, 0, 0));
  // The matrix is applied to the vertices' extent, so the minimum x goes from -1 to 9.
  ExpectNear(m.getBoundingBox(&tm).pmin, Point3(9, -2, -3));
}

// A procedural object that counts how often its mesh is built.
class Counted : public SimpleObject2 {
 public:
  // The side grows with time, 1 at tick 0 and 2 at tick 4800, so a stale mesh shows up in its
  // size. Marking it valid for the single instant t makes an evaluation at another time build
  // again.
  void BuildMesh(TimeValue t) override {
    ++builds;
    const float s = 1.0f + static_cast<float>(t) / 4800.0f;
    mesh = BoxMesh(Point3(0, 0, 0), Point3(s, s, s));
    ivalid.SetInstant(t);
  }
  Class_ID ClassID() override { return Class_ID(0x7e57, 2); }
  ReferenceTarget* Clone(RemapDir& remap) override {
    auto* c = new Counted;
    BaseClone(this, c, remap);
    return c;
  }
  int builds = 0;
};

// Adds nothing to HostTest but its own suite name.
class SimpleObjectTest : public HostTest {};

TEST_F(SimpleObjectTest, TheMeshIsRebuiltOnlyForAnotherTime) {
  auto* obj = new Counted;
  obj->Eval(0);
  obj->Eval(0);
  EXPECT_EQ(obj->builds, 1);
  obj->Eval(4800);
  EXPECT_EQ(obj->builds, 2);
  ExpectNear(obj->mesh.getBoundingBox().pmax, Point3(2, 2, 2));
  // The time stays at 4800, so the third build can come from the invalidation alone.
  obj->InvalidateMesh();
  obj->Eval(4800);
  EXPECT_EQ(obj->builds, 3);

  Object* tri = obj->ConvertToType(0, triObjectClassID);
  ASSERT_NE(tri, nullptr);
  ASSERT_NE(tri, obj);  // a copy the caller releases
  EXPECT_EQ(static_cast<TriObject*>(tri)->GetMesh().getNumFaces(), 12);
  tri->DeleteThis();
  EXPECT_EQ(obj->ConvertToType(0, Class_ID(1, 2)), nullptr);

  Box3 box;
  // At time 0 the side is 1, which the matrix doubles to 2. A mesh left over from time 4800 would
  // give 4.
  Matrix3 tm = ScaleMatrix(Point3(2, 2, 2));
  obj->GetDeformBBox(0, box, &tm);
  ExpectNear(box.pmax, Point3(2, 2, 2));

  INode* node = Ip()->CreateObjectNode(obj, L"counted");
  node->SetNodeTM(0, TransMatrix(Point3(0, 0, 10)));
  obj->GetWorldBoundBox(0, node, nullptr, box);
  ExpectNear(box.pmin, Point3(0, 0, 10));
  ExpectNear(box.pmax, Point3(1, 1, 11));
  // Without a node there is no world position, and the box filled by the previous call must come
  // back empty.
  obj->GetWorldBoundBox(0, nullptr, nullptr, box);
  EXPECT_TRUE(box.IsEmpty());

  // Starts as TRUE so that the call has to write FALSE: the mesh returned is the object's own and
  // the caller must not delete it.
  BOOL needDelete = TRUE;
  View view;
  Mesh* render = obj->GetRenderMesh(0, node, view, needDelete);
  EXPECT_EQ(render, &obj->mesh);
  EXPECT_FALSE(needDelete);
}

}  // namespace
