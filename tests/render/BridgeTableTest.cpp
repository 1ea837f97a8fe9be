// The bridge's kept frame, its slots and the frames the builder makes, on the fake solver.
#include "render/BridgeTable.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/Units.h"
#include "plugin/DestructionLog.h"
#include "plugin/TornadoCommand.h"
#include "plugin/TornadoParamIds.h"
#include "render/BridgeFrame.h"
#include "tests/plugin/FakeSolver.h"
#include "tests/plugin/PluginFixture.h"
#include "tests/support/TempDir.h"
#include "wind/TornadoWindDesc.h"

namespace {

using tn::test::FakeSolver;

// Gives each test a fresh tornado on the fake solver, with the log sent to a file in a temporary
// folder and the settings kept small.
class Bridge : public tn::test::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    log_ = (dir_.Path() / "bridge.log").string();
    setenv("QTN_LOG", log_.c_str(), 1);
    tn::SetActiveSolver(&solver_);
    // The kept frame outlives a single test, so it is dropped before the new object exists and
    // again at teardown, before the simulation and the solver go.
    BridgeReleaseKept();
    object_ = NewTornado(&node_);
    solver_.particlesPerFetch = 600;
    Set(tp::particlesM, 0.1f);
    // 64 cells a side, which is where the 64 x 64 x 64 cells copied in the kept frame test come
    // from.
    Set(tp::volumeCells, 64);
    Set(tp::volumeRes, 48);
    Set(tp::stormCloud, 0);
    Set(tp::lightning, 0);
    // A small funnel and storm keep the funnel box and the cloud bake to a few thousand cells.
    Set(tp::cloudBase, 60.0f);
    Set(tp::coreRadius, 4.0f);
    Set(tp::stormRadius, 300.0f);
    Set(tp::stormDepth, 50.0f);
    Set(tp::stormPointsM, 0.01f);
  }
  void TearDown() override {
    BridgeReleaseKept();
    // Destroyed through the fixture's own solver while that is still active, then cleared so that
    // nothing later uses the dead pointer.
    if (object_->sim) solver_.DestroySim(object_->sim);
    object_->sim = nullptr;
    tn::SetActiveSolver(nullptr);
    unsetenv("QTN_LOG");
    PluginTest::TearDown();
  }
  // The literal's type picks the overload, so float parameters need the f suffix: 60.0f goes here
  // and 60 to the int version.
  void Set(ParamID id, float v) { object_->pblock2->SetValue(id, 0, v); }
  void Set(ParamID id, int v) { object_->pblock2->SetValue(id, 0, v); }
  // Reads the whole file again on each call, so it also returns lines written since the last one.
  std::string Log() {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  tn::test::TempDir dir_;
  std::string log_;
  FakeSolver solver_;
  TornadoObj* object_ = nullptr;
  INode* node_ = nullptr;
};

TEST_F(Bridge, TableHoldsVersionFourAndItsSlots) {
  const QTNBridge& b = TheBridgeTable();
  EXPECT_EQ(b.version, 4u);
  EXPECT_EQ(b.getFrame, &BridgeGetFrame);
  EXPECT_EQ(b.reserved, nullptr);
  EXPECT_EQ(b.isTornadoNode(node_), 1);
  EXPECT_EQ(b.isTornadoNode(nullptr), 0);
}

