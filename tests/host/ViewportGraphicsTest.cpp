// The headless viewport graphics: buffers, the material, the recording device, render items and
// their containers, the mesh's default items, the graphics window and hit regions.
#include <cstring>

#include "host/DrawContext.h"
#include "host/GraphicsWindow.h"
#include "host/MeshDisplay.h"
#include "host/RenderItemHandle.h"
#include "host/VertexColorMaterialHandle.h"
#include "host/ViewportHooks.h"
#include "tests/host/HostFixture.h"

namespace tn::test {
namespace {

using namespace MaxSDK::Graphics;

// Resets the graphics hooks before and after each test, because the tests set failure plans that
// are shared by the whole process and compare exact counts.
class ViewportGraphicsTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    host::ResetGraphicsHooks();
  }
  void TearDown() override {
    // The reverse order of SetUp: hooks first, then the host.
    host::ResetGraphicsHooks();
    HostTest::TearDown();
  }
};

// A custom item that counts its calls and is deleted through DeleteThis.
class CountingItem : public ICustomRenderItem {
 public:
  // The counter belongs to the test and must outlive the item, since it is read after the item is
  // gone.
  explicit CountingItem(int* deleted) : deleted_(deleted) {}
  void Realize(DrawContext&) override { ++realized; }
  void Display(DrawContext&) override { ++displayed; }
  size_t GetPrimitiveCount() const override { return 7; }
  void DeleteThis() override {
    ++*deleted_;
    // Runs when the last reference is released. No member may be touched after it, which is why
    // the counter goes first.
    delete this;
  }
  int realized = 0;
  int displayed = 0;

 private:
  int* deleted_;
};

TEST_F(ViewportGraphicsTest, VertexBuffersCopyTheirDataAndShareIt) {
  // Two vertices of three floats: a stride of 12 bytes and 24 bytes in all.
  const float xyz[6] = {1, 2, 3, 4, 5, 6};
  VertexBufferHandle a;
  ASSERT_TRUE(
      a.Initialize(12, 2, xyz, BufferUsageStatic, ReadWriteAccess, PoolManaged, VertexFieldRaw));
  EXPECT_EQ(a.GetNumberOfVertices(), 2u);
  EXPECT_EQ(a.GetVertexStride(), 12u);
  // The enum values are compared as plain numbers, so a renumbering in the headers fails here.
  EXPECT_EQ(a.GetAccessType(), 3);
  EXPECT_EQ(a.GetBufferPoolType(), 2);
  EXPECT_EQ(a.GetVertexFieldType(), 24);
  EXPECT_EQ(std::memcmp(a.Data(), xyz, sizeof xyz), 0);
  EXPECT_EQ(host::GraphicsStats().liveVertexBuffers, 1);
  EXPECT_EQ(host::GraphicsStats().vertexBytes, 24u);
  {
    // The copy shares the buffer instead of duplicating it, so the live count stays at 1.
    // Releasing a gives up a's hold alone.
    VertexBufferHandle b = a;
    a.Release();
    EXPECT_FALSE(a.IsValid());
    EXPECT_EQ(host::GraphicsStats().liveVertexBuffers, 1);  // b still holds it
    EXPECT_EQ(b.GetNumberOfVertices(), 2u);
  }
  EXPECT_EQ(host::GraphicsStats().liveVertexBuffers, 0);
  EXPECT_EQ(host::GraphicsStats().vertexBytes, 0u);
}

TEST_F(ViewportGraphicsTest, VertexBufferFailuresFollowThePlan) {
  VertexBufferHandle h;
  EXPECT_FALSE(h.Initialize(0, 4));    // no stride
  EXPECT_FALSE(h.Initialize(4, 0));    // no vertices
  host::SetVertexBufferFailure(2, 1);  // two succeed, the third fails, then all succeed
  const bool expected[] = {true, true, false, true, true};
  for (bool e : expected) {
    // A fresh handle in each pass, gone at its end, so the successful ones do not add to the live
    // count checked last.
    VertexBufferHandle v;
    EXPECT_EQ(v.Initialize(4, 3), e);
    EXPECT_EQ(v.IsValid(), e);
  }
  // Only the planned failure shows here; the two calls refused for a zero size do not.
  EXPECT_EQ(host::GraphicsStats().vertexBufferFailures, 1u);
  // No successes first, and -1 for failures that do not run out.
  host::SetVertexBufferFailure(0, -1);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(h.Initialize(4, 3));
  EXPECT_EQ(host::GraphicsStats().liveVertexBuffers, 0);
}

