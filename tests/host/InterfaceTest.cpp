/*
 * Exercises the host's application interface without a window: prompts, redraw counts, quiet mode,
 * time and units, the active view, selection and mouse-driven creation. The interface is shared
 * state that HostTest resets around each test, so the checks start from known defaults. For
 * creation, a small click object, its mouse callback and its class descriptor stand in for a
 * plug-in, and CreateInteractively feeds them a list of mouse events.
 */
#include <gtest/gtest.h>

#include "host/CreateSession.h"
#include "platform/Text.h"
#include "tests/host/HostFixture.h"

using host::MouseEvent;
using host::PromptEvent;
using tn::test::ExpectNear;
using tn::test::HostTest;
using tn::test::MakeBoxNode;

namespace {

class InterfaceTest : public HostTest {};

TEST_F(InterfaceTest, PromptLineChangesAreRecorded) {
  std::vector<std::wstring> heard;
  // The listener holds a reference to the local vector, so it has to be removed before this test
  // returns.
  Ip()->SetPromptListener([&heard](const PromptEvent& e) { heard.push_back(e.text); });
  Ip()->PushPrompt(L"simulating...");
  Ip()->ReplacePrompt(L"frame 3 / 10");
  EXPECT_EQ(Ip()->CurrentPrompt(), L"frame 3 / 10");
  Ip()->DisplayTempPrompt(L"the path changed", 8000);
  EXPECT_EQ(Ip()->CurrentPrompt(), L"the path changed");
  Ip()->RemoveTempPrompt();
  Ip()->PopPrompt();
  Ip()->PopPrompt();  // nothing left to pop: harmless
  EXPECT_EQ(Ip()->CurrentPrompt(), L"");
  Ip()->SetPromptListener(nullptr);

  const auto& log = Ip()->PromptLog();
  // Push, replace, temporary, its removal and two pops. The second pop is logged even though it
  // had nothing to remove.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0].kind, PromptEvent::Kind::Push);
  EXPECT_EQ(log[1].kind, PromptEvent::Kind::Replace);
  EXPECT_EQ(log[2].kind, PromptEvent::Kind::Temp);
  EXPECT_EQ(log[2].milliseconds, 8000);
  EXPECT_EQ(log[2].text, L"the path changed");
  EXPECT_EQ(log[4].kind, PromptEvent::Kind::Pop);
  EXPECT_EQ(heard.size(), 6u);
  Ip()->ClearRecords();
  EXPECT_TRUE(Ip()->PromptLog().empty());
}

TEST_F(InterfaceTest, RedrawsQuietModeAndRendererAreAnswered) {
  Ip()->RedrawViews(0);
  Ip()->SetTime(320);
  Ip()->SetTime(480, FALSE);
  // RedrawViews and the first SetTime count; passing FALSE moves the time to 480 without a redraw.
  EXPECT_EQ(Ip()->RedrawCount(), 2);
  EXPECT_EQ(Ip()->GetTime(), 480);
  EXPECT_FALSE(Ip()->GetQuietMode());
  Ip()->SetServerMode(true);
  // With TRUE, server mode counts as quiet as well. With FALSE the answer comes from the quiet
  // flag alone, which is still off at this point.
  EXPECT_TRUE(Ip()->GetQuietMode(TRUE));
  EXPECT_FALSE(Ip()->GetQuietMode(FALSE));
  Ip()->SetQuietMode(TRUE);
  EXPECT_TRUE(Ip()->GetQuietMode(FALSE));
  MSTR name;
  Ip()->GetCurrentRenderer()->GetClassName(name);
  EXPECT_EQ(name, L"Scanline Renderer");
  Ip()->SetCurrentRendererName(L"Corona 12");
  Ip()->GetCurrentRenderer()->GetClassName(name);
  EXPECT_EQ(name, L"Corona 12");
  EXPECT_NE(Ip()->GetMAXHWnd(), nullptr);
  EXPECT_EQ(Ip()->GetMAXHWnd(), Ip()->GetMAXHWnd());
}

TEST_F(InterfaceTest, TimeSettingsAndUnits) {
  EXPECT_EQ(TIME_TICKSPERSEC, 4800);
  EXPECT_EQ(GetTicksPerFrame(), 160);
  EXPECT_EQ(GetFrameRate(), 30);
  // 4800 ticks per second over 24 frames gives 200 ticks per frame, against 160 at the default 30.
  SetFrameRate(24);
  EXPECT_EQ(GetTicksPerFrame(), 200);
  // Zero and negative settings are ignored, so the rate stays at 24.
  SetTicksPerFrame(0);
  SetFrameRate(-5);
  EXPECT_EQ(GetFrameRate(), 24);
  // The end lies before the start, so the call changes nothing and the range stays at its earlier
  // value.
  Ip()->SetAnimRange(Interval(100, 50));
  EXPECT_EQ(Ip()->GetAnimRange(), Interval(0, 16000));
  Ip()->SetAnimRange(Interval(-800, 800));
  EXPECT_EQ(Ip()->GetAnimRange(), Interval(-800, 800));

  EXPECT_DOUBLE_EQ(GetSystemUnitScale(UNITS_METERS), 1.0);
  ASSERT_TRUE(SetSystemUnitInfo(UNITS_CENTIMETERS, 1.0f));
  // With the centimetre as system unit the metre scale is 0.01, hence the inverse of 100. The
  // master scale runs the other way: one centimetre is 10 millimetres.
  EXPECT_DOUBLE_EQ(1.0 / GetSystemUnitScale(UNITS_METERS), 100.0);
  EXPECT_DOUBLE_EQ(GetMasterScale(UNITS_MILLIMETERS), 10.0);
  EXPECT_FALSE(SetSystemUnitInfo(UNITS_METERS, 0.0f));
  EXPECT_FALSE(SetSystemUnitInfo(42, 1.0f));
  int type = -1;
  float scale = 0;
  // Both refused calls above must have left the centimetre setting whole, type and scale alike.
  GetSystemUnitInfo(&type, &scale);
  EXPECT_EQ(type, UNITS_CENTIMETERS);
  EXPECT_EQ(scale, 1.0f);
  Ip()->FileReset(TRUE);  // a new scene has the defaults again
  EXPECT_EQ(GetFrameRate(), 30);
  EXPECT_DOUBLE_EQ(GetSystemUnitScale(UNITS_METERS), 1.0);
}

TEST_F(InterfaceTest, TheActiveViewIsScripted) {
  ViewExp& view = Ip()->GetActiveViewExp();
  EXPECT_TRUE(view.IsAlive());
  EXPECT_EQ(view.GetViewCamera(), nullptr);
  INode* cam = Ip()->CreateObjectNode(
      static_cast<Object*>(CreateInstance(CAMERA_CLASS_ID, Class_ID(SIMPLE_CAM_CLASS_ID, 0))));
  view.SetViewCamera(cam);
  EXPECT_EQ(view.GetViewCamera(), cam);
  Ip()->DeleteNode(cam);
  EXPECT_EQ(view.GetViewCamera(), nullptr);  // a deleted camera is no danger
  view.SetAffineTM(TransMatrix(Point3(0, 0, -100)));
  Matrix3 affine;
  view.GetAffineTM(affine);
  // The affine matrix maps world to view, so its inverse holds the viewer's position: moving the
  // world by -100 puts the viewer at +100.
  ExpectNear(Inverse(affine).GetTrans(), Point3(0, 0, 100));
  // Screen y grows downwards and world y upwards, hence the change of sign.
  ExpectNear(view.GetPointOnCP(IPoint2(10, 20)), Point3(10, -20, 0));
  view.SetSnapSpacing(5.0f);
  IPoint2 out;
  // On a grid of 5, x goes from 12 to 10 and y from -19 to -20. The second output keeps the mouse
  // position as it was, unsnapped.
  ExpectNear(view.SnapPoint(IPoint2(12, 19), out), Point3(10, -20, 0));
  EXPECT_EQ(out, IPoint2(12, 19));
}

TEST_F(InterfaceTest, SelectionForgetsDeletedNodes) {
  INode* a = MakeBoxNode(L"a", Point3(0, 0, 0), Point3(1, 1, 1));
  INode* b = MakeBoxNode(L"b", Point3(0, 0, 0), Point3(1, 1, 1));
  Ip()->SelectNode(a);
  // The 0 adds to the selection instead of replacing it; the call without it further down leaves b
  // alone selected.
  Ip()->SelectNode(b, 0);
  EXPECT_EQ(Ip()->GetSelNodeCount(), 2);
  Ip()->DeleteNode(a);
  EXPECT_EQ(Ip()->GetSelNodeCount(), 1);
  EXPECT_EQ(Ip()->GetSelNode(0), b);
  Ip()->SelectNode(b);
  EXPECT_EQ(Ip()->GetSelNodeCount(), 1);
}

// An object placed with one click, as the plug-in's objects are.
class ClickObject : public GeomObject {
 public:
  ClickObject() { ++live; }
  ~ClickObject() override { --live; }
  Class_ID ClassID() override { return Class_ID(0x7e57, 3); }
  const MCHAR* GetObjectName(bool) const override { return L"Click"; }
  CreateMouseCallBack* GetCreateMouseCallBack() override;
  // Counts living instances, so a test can tell whether a cancelled creation freed its object.
  static int live;
};
int ClickObject::live = 0;

class ClickCB : public CreateMouseCallBack {
 public:
  // The first point puts the object at the snapped position and carries on; an event with a later
  // point index finishes without touching the matrix.
  int proc(ViewExp* vpt, int msg, int point, int, IPoint2 m, Matrix3& mat) override {
    if (!vpt || !vpt->IsAlive()) return CREATE_ABORT;
    if (msg == MOUSE_POINT || msg == MOUSE_MOVE) {
      if (point == 0) {
        IPoint2 snapped;
        mat.SetTrans(vpt->SnapPoint(m, snapped, nullptr, 0));
        return CREATE_CONTINUE;
      }
      return CREATE_STOP;
    }
    return msg == MOUSE_ABORT ? CREATE_ABORT : CREATE_CONTINUE;
  }
} gClickCB;

CreateMouseCallBack* ClickObject::GetCreateMouseCallBack() {
  return &gClickCB;
}

class ClickDesc : public ClassDesc {
 public:
  int IsPublic() override { return TRUE; }
  // Converts to Animatable before the pointer loses its type, because a void pointer is valid
  // again only when cast back to the type it was made from.
  void* Create(BOOL) override { return static_cast<Animatable*>(new ClickObject); }
  const MCHAR* ClassName() override { return L"Click"; }
  const MCHAR* NonLocalizedClassName() override { return L"Click"; }
  SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
  // Has to match the id ClickObject reports, as both name the same class.
  Class_ID ClassID() override { return Class_ID(0x7e57, 3); }
  const MCHAR* Category() override { return L"Test"; }
} gClickDesc;

TEST_F(InterfaceTest, CreatingWithTheMouseFollowsTheCallback) {
  ClickObject::live = 0;
  ViewExp& view = Ip()->GetActiveViewExp();
  std::wstring report;
  // The click places the object at (30, -40, 0). The move then reaches the callback with a later
  // point index and ends creation, so its x of 35 must not appear in the result.
  INode* node = host::CreateInteractively(
      &gClickDesc, view, {{MOUSE_POINT, {30, 40}, 0}, {MOUSE_MOVE, {35, 40}, 0}}, report);
  ASSERT_NE(node, nullptr) << platform::ToUtf8(report);
  ExpectNear(node->GetNodeTM(0).GetTrans(), Point3(30, -40, 0));
  EXPECT_STREQ(node->GetName(), L"Click");
  EXPECT_EQ(ClickObject::live, 1);

  // Right-click cancels; a dead view aborts; running out of events leaves nothing behind.
  EXPECT_EQ(host::CreateInteractively(&gClickDesc, view,
                                      {{MOUSE_POINT, {1, 1}, 0}, {MOUSE_ABORT, {1, 1}, 0}}, report),
            nullptr);
  EXPECT_NE(report.find(L"cancelled"), std::wstring::npos);
  // The callback asked to continue but no event follows, so the unfinished object has to be
  // discarded.
  EXPECT_EQ(host::CreateInteractively(&gClickDesc, view, {{MOUSE_POINT, {1, 1}, 0}}, report),
            nullptr);
  view.SetAlive(false);
  EXPECT_EQ(host::CreateInteractively(&gClickDesc, view, {{MOUSE_POINT, {1, 1}, 0}}, report),
            nullptr);
  // Just the object from the successful run is left, and its node is the root's one child: the
  // three failed runs added nothing to the scene.
  EXPECT_EQ(ClickObject::live, 1);
  EXPECT_EQ(Ip()->GetRootNode()->NumberOfChildren(), 1);
}

}  // namespace
