// RESET SIMULATION and BUILD COLLIDER FROM TARGETS pressed in the open panel.
#include <gtest/gtest.h>

#include "host/Max.h"
#include "plugin/SolverSeam.h"
#include "plugin/TornadoButtons.h"
#include "plugin/TornadoDlgProc.h"
#include "plugin/TornadoParamBlock.h"
#include "plugin/TornadoParamIds.h"
#include "tests/plugin/FakeSolver.h"
#include "tests/plugin/PluginFixture.h"

namespace {

using tn::test::FakeSolver;

// Opens the panel on a tornado whose only target is a triangle 10 by 10 at height 4. The fake
// solver counts calls, which shows what a button set off.
class TornadoButtons : public tn::test::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // The solver must be active before anything simulates, so it goes in ahead of the tornado.
    tn::SetActiveSolver(&solver);
    obj = NewTornado(&node);
    obj->pblock2->SetValue(tp::viewportPointsM, 0, 0.001f);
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
    // The rollout windows exist only while the object is being edited, so their handles are read
    // after this call.
    obj->BeginEditParams(static_cast<IObjParam*>(Ip()), 0, nullptr);
    simulation = obj->pblock2->GetMap(tmap::simulation)->GetHWnd();
    city = obj->pblock2->GetMap(tmap::city)->GetHWnd();
    // Leaves only the prompts of the test itself in the log.
    Ip()->ClearRecords();
  }
  void TearDown() override {
    // The order matters: close the panel, destroy the simulation while its solver is still active,
    // clear the pointer so no dead handle remains when the scene is emptied, and only then
    // withdraw the solver.
    obj->EndEditParams(static_cast<IObjParam*>(Ip()), 0, nullptr);
    if (obj->sim) solver.DestroySim(obj->sim);
    obj->sim = nullptr;
    PluginTest::TearDown();
    tn::SetActiveSolver(nullptr);
  }

  FakeSolver solver;
  TornadoObj* obj = nullptr;
  INode* node = nullptr;
  HWND simulation = nullptr;
  HWND city = nullptr;
};

TEST_F(TornadoButtons, ResetSimulatesAgainToNowWithProgress) {
  Ip()->SetTime(Frame(6), FALSE);
  ASSERT_TRUE(obj->SimulateToFrame(Frame(6), node, false));
  // Forgets the calls of the first run, so the counts below belong to the button.
  solver.calls = {};
  const uint64_t counter = obj->changeCounter;
  INT_PTR handled = 0;
  ASSERT_TRUE(host::PressButton(simulation, kTnResetSimulationButton, &handled));
  EXPECT_EQ(handled, TRUE);
  EXPECT_EQ(obj->changeCounter, counter + 1);
  // From the start frame again, with the collider built and uploaded once more.
  EXPECT_EQ(solver.calls.killAll, 1);
  // Frames 0 to 6, both included, make seven steps.
  EXPECT_EQ(solver.calls.step, 7);
  EXPECT_EQ(solver.calls.heightField, 1);
  // 10 m in cells of 2 m gives five cells plus one for the far edge: 6.
  EXPECT_EQ(solver.lastField.columns, 6);
  EXPECT_EQ(obj->lastSimFrame, 6);
  const auto& log = Ip()->PromptLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front().text, L"QuorvaneTornado: simulating on the GPU... (Esc stops)");
  // The progress prompt comes first and the closing message last. It is a temporary one that lasts
  // five seconds.
  EXPECT_EQ(log.back().kind, host::PromptEvent::Kind::Temp);
  EXPECT_EQ(log.back().text,
            L"QuorvaneTornado: simulation reset - it runs again from the start frame as you play.");
  EXPECT_EQ(log.back().milliseconds, 5000);
  // The panel shows the new texts.
  EXPECT_EQ(host::DialogItemText(simulation, tctl::statusText), obj->statusText);
  EXPECT_EQ(obj->statusText.rfind(L"Frame 6\n", 0), 0u);
  EXPECT_EQ(host::DialogItemText(city, tctl::cityReport),
            L"Collider: 6 x 6 cells of 2.00 m from 1 object(s), 0.0 M triangles.");
}

TEST_F(TornadoButtons, BuildColliderReportsAndRestartsTheNextRun) {
  ASSERT_TRUE(obj->SimulateToFrame(Frame(2), node, false));
  obj->pblock2->SetValue(tp::colliderCell, 0, 5.0f);
  // This run uses the new cell size, so the collider is already built and uploaded when the button
  // is pressed. The flags below therefore show the button's own work.
  ASSERT_TRUE(obj->SimulateToFrame(Frame(2), node, false));
  solver.calls = {};
  const uint64_t counter = obj->changeCounter;
  ASSERT_TRUE(host::PressButton(city, kTnBuildColliderButton));
  // 10 / 5 + 1 = 3 cells each way.
  EXPECT_EQ(host::DialogItemText(city, tctl::cityReport),
            L"Collider: 3 x 3 cells of 5.00 m from 1 object(s), 0.0 M triangles.");
  EXPECT_EQ(obj->changeCounter, counter + 1);
  EXPECT_TRUE(obj->frameCacheInvalid);
  EXPECT_TRUE(obj->colliderBuilt);
  EXPECT_FALSE(obj->colliderUploaded);
  // Building alone doesn't simulate; the invalid cache leaves that to the next run.
  EXPECT_EQ(solver.calls.step, 0);
  // The next run uploads the new grid without building it again.
  ASSERT_TRUE(obj->SimulateToFrame(Frame(2), node, false));
  EXPECT_EQ(solver.calls.heightField, 1);
  EXPECT_EQ(solver.lastField.columns, 3);
}

TEST_F(TornadoButtons, OtherControlsAreNotHandledHere) {
  EXPECT_FALSE(RunSimulationButton(*obj, 2189, 0, node));
  // An unknown id is turned down before a simulation is even created.
  EXPECT_EQ(solver.calls.create, 0);
}

TEST_F(TornadoButtons, FindsTheNodeOfTheObject) {
  EXPECT_EQ(FindTornadoNode(obj), node);
  INode* parent = Ip()->CreateObjectNode(new host::PointHelper(), L"parent");
  // Once attached, the node is no longer directly under the root, so the search has to go down the
  // tree.
  parent->AttachChild(node);
  EXPECT_EQ(FindTornadoNode(obj), node);
  EXPECT_EQ(FindTornadoNodeUnder(parent, obj), node);
  // No node to start from and no object to look for both give null.
  EXPECT_EQ(FindTornadoNodeUnder(nullptr, obj), nullptr);
  EXPECT_EQ(FindTornadoNode(nullptr), nullptr);
}

}  // namespace
