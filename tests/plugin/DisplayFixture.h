#pragma once
// A tornado for the viewport display's tests: the counting solver stands in for the GPU, the
// storm cloud is off (its build takes seconds) and the rain is light. Helpers run the host's
// viewport update for the tornado's node.
#include <vector>

#include "host/Max.h"
#include "host/ViewportHooks.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"
#include "sim/display/PointItem.h"
#include "sim/storm/Lightning.h"
#include "tests/plugin/FakeSolver.h"
#include "tests/plugin/PluginFixture.h"

namespace tn::test {

class DisplayTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    host::ResetGraphicsHooks();
    SetActiveSolver(&solver);
    obj = NewTornado(&node);
    obj->pblock2->SetValue(tp::stormCloud, 0, 0);
    obj->pblock2->SetValue(tp::rainDropsK, 0, 2.0f);
  }
  void TearDown() override {
    // The fake's context goes back to the fake, not to the kernel solver.
    if (obj && obj->sim) solver.DestroySim(obj->sim);
    if (obj) obj->sim = nullptr;
    PluginTest::TearDown();
    SetActiveSolver(nullptr);
    EXPECT_EQ(solver.liveContexts, 0);
    host::ResetGraphicsHooks();
  }

  /// The object's items for its node at frame f, as the viewport fills them.
  host::RenderItemContainer Update(int f, INode* shownBy = nullptr) {
    const MaxSDK::Graphics::UpdateDisplayContext dc(Frame(f));
    MaxSDK::Graphics::UpdateNodeContext nc(shownBy ? shownBy : node);
    host::RenderItemContainer items;
    obj->PrepareDisplay(dc);
    obj->UpdatePerNodeItems(dc, nc, items);
    return items;
  }
  /// The first frame from `from` on at which the default storm shows a segment bright enough
  /// for a ribbon (-1: none within 900 frames), and how many such segments it has.
  int LitFrame(int from, int* ribbons = nullptr) {
    for (int f = from; f < from + 900; ++f) {
      tn::VortexParams v;
      TnParticleSettings p;
      TnGridSettings g;
      TnViewSettings w;
      obj->ReadSimSettings(Frame(f), node, v, p, g, w);
      TnStormSettings storm;
      obj->ReadStormSettings(Frame(f), storm);
      std::vector<TnBoltSegment> segs;
      std::vector<TnFlashLight> lights;
      StormBoltsAt(v, storm, v.z, segs, lights);
      int n = 0;
      for (const TnBoltSegment& s : segs) n += s.brightness > 0.02f ? 1 : 0;
      if (n > 0) {
        if (ribbons) *ribbons = n;
        return f;
      }
    }
    return -1;
  }
  static std::vector<PointItem*> Items(const host::RenderItemContainer& c) {
    std::vector<PointItem*> out;
    for (size_t i = 0; i < c.GetNumberOfRenderItems(); ++i)
      out.push_back(dynamic_cast<PointItem*>(c.GetRenderItem(i).CustomImplementation()));
    return out;
  }

  FakeSolver solver;
  TornadoObj* obj = nullptr;
  INode* node = nullptr;
};

}  // namespace tn::test
