// The panel's buttons as the user sees them: which dialog each shows, with which icon and
// buttons, and the scripts they hand to the host.
#include <gtest/gtest.h>

#include <string>

#include "host/Max.h"
#include "host/Sinks.h"
#include "plugin/ResultDialog.h"
#include "plugin/SolverSeam.h"
#include "plugin/TornadoButtons.h"
#include "plugin/TornadoParamBlock.h"
#include "plugin/TornadoParamIds.h"
#include "tests/plugin/FakeSolver.h"
#include "tests/plugin/PluginFixture.h"

namespace {

using tn::test::FakeSolver;

// Opens a tornado's panel over a fake solver, so a test can press a button and read from the
// host's logs which dialog or script came out of it. Nothing has to be answered by hand.
class PanelDialogs : public tn::test::PluginTest {
 protected:
  // The order matters. The solver is made active before the tornado exists, and the window handles
  // are taken last because the rollouts have no windows until BeginEditParams has run.
  void SetUp() override {
    PluginTest::SetUp();
    host::ResetSinks();
    tn::SetActiveSolver(&solver);
    obj = NewTornado(&node);
    obj->pblock2->SetValue(tp::viewportPointsM, 0, 0.001f);
    obj->BeginEditParams(static_cast<IObjParam*>(Ip()), 0, nullptr);
    simulation = obj->pblock2->GetMap(tmap::simulation)->GetHWnd();
    city = obj->pblock2->GetMap(tmap::city)->GetHWnd();
    storm = obj->pblock2->GetMap(tmap::storm)->GetHWnd();
  }
  // Undoes SetUp from the end. The simulation is destroyed while both the object and the solver
  // still exist, and the pointer is then cleared so that nothing uses the dead handle. The solver
  // is withdrawn only after the base class has cleaned up.
  void TearDown() override {
    obj->EndEditParams(static_cast<IObjParam*>(Ip()), 0, nullptr);
    if (obj->sim) solver.DestroySim(obj->sim);
    obj->sim = nullptr;
    PluginTest::TearDown();
    tn::SetActiveSolver(nullptr);
    host::ResetSinks();
  }
  // Adds the smallest useful collision target: one right triangle with legs of 10 units, lying
  // flat at height 4. Append takes an array, hence the count of 1 and the address of the pointer.
  void AddRoof() {
    TriObject* tri = CreateNewTriObject();
    Mesh& m = tri->GetMesh();
    m.setNumVerts(3);
    m.setVert(0, 0, 0, 4);
    m.setVert(1, 10, 0, 4);
    m.setVert(2, 0, 10, 4);
    m.setNumFaces(1);
    m.faces[0].setVerts(0, 1, 2);
    INode* roof = Ip()->CreateObjectNode(tri, L"roof");
    obj->pblock2->Append(tp::targets, 1, &roof);
  }
  // Checks that the log has exactly one event and returns it. The reference points into the log,
  // so it is valid only until the log is cleared, and a button must have been pressed before the
  // call.
  static const host::SinkEvent& OnlyDialog() {
    EXPECT_EQ(host::SinkLog().size(), 1u);
    return host::SinkLog().front();
  }

