// The panel's BUILD SHOT and link buttons: the report in the Render Look rollout, the camera
// script only after a good shot, "Render a preview" running the render script, LINK SHATTER's
// selection of its helpers; the scripts' texts as the panel runs them.
#include "plugin/ShotButtons.h"

#include <gtest/gtest.h>

#include <string>

#include "host/Max.h"
#include "host/MaxScript.h"
#include "host/Sinks.h"
#include "plugin/RenderSetupButton.h"
#include "plugin/ResultDialog.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamBlock.h"
#include "plugin/TornadoParamIds.h"
#include "tests/plugin/PluginFixture.h"

namespace {

// Full copies of the scripts the panel runs. Ran compares whole strings, so a changed space or
// quote in the panel's text shows up as a script that didn't run.
const wchar_t kCameraScript[] =
    L"(local cam = getActiveCamera(); if cam == undefined do cam = (for c in cameras where "
    L"superClassOf c == camera collect c)[1]; if cam != undefined do (viewport.setCamera cam; "
    L"displaySafeFrames = true); completeRedraw())";
const wchar_t kRenderScript[] =
    L"(local cam = getActiveCamera(); if cam != undefined then render camera:cam vfb:true else max "
    L"quick render)";
const wchar_t kSelectScript[] =
    L"(local h = for o in helpers where matchPattern o.name pattern:\"*Tornado*Impact*\" collect "
    L"o; if h.count > 0 do select h)";

// Gives each test a fresh tornado, a short animation range of ten frames and empty sinks. The
// sinks are global, so they are reset again on the way out.
class ShotButtons : public tn::test::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    host::ResetSinks();
    Ip()->SetAnimRange(Interval(0, Frame(10)));
    obj = NewTornado(&node);
    obj->pblock2->SetValue(tp::destructEngine, 0, 0);
  }
  void TearDown() override {
    host::ResetSinks();
    PluginTest::TearDown();
  }
  static bool Ran(const wchar_t* text) {
    for (const host::ScriptRecord& r : host::ScriptLog())
      if (r.text == text) return true;
    return false;
  }
  // Searches from the newest event back, so after several presses it gives the latest task dialog,
  // or null if there was none. The pointer refers into the log itself: use it before the next
  // press or reset.
  static const host::SinkEvent* LastBox() {
    const auto& log = host::SinkLog();
    for (auto it = log.rbegin(); it != log.rend(); ++it)
      if (it->kind == host::SinkEvent::Kind::TaskDialog) return &*it;
    return nullptr;
  }
  static void Answer(const wchar_t* contains, const std::wstring& text) {
    // The reply text is captured by value, because the handler stays registered after this
    // function and its arguments are gone.
    host::AddScriptHandler(contains, [text](const std::wstring&) {
      host::ScriptReply r;
      r.result = host::ScriptValue::Text(text);
      return r;
    });
  }
  TornadoObj* obj = nullptr;
  INode* node = nullptr;
};

TEST_F(ShotButtons, ScriptTextsAreThePanels) {
  EXPECT_STREQ(kTnCameraScript, kCameraScript);
  EXPECT_STREQ(kTnRenderScript, kRenderScript);
  EXPECT_STREQ(kTnSelectImpactScript, kSelectScript);
}

TEST_F(ShotButtons, AFailedShotRunsNoCameraScriptAndOffersNoPreview) {
  // True means the button id was handled, not that the shot worked. The failure shows only in the
  // report and the box.
  ASSERT_TRUE(RunShotButton(*obj, tctl::buildShot, 0, node));  // nothing to break
  // A search limited to position 0 that returns 0 is a prefix test. The rest of the report is left
  // open.
  EXPECT_EQ(
      obj->lookReport.rfind(L"Shot: Town strike\n\n(scene step failed)\n\nNothing to break.", 0),
      0u)
      << obj->lookReport;
  EXPECT_FALSE(Ran(kCameraScript));
  const host::SinkEvent* box = LastBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->title, L"QuorvaneTornado - shot");
  EXPECT_EQ(box->text, obj->lookReport);
  EXPECT_EQ(box->icon, L"warning");
  EXPECT_TRUE(box->buttons.empty());
}

TEST_F(ShotButtons, AGoodShotLooksThroughItsCameraAndRendersOnRequest) {
  // A closed tetrahedron about 10 units wide and 12 high, its faces wound outwards, gives the shot
  // something to break. The test before has no such object and fails for that reason.
  TriObject* tri = CreateNewTriObject();
  Mesh& m = tri->GetMesh();
  m.setNumVerts(4);
  m.setVert(0, -5, -5, 0);
  m.setVert(1, 5, -5, 0);
  m.setVert(2, 0, 5, 0);
  m.setVert(3, 0, 0, 12);
  m.setNumFaces(4);
  m.faces[0].setVerts(0, 2, 1);
  m.faces[1].setVerts(0, 1, 3);
  m.faces[2].setVerts(1, 2, 3);
  m.faces[3].setVerts(2, 0, 3);
  Ip()->CreateObjectNode(tri, L"hut");
  // Choosing the extra button is what triggers the render script. The camera script needs only a
  // good shot.
  host::QueueTaskDialogAnswer(kTnResultExtraButton);
  ASSERT_TRUE(RunShotButton(*obj, tctl::buildShot, 0, node));
  if (obj->lookReport.find(L"cannot be solved in this build") != std::wstring::npos)
    GTEST_SKIP() << "the own road does not solve in this build";
  EXPECT_TRUE(Ran(kCameraScript)) << obj->lookReport;
  EXPECT_TRUE(Ran(kRenderScript));
  const host::SinkEvent* box = LastBox();
  ASSERT_NE(box, nullptr);
  // The line about the view is added for the box alone; lookReport stays without it.
  EXPECT_EQ(box->text,
            obj->lookReport + L"\n\nThe view now looks through the shot's camera. Press Play.");
  ASSERT_EQ(box->buttons.size(), 1u);
  EXPECT_EQ(box->buttons[0].second, L"Render a preview");
}

TEST_F(ShotButtons, LinkButtonsShowTheirReplies) {
  // No handler answers the weather script here, so the button must show its failure text. It is
  // still handled and returns true.
  ASSERT_TRUE(RunShotButton(*obj, kTnLinkWeatherButton, 0, node));
  EXPECT_EQ(LastBox()->title, L"QuorvaneTornado - weather and cables");
  EXPECT_EQ(LastBox()->text, L"(the link script failed)");
  // The handler is picked by a fragment of the script the button sends. Only the reply is made up;
  // the button adds the sentence about the selected helper after running the selection script.
  Answer(L"shatterOps.simulate o",
         L"Linked 1 Quorvane Shatter object(s) to the tornado:\nwall: "
         L"frame 4, 31 m/s - ok");
  ASSERT_TRUE(RunShotButton(*obj, kTnLinkShatterButton, 0, node));
  EXPECT_TRUE(Ran(kSelectScript));
  EXPECT_EQ(LastBox()->title, L"QuorvaneTornado - Shatter");
  EXPECT_EQ(LastBox()->text,
            L"Linked 1 Quorvane Shatter object(s) to the tornado:\nwall: frame "
            L"4, 31 m/s - ok\n\nThe impact helper is selected.");
  EXPECT_EQ(LastBox()->icon, L"information");
  EXPECT_FALSE(RunShotButton(*obj, 2254, 0, node));  // the Shot combo box only picks a preset
}

}  // namespace