TEST_F(Bridge, KeptFrameIsBuiltOnceAndHandedOutAsSeparateCopies) {
  Set(tp::inkStyle, 1);
  QTNFrame a{}, b{};
  // The counter keeps running, so the test compares differences and not absolute values.
  const uint64_t builds = BridgeBuildCount();
  EXPECT_EQ(BridgeGetFrame(node_, 0, &a), 1);
  EXPECT_EQ(BridgeGetFrame(node_, 0, &b), 1);
  EXPECT_EQ(BridgeBuildCount(), builds + 1);
  ASSERT_NE(a.keep, nullptr);
  // Each copy has its own keep handle and must be freed separately, even though both share the
  // arrays.
  EXPECT_NE(a.keep, b.keep);
  ASSERT_EQ(a.layerCount, 1);
  // The arrays are shared and never change: the same cells behind both copies.
  EXPECT_EQ(a.layers[0].density, b.layers[0].density);
  // Taken before the rebuild, to compare with b's array once a has been freed.
  const std::vector<float> cells(a.layers[0].density, a.layers[0].density + 64 * 64 * 64);

  // A move along y builds again; the copies stay valid after the rebuild and each other's free.
  node_->SetNodeTM(0, TransMatrix(Point3(0.0f, 0.25f, 0.0f)));
  QTNFrame c{};
  EXPECT_EQ(BridgeGetFrame(node_, 0, &c), 1);
  // Node and time are as before, so a shift of 0.25 alone is enough to make the kept frame out of
  // date.
  EXPECT_EQ(BridgeBuildCount(), builds + 2);
  // Freeing a must not release the arrays that b still points to.
  BridgeFreeFrame(a.keep);
  EXPECT_EQ(std::memcmp(b.layers[0].density, cells.data(), cells.size() * sizeof(float)), 0);
  BridgeFreeFrame(b.keep);
  BridgeFreeFrame(c.keep);
  // Freeing null is allowed, so callers can free the keep of a refused frame without a test.
  BridgeFreeFrame(nullptr);

  // Slots 1 and 4 keep apart: each builds its own frame.
  std::vector<unsigned char> ex(sizeof(QTNFrame), 0);
  auto* e = reinterpret_cast<QTNFrame*>(ex.data());
  EXPECT_EQ(BridgeGetFrameEx(node_, 0, e, kQtnFrameExtended), 1);
  // The node has not moved since c was built, so the extra build comes from the other slot alone.
  EXPECT_EQ(BridgeBuildCount(), builds + 3);
  EXPECT_NE(e->extras[0].colour, nullptr);
  EXPECT_NE(e->extras[0].velocity, nullptr);
  EXPECT_FLOAT_EQ(e->extras[0].value0, 0.6f);
  BridgeFreeFrame(e->keep);
}

// The caller says how many bytes its structure has, and a slot may write no more than its own
// prefix. Callers built with a shorter structure depend on this.
TEST_F(Bridge, EachSlotWritesItsPrefixAndNothingBelowItsMinimum) {
  struct Case {
    int slot, size;
  };
  for (const Case c : {Case{1, 472}, Case{4, 600}, Case{5, 1424}, Case{6, 1440}}) {
    SCOPED_TRACE(c.slot);
    // Any byte past the prefix that loses the 0xAB pattern gives away a write beyond the agreed
    // size.
    std::vector<unsigned char> buf(1600, 0xAB);
    auto* f = reinterpret_cast<QTNFrame*>(buf.data());
    const QTNBridge& b = TheBridgeTable();
    int32_t r = 0;
    if (c.slot == 1) r = b.getFrame(node_, 0, f);
    if (c.slot == 4) r = b.getFrameEx(node_, 0, f, c.size);
    if (c.slot == 5) r = b.getRenderFrame(node_, 0, f, c.size);
    if (c.slot == 6) r = b.getRenderFrameParticles(node_, 0, f, c.size);
    EXPECT_EQ(r, 1);
    for (size_t i = size_t(c.size); i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xAB) << i;
    BridgeFreeFrame(f->keep);
    // Slot 1 takes no size argument, so it has no too-small case to try.
    if (c.slot == 1) continue;
    // One byte below the minimum must be refused with the whole buffer untouched, not filled in
    // part.
    std::vector<unsigned char> small(1600, 0xCD);
    auto* s = reinterpret_cast<QTNFrame*>(small.data());
    if (c.slot == 4) r = b.getFrameEx(node_, 0, s, c.size - 1);
    if (c.slot == 5) r = b.getRenderFrame(node_, 0, s, c.size - 1);
    if (c.slot == 6) r = b.getRenderFrameParticles(node_, 0, s, c.size - 1);
    EXPECT_EQ(r, 0);
    for (unsigned char v : small) ASSERT_EQ(v, 0xCD);
  }
  EXPECT_EQ(BridgeGetFrame(node_, 0, nullptr), 0);
}