TEST_F(ViewportGraphicsTest, TheDeviceRecordsDrawsWithTheirStreamsAndMaterial) {
  IVirtualDevice device;
  DrawContext context(device);
  VertexColorMaterialHandle material;
  // Makes the next Initialize fail once; the retry on the same handle must work.
  host::SetMaterialFailure(1);
  EXPECT_FALSE(material.Initialize());
  ASSERT_TRUE(material.Initialize());  // a later try works

  VertexBufferHandleArray streams;
  VertexBufferHandle pos, col;
  ASSERT_TRUE(pos.Initialize(12, 5));
  ASSERT_TRUE(col.Initialize(4, 5));
  // The order of appending gives the stream numbers, so positions are stream 0 and colours stream
  // 1, as the format below declares. The strides match too: 12 bytes for three floats, 4 for a
  // colour.
  streams.append(pos).append(col);
  MaterialRequiredStreams format;
  format.AddStream(MaterialRequiredStreamElement(0, VertexFieldFloat3, VertexFieldUsagePosition));
  format.AddStream(MaterialRequiredStreamElement(1, VertexFieldColor, VertexFieldUsageDiffuse));

  device.SetStreamFormat(format);
  device.SetVertexStreams(streams);
  // An empty handle means drawing without indexes.
  device.SetIndexBuffer(IndexBufferHandle());
  device.Draw(PrimitiveLineList, 0, 2);  // no material pass active: recorded, not valid
  material.Activate(context);
  ASSERT_EQ(material.GetPassCount(context), 1u);
  material.ActivatePass(context, 0);
  // Two lines take 4 of the 5 vertices, so with a pass active this draw is valid.
  device.Draw(PrimitiveLineList, 0, 2);
  device.Draw(PrimitiveLineList, 0, 3);  // needs 6 vertices of 5
  material.Terminate();
  EXPECT_FALSE(device.MaterialActive());

  ASSERT_EQ(device.Calls().size(), 3u);
  EXPECT_FALSE(device.Calls()[0].Valid());
  EXPECT_TRUE(device.Calls()[1].Valid());
  EXPECT_FALSE(device.Calls()[2].Valid());
  // The record keeps its own stream handles, so a draw can be examined after the device has moved
  // on.
  EXPECT_EQ(device.Calls()[1].streams[0], pos);
  EXPECT_EQ(device.Calls()[1].streams[1], col);
  EXPECT_FALSE(device.Calls()[1].indexed);
  EXPECT_EQ(host::GraphicsStats().draws, 3u);
}

TEST_F(ViewportGraphicsTest, RenderItemsHoldReferencesInAddedOrder) {
  int deleted = 0;
  auto* impl = new CountingItem(&deleted);
  // The item starts without references, so this makes 1. Without it, clearing the container would
  // delete impl while the test still reads it.
  impl->AddRef();  // the owner's reference
  host::RenderItemContainer container;
  {
    CustomRenderItemHandle first;
    EXPECT_FALSE(first.IsValid());
    container.AddRenderItem(first);  // not initialised: not added
    ASSERT_TRUE(first.Initialize());
    first.SetVisibilityGroup(RenderItemVisible_Gizmo);
    first.SetCustomImplementation(impl);
    EXPECT_EQ(impl->RefCount(), 2);
    container.AddRenderItem(first);
    CustomRenderItemHandle second;
    ASSERT_TRUE(second.Initialize());
    second.SetCustomImplementation(impl);
    container.AddRenderItem(second);
  }
  // Both handles have left their scope, so the items now live through the container alone. The
  // uninitialised handle added first is not counted.
  ASSERT_EQ(container.GetNumberOfRenderItems(), 2u);
  EXPECT_EQ(container.GetRenderItem(0).GetVisibilityGroup(), RenderItemVisible_Gizmo);
  // The second item never set a group, so this is the default.
  EXPECT_EQ(container.GetRenderItem(1).GetVisibilityGroup(), RenderItemVisible_Shaded);
  EXPECT_EQ(container.GetRenderItem(1).CustomImplementation(), impl);
  // An index past the end gives an invalid handle rather than an error.
  EXPECT_FALSE(container.GetRenderItem(2).IsValid());
  // One for the owner and one for each of the two items.
  EXPECT_EQ(impl->RefCount(), 3);
  container.ClearAllRenderItems();
  EXPECT_EQ(impl->RefCount(), 1);
  EXPECT_EQ(deleted, 0);
  impl->Release();
  EXPECT_EQ(deleted, 1);
}

