// The tornado's own mesh: lightning ribbons in the node's object space, rebuilt per time, and
// the render mesh as a copy.
#include "tests/plugin/DisplayFixture.h"

namespace tn::test {
namespace {

using TornadoMesh = DisplayTest;

TEST_F(TornadoMesh, LitBoltsBecomeRibbonsInObjectSpace) {
  AnimateSuspend noKeys;
  node->SetNodeTM(0, TransMatrix(Point3(200, -100, 5)));
  int ribbons = 0;
  const int f = LitFrame(0, &ribbons);
  ASSERT_GE(f, 0);
  obj->BuildMesh(Frame(f));
  EXPECT_EQ(obj->ivalid, Interval(Frame(f), Frame(f)));
  EXPECT_EQ(obj->mesh.getNumFaces(), 6 * ribbons);
  EXPECT_EQ(obj->mesh.getNumVerts(), 6 * ribbons);
  EXPECT_EQ(obj->mesh.getNumMapVerts(1), 6 * ribbons);
  EXPECT_TRUE(obj->mesh.IsValid());
  EXPECT_EQ(obj->lastPathCheckFrame, f);
  // Ribbons stand in the sky over the funnel: in object space, well above the node.
  Box3 box = obj->mesh.getBoundingBox();
  EXPECT_GT(box.pmax.z, 0.5f * ParamFloat(obj, tp::cloudBase));

  // lightningMesh off: no ribbons.
  obj->pblock2->SetValue(tp::lightningMesh, 0, 0);
  obj->BuildMesh(Frame(f));
  EXPECT_EQ(obj->mesh.getNumFaces(), 0);
  obj->pblock2->SetValue(tp::lightningMesh, 0, 1);
  obj->pblock2->SetValue(tp::lightning, 0, 0);
  obj->BuildMesh(Frame(f));
  EXPECT_EQ(obj->mesh.getNumFaces(), 0);
}

TEST_F(TornadoMesh, TheMeshIsKeptForItsTimeAndBuiltForAnother) {
  int ribbons = 0;
  const int f = LitFrame(0, &ribbons);
  ASSERT_GE(f, 0);
  obj->UpdateMesh(Frame(f));
  const int faces = obj->mesh.getNumFaces();
  obj->mesh.setNumFaces(0);  // a mark: a rebuild at the same time would undo it
  obj->UpdateMesh(Frame(f));
  EXPECT_EQ(obj->mesh.getNumFaces(), 0);
  obj->UpdateMesh(Frame(f + 1000));
  obj->UpdateMesh(Frame(f));
  EXPECT_EQ(obj->mesh.getNumFaces(), faces);
}

TEST_F(TornadoMesh, TheRenderMeshIsACopyAndTheViewportMeshStays) {
  obj->pblock2->SetValue(tp::renderMode, 0, 1);  // the particles are the ink renderer's
  int ribbons = 0;
  const int f = LitFrame(0, &ribbons);
  ASSERT_GE(f, 0);
  View view;
  BOOL needDelete = FALSE;
  Mesh* render = obj->GetRenderMesh(Frame(f), node, view, needDelete);
  ASSERT_NE(render, nullptr);
  EXPECT_EQ(needDelete, TRUE);
  EXPECT_NE(render, &obj->mesh);
  EXPECT_FALSE(obj->rendering);
  EXPECT_EQ(render->getNumFaces(), 6 * ribbons);
  EXPECT_TRUE(*render == obj->mesh);  // no render-only geometry without particle rendering
  // The object's own mesh is valid for the time again: a redraw does not rebuild it.
  EXPECT_TRUE(obj->ivalid.InInterval(Frame(f)));
  render->setNumFaces(0);
  EXPECT_EQ(obj->mesh.getNumFaces(), 6 * ribbons);
  delete render;
}

}  // namespace
}  // namespace tn::test