TEST_F(Bridge, RefusedNodeLogsAndGivesNoCopy) {
  // The wind space warp is an object of another class.
  INode* wind = Ip()->CreateObjectNode(
      static_cast<Object*>(static_cast<Animatable*>(TheTornadoWindDesc().Create(FALSE))), L"wind");
  for (INode* n : {static_cast<INode*>(nullptr), wind}) {
    // Filled with a pattern first, so that the zeros checked below must have been written by the
    // call.
    std::vector<unsigned char> buf(sizeof(QTNFrame), 0xAB);
    auto* f = reinterpret_cast<QTNFrame*>(buf.data());
    EXPECT_EQ(BridgeGetFrame(n, 0, f), 0);
    // A refused node still gets a cleared 472-byte prefix, so the caller finds null pointers and
    // no layers instead of old memory.
    EXPECT_EQ(f->keep, nullptr);
    for (size_t i = 0; i < 472; ++i) ASSERT_EQ(buf[i], 0) << i;
    EXPECT_EQ(BridgeGetRenderFrame(n, 0, f, kQtnFrameRender), 0);
  }
  EXPECT_NE(Log().find("render frame: refused (object 0)"), std::string::npos);
}

TEST_F(Bridge, LayersFollowInkStyleStormAndLightning) {
  struct Case {
    int inkStyle;
    bool cloud, lightning;
    std::vector<uint64_t> types;
  };
  // Style 0 gives two layers and styles 1 and 2 give one; the storm cloud adds one at the end.
  // Lightning adds no layer, as the third row shows.
  const Case cases[] = {
      {0, false, false, {0xF1E0, 0x7A11}},
      {1, false, false, {0x501D}},
      {2, true, true, {0x501D, 0xC10D}},
      {0, true, false, {0xF1E0, 0x7A11, 0xC10D}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inkStyle);
    Set(tp::inkStyle, c.inkStyle);
    Set(tp::stormCloud, c.cloud ? 1 : 0);
    Set(tp::lightning, c.lightning ? 1 : 0);
    QTNFrame f{};
    EXPECT_EQ(BridgeGetRenderFrameParticles(node_, 0, &f, kQtnFrameParticles), 1);
    ASSERT_EQ(f.layerCount, int(c.types.size()));
    // A layer id is its type constant combined by exclusive or with the object's address, and for
    // the cloud also with the cloud cache key. Applying the same values again takes them out and
    // leaves the type.
    const uint64_t frameBits = uint64_t(reinterpret_cast<uintptr_t>(object_));
    for (int l = 0; l < f.layerCount; ++l) {
      const QTNLayer& layer = f.layers[l];
      uint64_t id = layer.id ^ frameBits;
      if (c.types[size_t(l)] == 0xC10D) id ^= object_->cloudCache.key;
      EXPECT_EQ(id, c.types[size_t(l)]);
      EXPECT_EQ(layer.kind, c.types[size_t(l)] == 0xC10D ? 1 : 0);
      ASSERT_NE(layer.density, nullptr);
      // Widened to 64 bits before multiplying, so that the cell count of a large grid cannot
      // overflow. The densities must stay within the clamp range of 0 to 4.
      for (int64_t i = 0; i < int64_t(layer.nx) * layer.ny * layer.nz; ++i) {
        ASSERT_GE(layer.density[i], 0.0f);
        ASSERT_LE(layer.density[i], 4.0f);
      }
      EXPECT_EQ(f.extras[l].flag, layer.kind);
    }
    // Style 0 sends no particles.
    EXPECT_EQ(f.particleCount > 0, c.inkStyle >= 1);
    EXPECT_EQ(f.procOn, 1);
    EXPECT_FLOAT_EQ(f.particleExtinction, 4.0f * f.extinction);
    EXPECT_EQ(f.vortexBytes, 140);
    EXPECT_EQ(f.lookBytes, 76);
    BridgeFreeFrame(f.keep);
  }
}