TEST_F(ViewportGraphicsTest, AMeshPreparesItsTrianglesAndAddsOneItem) {
  Mesh m = BoxMesh(Point3(0, 0, 0), Point3(1, 2, 3));
  auto* display = dynamic_cast<IMeshDisplay2*>(m.GetInterface(IMESH_DISPLAY2_INTERFACE_ID));
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(m.GetInterface(Interface_ID(1, 2)), nullptr);
  GenerateMeshRenderItemsContext context;
  host::RenderItemContainer items;
  UpdateNodeContext node;
  // A context has to be generated with a display time before a mesh will prepare for it.
  EXPECT_FALSE(display->PrepareDisplay(context));  // not generated
  context.GenerateDefaultContext(UpdateDisplayContext(160));
  EXPECT_EQ(context.GetDisplayTime(), 160);
  ASSERT_TRUE(display->PrepareDisplay(context));
  ASSERT_TRUE(display->GetRenderItems(context, node, items));
  ASSERT_EQ(items.GetNumberOfRenderItems(), 1u);
  const host::MeshDisplayData* data = items.GetRenderItem(0).MeshData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->FaceCount(), 12u);
  // Three corners for each of the 12 triangles; corners are not shared between faces.
  EXPECT_EQ(data->corners.size(), 36u);

  // The item keeps its snapshot when the mesh changes; a copy has a display of its own.
  Mesh copy = m;
  // A display shared with the copy would go on showing the first mesh.
  EXPECT_NE(copy.GetInterface(IMESH_DISPLAY2_INTERFACE_ID), display);
  m.setNumFaces(0);
  EXPECT_EQ(data->FaceCount(), 12u);
  // A mesh without faces still prepares successfully; it simply adds no item.
  ASSERT_TRUE(display->PrepareDisplay(context));
  host::RenderItemContainer none;
  ASSERT_TRUE(display->GetRenderItems(context, node, none));
  EXPECT_EQ(none.GetNumberOfRenderItems(), 0u);
}

TEST_F(ViewportGraphicsTest, MeshFacesOutOfRangeAreNotPrepared) {
  Mesh m = BoxMesh(Point3(0, 0, 0), Point3(1, 1, 1));
  // The box has 8 vertices, so 99 is out of range. That one face is left out and the other 11 are
  // kept, rather than the whole mesh failing.
  m.faces[3].setVerts(0, 1, 99);
  auto* display = dynamic_cast<IMeshDisplay2*>(m.GetInterface(IMESH_DISPLAY2_INTERFACE_ID));
  GenerateMeshRenderItemsContext context;
  context.GenerateDefaultContext(UpdateDisplayContext(0));
  ASSERT_TRUE(display->PrepareDisplay(context));
  EXPECT_EQ(static_cast<host::MeshDisplay*>(display)->Prepared()->FaceCount(), 11u);
}

