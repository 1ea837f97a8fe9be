/*
 * Tests the wetness map through its class descriptor, its parameter block and its shading calls. A
 * test creates a map with NewMap, sets parameters on pblock, then evaluates a WorldShadeContext
 * that carries a time, a point and perhaps a node. Box builds nodes of known height, because the
 * wet front is measured down from each object's top. Those tops are cached for one time only,
 * which the last two tests exercise from one thread and then from several. Each test deletes its
 * own map at the end.
 */
#include "wetmap/TornadoWetMap.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/RemapDir.h"
#include "tests/plugin/PluginFixture.h"
#include "wetmap/TornadoWetDesc.h"

namespace {

using tn::test::PluginTest;

class TornadoWet : public PluginTest {
 protected:
  // Create hands back an untyped pointer. The cast goes through Animatable first, so that the
  // downcast can adjust the address if that base does not sit at the start of the map.
  static TornadoWetMap* NewMap() {
    return static_cast<TornadoWetMap*>(static_cast<Animatable*>(TheTornadoWetDesc().Create()));
  }
  // A node holding a box from lo to hi, placed at pos.
  static INode* Box(const Point3& lo, const Point3& hi, const Point3& pos, const wchar_t* name) {
    TriObject* tri = CreateNewTriObject();
    Mesh& m = tri->GetMesh();
    m.setNumVerts(8);
    const Box3 box(lo, hi);
    // The eight corners alone give the mesh the extent of the box. The single face does not need
    // to close it, as the tests use the node's height and not its surface.
    for (int i = 0; i < 8; ++i) m.setVert(i, box[i]);
    m.setNumFaces(1);
    m.faces[0].setVerts(0, 1, 2);
    INode* node = Ip()->CreateObjectNode(tri, name);
    node->SetNodeTM(0, TransMatrix(pos));
    return node;
  }
  // Time is counted in ticks, 4800 to the second: 0.5 s is 2400 ticks, and one frame at 30 fps is
  // 160.
  static TimeValue Seconds(double s) { return static_cast<TimeValue>(s * 4800.0); }
};

TEST_F(TornadoWet, ClassAndBlock) {
  TornadoWetMap* map = NewMap();
  MSTR name;
  map->GetClassName(name);
  EXPECT_EQ(name, L"QuorvaneTornado Wet");
  EXPECT_EQ(map->SuperClassID(), TEXMAP_CLASS_ID);
  EXPECT_EQ(map->ClassID(), Class_ID(0x5e2c1c02, 0x2b8e41d8));
  EXPECT_EQ(map->LocalRequirements(0), 64u);
  ASSERT_NE(map->pblock, nullptr);
  EXPECT_EQ(map->GetReference(0), map->pblock);
  EXPECT_EQ(map->SubAnim(0), map->pblock);
  EXPECT_EQ(map->SubAnimName(0), MSTR(L"Parameters"));
  EXPECT_EQ(map->GetParamBlockByID(0), map->pblock);
  EXPECT_EQ(map->GetParamBlockByID(1), nullptr);
  EXPECT_TRUE(map->ivalid.Empty());
  const tn::TnWetSettings s = map->ReadSettings(0);
  EXPECT_EQ(s.mode, 2);
  EXPECT_EQ(s.frontSpeed, 1.5f);
  EXPECT_EQ(s.topHeight, 60.0f);
  EXPECT_EQ(s.frontSoftness, 0.8f);
  TornadoWetDesc& d = TheTornadoWetDesc();
  EXPECT_STREQ(d.InternalName(), L"QuorvaneTornadoWet");
  EXPECT_STREQ(d.ClassName(), L"QuorvaneTornado Wet");
  EXPECT_STREQ(d.Category(), TEXMAP_CAT_3D);
  EXPECT_EQ(d.SuperClassID(), TEXMAP_CLASS_ID);
  EXPECT_EQ(d.HInstance(), TheTornadoObjClassDesc().HInstance());

  // Update must narrow the caller's interval from forever to the one tick asked for, so a result
  // is not reused at another time.
  Interval valid = FOREVER;
  map->Update(960, valid);
  EXPECT_EQ(valid, Interval(960, 960));
  EXPECT_EQ(map->Validity(480), Interval(480, 480));
  map->pblock->SetValue(wetp::amount, 0, 0.3f);
  EXPECT_TRUE(map->ivalid.Empty()) << "a change of the block empties the validity";
  // Brings amount back from the 0.3 set above to its default of 1.
  map->Reset();
  EXPECT_EQ(map->ReadSettings(0).amount, 1.0f);

  // The material editor's dialog is the block's automatic one.
  ParamDlg* dlg = map->CreateParamDlg(nullptr, nullptr);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->GetThing(), map);
  EXPECT_EQ(dlg->ClassID(), map->ClassID());
  dlg->DeleteThis();