TEST_F(Bridge, FirstCellIndicesAreTheRoundedCorners) {
  Set(tp::inkStyle, 0);
  QTNFrame f{};
  ASSERT_EQ(BridgeGetFrame(node_, 0, &f), 1);
  ASSERT_EQ(f.layerCount, 2);
  // The dust corner of the fake splat lies off the lattice: (-9.3, 4.1, -0.7) / 2.
  EXPECT_EQ(f.layers[1].ix, -5);
  // -4.65 rounds to -5, 2.05 to 2 and -0.35 to 0. Cutting off the fraction would give -4 for x,
  // and rounding down would give -1 for z, so the three values together pin down rounding to
  // nearest.
  EXPECT_EQ(f.layers[1].iy, 2);
  EXPECT_EQ(f.layers[1].iz, 0);
  EXPECT_FLOAT_EQ(f.layers[1].voxel, 2.0f);
  // The funnel box corner is on its lattice: its index times the cell is below the base.
  EXPECT_LE(float(f.layers[0].iz) * f.layers[0].voxel, 0.0f);
  BridgeFreeFrame(f.keep);
}

TEST_F(Bridge, RenderParticlesThinnedByKeyWithDebrisOneInThree) {
  Set(tp::inkStyle, 1);
  Set(tp::particlesM, 0.5f);
  // Against a setting of 0.5 million, this count leads to a stride of 2.
  solver_.particlesPerFetch = 400001;
  QTNFrame f{};
  ASSERT_EQ(BridgeGetRenderFrameParticles(node_, 0, &f, kQtnFrameParticles), 1);
  int expected[3] = {0, 0, 0};
  // The fake's keys are 1000 steps + i; find the step count from the first record's y.
  ASSERT_GT(f.particleCount, 0);
  const int steps = int(f.particles[0].position[1]);
  for (int i = 0; i < 400001; ++i) {
    const FakeSolver::Particle p = FakeSolver::FakeParticle(i, steps);
    // The key decides, not the position in the array, so the same particles survive from frame to
    // frame. Keys are 1000 steps + i and 1000 is even, so the even i stay.
    if (p.key % 2 != 0) continue;
    // Debris is thinned once more, on the halved key: key 6 stays (6 / 2 = 3), while 2 and 4 go.
    if (p.kind == 1 && (p.key / 2) % 3 != 0) continue;
    ++expected[p.kind];
  }
  // The counts must match exactly for each kind, since the thinning involves no chance.
  int got[3] = {0, 0, 0};
  for (int i = 0; i < f.particleCount; ++i) ++got[int(f.particles[i].kind)];
  for (int k = 0; k < 3; ++k) EXPECT_EQ(got[k], expected[k]) << k;
  // Stride 2: dust 0.75 sqrt 2, condensation 3 sqrt 2.
  for (int i = 0; i < f.particleCount; ++i) {
    if (f.particles[i].kind == 0.0f) {
      EXPECT_FLOAT_EQ(f.particles[i].size, 0.75f * std::sqrt(2.f));
    }
    if (f.particles[i].kind == 2.0f) {
      EXPECT_FLOAT_EQ(f.particles[i].size, 3.f * std::sqrt(2.f));
    }
  }
  BridgeFreeFrame(f.keep);
}