TEST_F(ViewportGraphicsTest, TheWindowProjectsThroughTheObjectAndTheView) {
  GraphicsWindow gw;
  gw.SetWindowSize(200, 100);
  // The eye at (0, 0, 10) looking down -z: world = view shifted by 10 in z.
  gw.SetView(TransMatrix(Point3(0, 0, -10)), 1.5707964f, true);  // 90 degrees: scale 100 / 1
  IPoint3 s;
  const Point3 origin(0, 0, 0);
  // A return of 0 means no clip flag. The origin lands in the middle of the 200 x 100 window, and
  // the third number is its distance in front of the eye.
  EXPECT_EQ(gw.wTransPoint(&origin, &s), 0u);
  EXPECT_EQ(s, IPoint3(100, 50, 10));
  const Point3 right(5, 2, 0);  // x 5 / 10 * 100 = 50 right, y 2 / 10 * 100 = 20 up
  gw.wTransPoint(&right, &s);
  // Screen y grows downward, so 20 pixels up from the middle is 50 - 20 = 30.
  EXPECT_EQ(s, IPoint3(150, 30, 10));
  gw.setTransform(TransMatrix(Point3(5, 2, 0)));
  // transPoint applies the object's transform first, while wTransPoint takes world points. Moving
  // the object by (5, 2, 0) puts its origin where the world point was.
  gw.transPoint(&origin, &s);
  EXPECT_EQ(s, IPoint3(150, 30, 10));
  const Point3 behind(0, 0, 20);
  // z = 20 lies behind the eye at z = 10. The flag is tested as a bit, as others may be set with
  // it.
  EXPECT_TRUE(gw.wTransPoint(&behind, &s) & CLIP_BEHIND);
  const Point3 outside(50, 0, 0);
  // 50 / 10 * 100 puts the point 500 pixels right of the middle, at x = 600 in a window 200 wide.
  EXPECT_EQ(gw.wTransPoint(&outside, &s), CLIP_OUTSIDE);

  gw.SetView(Matrix3(), 0.8f, false);
  // Without perspective depth no longer scales: x is 100 + 5 * 10 = 150 and y is 50 - 2 * 10 = 30.
  gw.SetOrthoWidth(20.0f);  // 10 pixels a unit
  gw.setTransform(Matrix3());
  gw.wTransPoint(&right, &s);
  EXPECT_EQ(s.x, 150);
  EXPECT_EQ(s.y, 30);
}

TEST_F(ViewportGraphicsTest, HitRegionsTakeTheirShapeFromThePoints) {
  const IPoint2 pts[2] = {IPoint2(10, 20), IPoint2(13, 24)};
  HitRegion hr;
  MakeHitRegion(hr, POINT_RGN, 0, 4, pts);
  EXPECT_EQ(hr.type, POINT_RGN);
  EXPECT_EQ(hr.pt, IPoint2(10, 20));
  EXPECT_EQ(hr.epsilon, 4);
  MakeHitRegion(hr, RECT_RGN, 1, 4, pts);
  EXPECT_EQ(hr.rect.a, pts[0]);
  EXPECT_EQ(hr.rect.b, pts[1]);
  EXPECT_EQ(hr.crossing, 1);
  MakeHitRegion(hr, CIRCLE_RGN, 0, 4, pts);
  EXPECT_EQ(hr.circle.center, pts[0]);
  // The radius is the distance between the two points: 3 across and 4 down give 5.
  EXPECT_EQ(hr.circle.r, 5);
  MakeHitRegion(hr, RECT_RGN, 0, 4, nullptr);
  // Without points the requested rectangle cannot be built, so the region falls back to a point.
  EXPECT_EQ(hr.type, POINT_RGN);
}

TEST_F(ViewportGraphicsTest, TheActiveViewHandsOutItsGraphicsWindow) {
  ViewExp& view = Ip()->GetActiveViewExp();
  view.SetAffineTM(TransMatrix(Point3(1, 2, 3)));
  GraphicsWindow* gw = view.getGW();
  ASSERT_NE(gw, nullptr);
  // The window takes its view matrix from the view, so setting the view is enough.
  EXPECT_EQ(gw->ViewTM(), TransMatrix(Point3(1, 2, 3)));
  view.SetGraphicsWindowAvailable(false);
  EXPECT_EQ(view.getGW(), nullptr);
  view.Reset();
  ASSERT_NE(view.getGW(), nullptr);
  // Reset undoes both changes: the window is available again and the matrix is back to identity.
  EXPECT_EQ(view.getGW()->ViewTM(), Matrix3());
}

}  // namespace
}  // namespace tn::test