  DefaultRemapDir remap;
  map->pblock->SetValue(wetp::frontSpeed, 0, 4.0f);
  // The clone needs a block of its own, or editing one map would change the other. The value 4
  // differs from the default 1.5, so a fresh block that was never copied into would be noticed.
  auto* copy = dynamic_cast<TornadoWetMap*>(map->Clone(remap));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->pblock, map->pblock);
  EXPECT_EQ(copy->ReadSettings(0).frontSpeed, 4.0f);
  copy->DeleteMe();
  map->DeleteMe();
}

TEST_F(TornadoWet, BlackBeforeTheRainAndWetAllOver) {
  TornadoWetMap* map = NewMap();
  map->pblock->SetValue(wetp::mode, 0, 0);
  map->pblock->SetValue(wetp::rainStartFrame, 0, 30.0f);  // 1 s at 30 fps
  WorldShadeContext sc(Seconds(0.5), nullptr, Point3(1, 2, 3), Point3(0, 0, 1));
  EXPECT_EQ(map->EvalMono(sc), 0.0f);
  sc.time = Seconds(1.0);
  EXPECT_EQ(map->EvalMono(sc), 0.0f) << "black at the rain's first instant";
  // The wetness ramps up rather than switching on: 0.25 s after the start it is one half, and at
  // 0.5 s it is full.
  sc.time = Seconds(1.25);
  EXPECT_NEAR(map->EvalMono(sc), 0.5f, 1e-3f);
  sc.time = Seconds(1.5);
  EXPECT_EQ(map->EvalMono(sc), 1.0f);
  EXPECT_EQ(map->EvalColor(sc), AColor(1, 1, 1, 1));
  // An amount of 0 turns the colour black but leaves alpha at 1.
  map->pblock->SetValue(wetp::amount, 0, 0.0f);
  EXPECT_EQ(map->EvalColor(sc), AColor(0, 0, 0, 1));
  map->DeleteMe();
}

TEST_F(TornadoWet, TheFrontRunsDownFromEachObjectsTop) {
  // With the system unit set to centimetres, scene lengths have to be converted: a top at 2500
  // units is expected as 25 m.
  SetSystemUnitInfo(UNITS_CENTIMETERS, 1.0f);
  TornadoWetMap* map = NewMap();
  map->pblock->SetValue(wetp::mode, 0, 1);
  // A 20 m tower (2000 cm) standing at z = 500 cm: its top is 25 m.
  INode* tower = Box(Point3(-100, -100, 0), Point3(100, 100, 2000), Point3(0, 0, 500), L"tower");
  // The fallback of -1 could not be mistaken for a real top, so a failed lookup would show here.
  EXPECT_NEAR(map->WetTopHeight(tower, 0, -1.0f), 25.0f, 1e-4f);
  // Without a node the top is topHeight (60 m).
  EXPECT_EQ(map->WetTopHeight(nullptr, 0, 60.0f), 60.0f);
  // After 4 s the front is near 6 m below the top (1.5 m/s): wet at 1 m below, dry at 15.
  const TimeValue t = Seconds(4.0);
  // Points are given in centimetres too: z = 2400 is 24 m, 1 m under the top, and z = 1000 is 10
  // m, 15 m under it.
  WorldShadeContext high(t, tower, Point3(50, 0, 2400), Point3(1, 0, 0));
  WorldShadeContext low(t, tower, Point3(50, 0, 1000), Point3(1, 0, 0));
  EXPECT_EQ(map->EvalMono(high), 1.0f);
  EXPECT_EQ(map->EvalMono(low), 0.0f);
  // The same point with no node measures from 60 m: dry only far below.
  WorldShadeContext free(t, nullptr, Point3(50, 0, 2400), Point3(1, 0, 0));
  // At 24 m the point lies 36 m under the 60 m top, far beyond the 6 m or so the front has run, so
  // the height that was wet on the tower is dry here.
  EXPECT_EQ(map->EvalMono(free), 0.0f);
  map->DeleteMe();
}

