// The headless viewport update and its picture: objects with their own display fill their
// node's items, plain geometry shows its mesh, and the picture draws what the items hold.
#include <cmath>
#include <vector>

#include "host/IObjectDisplay2.h"
#include "host/RenderItemHandle.h"
#include "host/UpdateDisplayContext.h"
#include "host/VertexColorMaterialHandle.h"
#include "host/ViewportDisplay.h"
#include "host/ViewportHooks.h"
#include "host/ViewportPicture.h"
#include "tests/host/HostFixture.h"

namespace tn::test {
namespace {

using namespace MaxSDK::Graphics;

// Draws a fixed list of coloured vertices as points or lines, the way display code does.
class ListItem : public ICustomRenderItem {
 public:
  ListItem(std::vector<Point3> pts, uint32_t colour, bool lines)
      : points_(std::move(pts)), colours_(points_.size(), colour), lines_(lines) {}
  void Realize(DrawContext&) override {
    // The buffers are filled once. If either fails, realized_ stays false and the next call tries
    // again.
    if (realized_) return;
    realized_ = pos_.Initialize(12, points_.size(), points_.data()) &&
                col_.Initialize(4, colours_.size(), colours_.data());
  }
  void Display(DrawContext& dc) override {
    // Draws nothing without its buffers or material. The material is set up on each call and given
    // back by Terminate at the end, so the two must stay paired.
    if (!realized_ || !material_.Initialize()) return;
    MaterialRequiredStreams format;
    // Stream numbers must follow the order in which the buffers are appended below: positions,
    // then colours.
    format.AddStream(MaterialRequiredStreamElement(0, VertexFieldFloat3, VertexFieldUsagePosition));
    format.AddStream(MaterialRequiredStreamElement(1, VertexFieldColor, VertexFieldUsageDiffuse));
    IVirtualDevice& device = dc.GetVirtualDevice();
    device.SetStreamFormat(format);
    VertexBufferHandleArray streams;
    streams.append(pos_).append(col_);
    material_.Activate(dc);
    // The pass must be active before Draw; a draw without one is recorded as invalid.
    material_.ActivatePass(dc, 0);
    device.SetVertexStreams(streams);
    const int n = static_cast<int>(points_.size());
    // A line takes two vertices, so two points make one line, while in point mode each vertex
    // counts by itself.
    device.Draw(lines_ ? PrimitiveLineList : PrimitivePointList, 0, lines_ ? n / 2 : n);
    material_.Terminate();
  }
  size_t GetPrimitiveCount() const override { return points_.size(); }

 private:
  // Must stay declared before colours_: members are built in this order, and the constructor sizes
  // colours_ from points_.size().
  std::vector<Point3> points_;
  std::vector<uint32_t> colours_;
  bool lines_;
  bool realized_ = false;
  VertexBufferHandle pos_, col_;
  VertexColorMaterialHandle material_;
};

// A geometry object that supplies its own display and keeps what the update passed to it, so tests
// can check the node, the time and the number of calls.
class MarkerObject : public GeomObject, public IObjectDisplay2 {
 public:
  Class_ID ClassID() override { return Class_ID(0x7e57, 9); }
  using GeomObject::GetInterface;
  BaseInterface* GetInterface(Interface_ID id) override {
    // The cast matters: the interface is a second base class, so its address can differ from that
    // of the object. Other ids go on to GeomObject.
    if (id == IOBJECT_DISPLAY2_INTERFACE_ID) return static_cast<IObjectDisplay2*>(this);
    return GeomObject::GetInterface(id);
  }
  bool PrepareDisplay(const UpdateDisplayContext& dc) override {
    ++prepares;
    preparedAt = dc.GetDisplayTime();
    return true;
  }
  bool UpdatePerNodeItems(const UpdateDisplayContext&, UpdateNodeContext& nc,
                          IRenderItemContainer& container) override {
    node = nc.GetRenderNode().GetMaxNode();
    // In these colours the lowest byte is red and the highest is opacity, so 0xff0000ff is solid
    // red and 0xff00ff00 solid green.
    Add(container, new ListItem({Point3(-10, 0, 0), Point3(10, 0, 0)}, 0xff0000ffu, true));
    Add(container,
        new ListItem({Point3(0, 5, 0), Point3(0, 6, 0), Point3(0, 500, 0)}, 0xff00ff00u, false));
    return true;
  }
  static void Add(IRenderItemContainer& container, ICustomRenderItem* item) {
    CustomRenderItemHandle h;
    // The container skips handles that are not initialised, so this has to come first. The
    // container's own copy keeps the item alive after h is gone.
    h.Initialize();
    h.SetCustomImplementation(item);
    container.AddRenderItem(h);
  }
  int prepares = 0;
  TimeValue preparedAt = -1;
  INode* node = nullptr;
};

class ViewportPictureTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    host::ResetGraphicsHooks();
  }
  // The view from 100 units above the origin looking down, 40 units across 400 pixels.
  static ViewExp& TopView() {
    ViewExp& view = Ip()->GetActiveViewExp();
    view.SetAffineTM(TransMatrix(Point3(0, 0, -100)));
    view.SetPerspective(false);
    // 40 units over 400 pixels makes 10 pixels a unit, the scale behind the pixel positions in the
    // tests.
    view.SetOrthoWidth(40.0f);
    return view;
  }
  static const float* Pixel(const host::ViewportPicture& p, int x, int y) {
    // Rows follow one another with four floats a pixel. In a picture 400 wide, (250, 150) starts
    // at (150 * 400 + 250) * 4 = 241000. The caller must keep x and y inside the picture.
    return &p.rgba[(static_cast<size_t>(y) * static_cast<size_t>(p.width) +
                    static_cast<size_t>(x)) *
                   4];
  }
};