  // SetActiveSolver receives the address of this member, so TearDown must withdraw it before the
  // fixture goes away.
  FakeSolver solver;
  TornadoObj* obj = nullptr;
  INode* node = nullptr;
  // Windows of the three rollouts whose buttons are pressed here. They belong to the open panel
  // and are of no use after EndEditParams.
  HWND simulation = nullptr;
  HWND city = nullptr;
  HWND storm = nullptr;
};

TEST_F(PanelDialogs, ResetShowsNoDialog) {
  INT_PTR handled = 0;
  ASSERT_TRUE(host::PressButton(simulation, kTnResetSimulationButton, &handled));
  // Tells a button that was handled quietly from one whose message nobody took; an empty log alone
  // would not show the difference.
  EXPECT_EQ(handled, TRUE);
  EXPECT_TRUE(host::SinkLog().empty());
}

TEST_F(PanelDialogs, BuildColliderShowsItsReport) {
  AddRoof();
  ASSERT_TRUE(host::PressButton(city, kTnBuildColliderButton));
  const host::SinkEvent& d = OnlyDialog();
  EXPECT_EQ(d.kind, host::SinkEvent::Kind::TaskDialog);
  EXPECT_EQ(d.title, L"QuorvaneTornado - collider");
  // The single triangle counts as 0.0 M after rounding to one decimal. Six cells of 2.00 m cover
  // 12 m a side, enough for the roof.
  EXPECT_EQ(d.text, L"Collider: 6 x 6 cells of 2.00 m from 1 object(s), 0.0 M triangles.");
  EXPECT_EQ(d.icon, L"information");
  EXPECT_TRUE(d.buttons.empty());
}

// Takes the two refusals in turn: first no target at all, then a target whose mesh is empty. Both
// end in a warning icon, but with different texts.
TEST_F(PanelDialogs, ColliderWithoutTargetsOrFacesIsAWarning) {
  ASSERT_TRUE(host::PressButton(city, kTnBuildColliderButton));
  EXPECT_EQ(OnlyDialog().icon, L"warning");
  EXPECT_EQ(OnlyDialog().text.rfind(L"No targets and no QuorvaneCity in the scene", 0), 0u);
  // The message also stays in the panel, where it can be read after the dialog is closed.
  EXPECT_EQ(host::DialogItemText(city, tctl::cityReport), OnlyDialog().text);

  // OnlyDialog expects a single event, so the first warning has to go before the second press.
  host::ClearSinkLog();
  TriObject* empty = CreateNewTriObject();
  INode* flat = Ip()->CreateObjectNode(empty, L"empty");
  obj->pblock2->Append(tp::targets, 1, &flat);
  ASSERT_TRUE(host::PressButton(city, kTnBuildColliderButton));
  EXPECT_EQ(OnlyDialog().text, L"The targets have no faces.");
  EXPECT_EQ(OnlyDialog().icon, L"warning");
}

TEST_F(PanelDialogs, CreateWindRunsItsScriptsAndShowsTheAnswer) {
  const std::wstring answer =
      L"Wind space warp QuorvaneTornado_Wind001 created. Linked to 0 QuorvaneFire object(s). "
      L"For Particle Flow / tyFlow add it to their Force operator.";
  // The handler answers the creating script, which has this text in its middle. The selecting
  // script names the class without "name:" and so does not match. The lambda refers to answer,
  // which must therefore outlive the press.
  host::AddScriptHandler(L"QuorvaneTornadoWind name:", [&](const std::wstring&) {
    host::ScriptReply r;
    r.result = host::ScriptValue::Text(answer);
    return r;
  });
  ASSERT_TRUE(host::PressButton(city, kTnCreateWindButton));
  const auto& scripts = host::ScriptLog();
  ASSERT_EQ(scripts.size(), 2u);
  const std::wstring handle = std::to_wstring(node->GetHandle());
  // The script finds the tornado by its node handle and not by name, since node names need not be
  // unique.
  EXPECT_EQ(scripts[0].text.rfind(L"(local tor = maxOps.getNodeByHandle " + handle + L"; ", 0), 0u);
  EXPECT_NE(scripts[0].text.find(L"(uniqueName \"QuorvaneTornado_Wind\")"), std::wstring::npos);
  EXPECT_EQ(scripts[0].source, MAXScript::ScriptSource::NonEmbedded);
  EXPECT_TRUE(scripts[0].quiet);
  // MAXScript arrays count from 1, so w[w.count] is the last wind found, and an empty list selects
  // nothing.
  EXPECT_EQ(scripts[1].text,
            L"(local w = for o in objects where classOf o == QuorvaneTornadoWind collect o; if "
            L"w.count > 0 do select w[w.count])");
  const host::SinkEvent& d = OnlyDialog();
  EXPECT_EQ(d.title, L"QuorvaneTornado - wind");
  EXPECT_EQ(d.text, answer + L"\n\nThe wind is selected in the viewport.");
  EXPECT_EQ(d.icon, L"information");
  EXPECT_TRUE(d.buttons.empty());
}

// No handler is registered here, so the script gives no usable reply. The text then starts with
// "(failed)" and the icon turns from information to warning.
TEST_F(PanelDialogs, CreateWindThatDoesNotRunIsAWarning) {
  ASSERT_TRUE(host::PressButton(city, kTnCreateWindButton));
  EXPECT_EQ(OnlyDialog().text, L"(failed)\n\nThe wind is selected in the viewport.");
  EXPECT_EQ(OnlyDialog().icon, L"warning");
}

// Runs once with the extra button and once with OK as the answer, and expects the same two scripts
// both times.
TEST_F(PanelDialogs, CreateWetMapOffersTheMaterialEditorAndOpensItEitherWay) {
  for (const int answer : {kTnResultExtraButton, IDOK}) {
    host::ClearSinkLog();
    host::ClearScriptLog();
    // The answer is queued first because the dialog is shown and answered inside PressButton.
    host::QueueTaskDialogAnswer(answer);
    ASSERT_TRUE(host::PressButton(storm, kTnCreateWetMapButton));
    const host::SinkEvent& d = OnlyDialog();
    EXPECT_EQ(d.title, L"QuorvaneTornado - wet");
    EXPECT_EQ(d.text.rfind(L"A \"QuorvaneTornado Wet\" map is in the Material Editor's active "
                           L"slot.\n\nPlug it into",
                           0),
              0u);
    EXPECT_EQ(d.icon, L"information");
    ASSERT_EQ(d.buttons.size(), 1u);
    EXPECT_EQ(d.buttons[0], (std::pair<int, std::wstring>{1001, L"Open the Material Editor"}));
    const auto& scripts = host::ScriptLog();
    ASSERT_EQ(scripts.size(), 2u);
    // This script puts the map into the active slot, and the next one opens the editor. The try in
    // the second keeps a failure to open the window from surfacing as a script error.
    EXPECT_EQ(scripts[0].text,
              L"(local m = QuorvaneTornadoWet name:\"QuorvaneTornado Wet\"; m.rainStartFrame = "
              L"animationRange.start.frame; meditMaterials[activeMeditSlot] = m; true)");
    EXPECT_EQ(scripts[1].text, L"(try (MatEditor.mode = #basic; MatEditor.Open()) catch ())");
  }
}

// Both buttons share one path and differ in the dialog title. With no script engine behind the
// host, each must still show a dialog with the fallback text instead of staying silent.
TEST_F(PanelDialogs, LinkButtonsShowTheirScriptsReplies) {
  const struct {
    int id;
    const wchar_t* title;
  } links[] = {{2195, L"QuorvaneTornado - weather and cables"},
               {2196, L"QuorvaneTornado - Shatter"}};
  for (const auto& link : links) {
    // Clears the logs for each button, so that index 0 is always the dialog of the current one.
    host::ResetSinks();
    INT_PTR handled = FALSE;
    host::PressButton(city, link.id, &handled);
    EXPECT_EQ(handled, TRUE) << link.id;
    ASSERT_EQ(host::SinkLog().size(), 1u) << link.id;
    EXPECT_EQ(host::SinkLog()[0].title, link.title);
    EXPECT_EQ(host::SinkLog()[0].text, L"(the link script failed)");  // no script runs here
  }
}

}  // namespace