TEST_F(TornadoWet, TheTopCacheHoldsOneTime) {
  TornadoWetMap* map = NewMap();
  INode* a = Box(Point3(0, 0, 0), Point3(1, 1, 10), Point3(), L"a");
  INode* b = Box(Point3(0, 0, 0), Point3(1, 1, 4), Point3(), L"b");
  EXPECT_EQ(map->WetTopHeight(a, 0, 0), 10.0f);
  EXPECT_EQ(map->CachedTops(), 1u);
  EXPECT_EQ(map->WetTopHeight(b, 0, 0), 4.0f);
  EXPECT_EQ(map->CachedTops(), 2u) << "a second node at the same time adds an entry";
  // Moving a within the same time is not seen: the cache answers.
  a->SetNodeTM(0, TransMatrix(Point3(0, 0, 5)));
  EXPECT_EQ(map->WetTopHeight(a, 0, 0), 10.0f);
  // A new time forces the top to be worked out again, which now includes the move: 10 + 5. The
  // entry for b is dropped as well, so only the one for a is left to count.
  EXPECT_EQ(map->WetTopHeight(a, 160, 0), 15.0f);
  EXPECT_EQ(map->CachedTops(), 1u) << "another time empties the cache";
  // A node without an object takes the fallback.
  INode* empty = Ip()->CreateObjectNode(nullptr, L"empty");
  EXPECT_EQ(map->WetTopHeight(empty, 160, 33.0f), 33.0f);
  map->DeleteMe();
}

TEST_F(TornadoWet, ShadingFromSeveralThreadsAgrees) {
  TornadoWetMap* map = NewMap();
  std::vector<INode*> nodes;
  // The tops run from 10 to 13, so a thread that picked up another node's entry would measure from
  // a different height.
  for (int i = 0; i < 4; ++i)
    nodes.push_back(Box(Point3(0, 0, 0), Point3(1, 1, 10.0f + i), Point3(), L"n"));
  const TimeValue t = Seconds(3.0);
  // These single-threaded results are the reference, taken before the cache is disturbed.
  std::vector<float> want;
  for (int i = 0; i < 64; ++i) {
    WorldShadeContext sc(t, nodes[i % 4], Point3(0.3f * i, 0.1f * i, 9.0f - 0.1f * i),
                         Point3(1, 0, 0));
    want.push_back(map->EvalMono(sc));
  }
  map->WetTopHeight(nullptr, t + 1, 0);   // leaves the cache alone (no node)
  map->WetTopHeight(nodes[0], t + 1, 0);  // empties it for the threads to refill
  // The cache now holds a top for t + 1, so the first lookups at t have to empty and refill it
  // while the other threads are shading. The 20 rounds then also cover reading it once it is
  // filled.
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int k = 0; k < 4; ++k)
    threads.emplace_back([&, k] {
      for (int rep = 0; rep < 20; ++rep)
        for (int i = 0; i < 64; ++i) {
          WorldShadeContext sc(t, nodes[i % 4], Point3(0.3f * i, 0.1f * i, 9.0f - 0.1f * i),
                               Point3(1, 0, 0));
          // Each thread counts in its own element, and the main thread reads the counts only after
          // joining them all.
          if (map->EvalMono(sc) != want[static_cast<size_t>(i)]) ++mismatches[k];
        }
    });
  for (std::thread& th : threads) th.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
  map->DeleteMe();
}

}  // namespace