TEST_F(ViewportPictureTest, ObjectsWithTheirOwnDisplayFillTheirNodesItems) {
  auto* obj = new MarkerObject;
  INode* node = Ip()->CreateObjectNode(obj, L"marker");
  host::NodeItems items;
  ASSERT_TRUE(host::UpdateNodeItems(node, 320, items));
  EXPECT_EQ(obj->prepares, 1);
  EXPECT_EQ(obj->preparedAt, 320);
  EXPECT_EQ(obj->node, node);
  EXPECT_EQ(items.items.GetNumberOfRenderItems(), 2u);

  INode* box = MakeBoxNode(L"box", Point3(0, 0, 0), Point3(1, 1, 1), Point3(5, 0, 0));
  ASSERT_TRUE(host::UpdateNodeItems(box, 0, items));
  // The same items object is used again; a count of 1 and not 3 shows that the update empties it
  // first.
  ASSERT_EQ(items.items.GetNumberOfRenderItems(), 1u);
  // Plain geometry is shown by its mesh, so the item carries mesh data and no custom drawing.
  ASSERT_NE(items.items.GetRenderItem(0).MeshData(), nullptr);
  EXPECT_EQ(items.objectTM.GetTrans(), Point3(5, 0, 0));

  node->Hide(TRUE);
  // A hidden node is refused here and left out of the list for the whole viewport.
  EXPECT_FALSE(host::UpdateNodeItems(node, 0, items));
  EXPECT_EQ(host::UpdateViewportItems(0).size(), 1u);  // the box
}

TEST_F(ViewportPictureTest, ThePictureShowsLinesPointsAndMeshes) {
  Ip()->CreateObjectNode(new MarkerObject, L"marker");
  // Covers y from -14 to -10, which is rows 250 to 290, clear of the line at row 150 and the point
  // at row 100.
  MakeBoxNode(L"box", Point3(-2, -2, 0), Point3(2, 2, 1), Point3(0, -12, 0));
  host::ViewportPicture pic;
  std::wstring report;
  ASSERT_TRUE(host::DrawViewportPicture(TopView(), 0, 400, 300, pic, report)) << report;
  EXPECT_EQ(pic.nodes, 2u);
  // Two items from the marker and one from the box mesh.
  EXPECT_EQ(pic.items, 3u);
  EXPECT_EQ(pic.lines, 1u);
  EXPECT_EQ(pic.points, 2u);  // the third point is outside the picture
  EXPECT_GT(pic.triangles, 0u);
  // The red line runs through the middle row (blended half over the background), the green
  // point sits 5 units (50 pixels) above.
  const float* mid = Pixel(pic, 250, 150);
  // Column 250 is 5 units right of the middle, on the line. Mixing gives 0.23 + 0.77 * 0.5 =
  // 0.615, and the power of 2.2 turns that into about 0.34.
  EXPECT_NEAR(mid[0], std::pow(0.23f + 0.77f * 0.5f, 2.2f), 1e-3f);
  EXPECT_LT(mid[1], 0.1f);
  const float* point = Pixel(pic, 200, 100);
  EXPECT_GT(point[1], 0.2f);
  // Green must outweigh red; the exact value is left open.
  EXPECT_LT(point[0], point[1]);
  const float* empty = Pixel(pic, 10, 10);
  EXPECT_NEAR(empty[0], std::pow(0.23f, 2.2f), 1e-3f);
  EXPECT_EQ(empty[3], 1.0f);
}

TEST_F(ViewportPictureTest, BadSizesAndMissingWindowsAreRefused) {
  host::ViewportPicture pic;
  std::wstring report;
  EXPECT_FALSE(host::DrawViewportPicture(TopView(), 0, 0, 10, pic, report));
  EXPECT_EQ(report, L"The picture must be 1 to 8192 pixels wide and high.");
  // The upper end of the range: 9000 is above 8192.
  EXPECT_FALSE(host::DrawViewportPicture(TopView(), 0, 9000, 10, pic, report));
  ViewExp& view = TopView();
  // The size is valid this time, so the refusal comes from the missing window.
  view.SetGraphicsWindowAvailable(false);
  EXPECT_FALSE(host::DrawViewportPicture(view, 0, 10, 10, pic, report));
  EXPECT_EQ(report, L"The view has no graphics window to draw.");
}

TEST_F(ViewportPictureTest, TheSceneBoxFramesEveryNode) {
  MakeBoxNode(L"a", Point3(0, 0, 0), Point3(1, 1, 1), Point3(-50, 0, 0));
  MakeBoxNode(L"b", Point3(0, 0, 0), Point3(1, 1, 1), Point3(50, 0, 10));
  const Box3 box = host::SceneBox(0);
  ExpectNear(box.pmin, Point3(-50, 0, 0));
  // The far corner comes from b: 50 + 1 in x and 10 + 1 in z. The near one is a's own corner.
  ExpectNear(box.pmax, Point3(51, 1, 11));
  ViewExp& view = Ip()->GetActiveViewExp();
  host::FrameBox(view, box);
  // Every corner projects into a 640 x 480 window.
  GraphicsWindow* gw = view.getGW();
  // The size is set after framing, so the chosen view has to hold for this 4 to 3 shape too.
  gw->SetWindowSize(640, 480);
  for (int i = 0; i < 8; ++i) {
    const Point3 c = box[i];
    IPoint3 s;
    // 0 means the corner is neither behind the eye nor outside the window.
    EXPECT_EQ(gw->wTransPoint(&c, &s), 0u) << i;
  }
}

}  // namespace
}  // namespace tn::test
