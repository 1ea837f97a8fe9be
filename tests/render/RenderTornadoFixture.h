#pragma once
// A tornado for the render side's tests: a fake solver whose fetch answers a hand-made particle
// list (or the counting fake's own particles), the storm cloud, lightning and rain off, and a
// small capacity.
#include <algorithm>
#include <vector>

#include "host/Max.h"
#include "host/ViewportHooks.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"
#include "tests/plugin/FakeSolver.h"
#include "tests/plugin/PluginFixture.h"

namespace tn::test {

class ListSolver : public FakeSolver {
 public:
  bool useList = false;
  std::vector<Particle> list;
  int capacityOverride = 0;  // what GetStats claims (0: the context's own)

  void GetStats(TnSimStats* out, const TnSimContext* context) override {
    FakeSolver::GetStats(out, context);
    if (capacityOverride) out->capacity = capacityOverride;
  }
  bool FetchParticles(TnSimContext* context, float* positions, float* velocities, uint8_t* kinds,
                      float* ages, uint32_t* colours, uint64_t* outKeys, int* count,
                      std::string* error) override {
    if (!useList)
      return FakeSolver::FetchParticles(context, positions, velocities, kinds, ages, colours,
                                        outKeys, count, error);
    *count = 0;
    if (++calls.fetch == failFetchAt) {
      *error = "fetch: out of memory";
      return false;
    }
    const size_t n = std::min(list.size(), static_cast<size_t>(Of(context)->capacity));
    for (size_t i = 0; i < n; ++i) {
      const Particle& p = list[i];
      for (int a = 0; a < 3; ++a) {
        if (positions) positions[3 * i + a] = p.position[a];
        if (velocities) velocities[3 * i + a] = p.velocity[a];
      }
      if (kinds) kinds[i] = p.kind;
      if (ages) ages[i] = p.age;
      if (colours) colours[i] = p.colour;
      if (outKeys) outKeys[i] = p.key;
    }
    *count = static_cast<int>(n);
    return true;
  }
  /// Appends a particle of kind at (x, y, z) m with serial key.
  void Add(float x, float y, float z, uint8_t kind, uint64_t key, uint32_t colour = 0x4080C0u) {
    useList = true;
    Particle p{};
    p.position[0] = x;
    p.position[1] = y;
    p.position[2] = z;
    p.kind = kind;
    p.key = key;
    p.colour = colour;
    list.push_back(p);
  }
};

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