TEST_F(Bridge, FunnelFromFireKeepsOnlyCloudLayersAndStillAnswers) {
  Set(tp::inkStyle, 1);
  Set(tp::funnelFromFire, 1);
  QTNFrame f{};
  // No layers is still a valid answer here, so the call returns 1.
  EXPECT_EQ(BridgeGetRenderFrame(node_, 0, &f, kQtnFrameRender), 1);
  EXPECT_EQ(f.layerCount, 0);
  EXPECT_EQ(f.procOn, 0);
  // Freed before f is filled again, as the next call overwrites the keep handle.
  BridgeFreeFrame(f.keep);
  Set(tp::stormCloud, 1);
  EXPECT_EQ(BridgeGetRenderFrame(node_, 0, &f, kQtnFrameRender), 1);
  ASSERT_EQ(f.layerCount, 1);
  EXPECT_EQ(f.layers[0].kind, 1);
  EXPECT_EQ(f.extras[0].flag, 1);
  EXPECT_FLOAT_EQ(f.extras[0].value0, 0.4f);
  EXPECT_FLOAT_EQ(f.extras[0].value1, 40.0f);
  BridgeFreeFrame(f.keep);
}

TEST_F(Bridge, NoSimulationLogsAndStillFillsTheRenderValues) {
  // A busy object gives no simulation. The plain slot then answers 0, while the render slot
  // answers 1 and still fills in the parameters and the box.
  object_->busy = true;
  QTNFrame f{};
  EXPECT_EQ(BridgeGetFrame(node_, 0, &f), 0);
  EXPECT_EQ(f.layerCount, 0);
  // A frame is freed after a 0 as well, whether or not it holds anything.
  BridgeFreeFrame(f.keep);
  EXPECT_EQ(BridgeGetRenderFrame(node_, 0, &f, kQtnFrameRender), 1);
  EXPECT_EQ(f.layerCount, 0);
  EXPECT_EQ(f.vortexBytes, 140);
  EXPECT_GT(f.boxMax[2], f.boxMin[2]);
  BridgeFreeFrame(f.keep);
  // Cleared before the teardown, so the object is not left busy when the scene goes.
  object_->busy = false;
  EXPECT_NE(Log().find("render frame 0: no simulation (busy 1"), std::string::npos);
}

TEST_F(Bridge, Bridge4VerbCountsTheRenderParticlesByKind) {
  Set(tp::inkStyle, 1);
  solver_.particlesPerFetch = 30;
  // 30 fake particles of kinds 0, 1, 2 in turn, stride 1: every dust and cloud one, debris
  // whose key is a multiple of 3.
  QTNFrame f{};
  ASSERT_EQ(BridgeGetRenderFrameParticles(node_, 0, &f, kQtnFrameParticles), 1);
  // The debris count is taken from the frame because it depends on the step count. Debris has i =
  // 1, 4, 7 and so on, and 1000 leaves 1 when divided by 3, so every debris key leaves the same
  // remainder as steps + 1: all ten stay or none.
  int kinds[3] = {0, 0, 0};
  for (int i = 0; i < f.particleCount; ++i) ++kinds[int(f.particles[i].kind)];
  const std::wstring expected = L"bridge4: ret 1, " + std::to_wstring(f.particleCount) +
                                L" particles (dust " + std::to_wstring(kinds[0]) + L", debris " +
                                std::to_wstring(kinds[1]) + L", cloud " +
                                std::to_wstring(kinds[2]) + L"), procOn 1, layers 1, bolts 0";
  BridgeFreeFrame(f.keep);
  EXPECT_EQ(kinds[0], 10);
  EXPECT_EQ(kinds[2], 10);
  EXPECT_EQ(TornadoCommand(node_, L"bridge4", L""), expected);
  // The same verb must see the changed setting at once and not answer from the frame kept before.
  Set(tp::funnelFromFire, 1);
  EXPECT_NE(TornadoCommand(node_, L"bridge4", L"").find(L"procOn 0, layers 0"), std::string::npos);
}

}  // namespace
