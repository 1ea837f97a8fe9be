#pragma once
// A tornado for the render side's tests: the list solver, the storm cloud, lightning and rain
// off, and a small capacity.
#include "host/Max.h"
#include "host/ViewportHooks.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"
#include "tests/render/ListSolver.h"
#include "tests/plugin/PluginFixture.h"

namespace tn::test {

class RenderTornadoTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    host::ResetGraphicsHooks();
    SetActiveSolver(&solver);
    obj = NewTornado(&node);
    obj->pblock2->SetValue(tp::stormCloud, 0, 0);
    obj->pblock2->SetValue(tp::lightning, 0, 0);
    obj->pblock2->SetValue(tp::rain, 0, 0);
    obj->pblock2->SetValue(tp::particlesM, 0, 0.1f);
  }
  void TearDown() override {
    if (obj && obj->sim) solver.DestroySim(obj->sim);
    if (obj) obj->sim = nullptr;
    PluginTest::TearDown();
    SetActiveSolver(nullptr);
    EXPECT_EQ(solver.liveContexts, 0);
    host::ResetGraphicsHooks();
  }
  /// The viewport's update of the tornado's node at frame f.
  void Display(int f) {
    const MaxSDK::Graphics::UpdateDisplayContext dc(Frame(f));
    MaxSDK::Graphics::UpdateNodeContext nc(node);
    host::RenderItemContainer items;
    obj->PrepareDisplay(dc);
    obj->UpdatePerNodeItems(dc, nc, items);
  }

  ListSolver solver;
  TornadoObj* obj = nullptr;
  INode* node = nullptr;
};

}  // namespace tn::test
