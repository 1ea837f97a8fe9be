// The targets of BUILD DESTRUCTION: the frame range, the scene walk and its ground test, the
// filter, the reach on even track indices, the City road through its script, and the texts of
// the build's early ends.
#include "destruction/DestructionTargets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/Max.h"
#include "host/MaxScript.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"
#include "tests/destruction/SceneBoxes.h"
#include "tests/plugin/PluginFixture.h"

namespace {

using tn::test::CityObject;
using tn::test::NewBoxNode;

// The first frame is the later of the range's start and the start frame. The last is the range's
// end, or an earlier destructEnd when that is not negative, but then at least one frame after the
// first.
TEST(DestructFrameRange, FromTheStartToTheEndOrToDestructEnd) {
  const int tpf = 160;
  // In the last row destructEnd 20 lies before the first frame 100, so the result is 101, past the
  // range itself. In the row with -150 ticks, -150 / 160 cuts to 0 where rounding down would give
  // -1.
  struct Case {
    TimeValue start, end;
    int startFrame, destructEnd, first, last;
  } cases[] = {
      {0, 100 * tpf, 0, -1, 0, 100},    // the whole range
      {0, 100 * tpf, 0, 50, 0, 50},     // inside it
      {0, 100 * tpf, 0, 500, 0, 100},   // beyond it
      {0, 100 * tpf, 0, 0, 0, 1},       // at least one frame after the first
      {0, 100 * tpf, 20, -1, 20, 100},  // the simulation's start frame
      {10 * tpf, 100 * tpf, 0, -1, 10, 100},
      {-150, 100 * tpf, -5, -1, 0, 100},  // ticks truncate toward zero
      {0, 100 * tpf, 100, -1, 100, 100},  // a single frame
      {0, 100 * tpf, 100, 20, 100, 101},
  };
  for (const Case& c : cases) {
    const TnFrameRange r = DestructFrameRange(c.start, c.end, tpf, c.startFrame, c.destructEnd);
    EXPECT_EQ(r.first, c.first) << c.startFrame << " " << c.destructEnd;
    EXPECT_EQ(r.last, c.last) << c.startFrame << " " << c.destructEnd;
  }
}

TEST(BoxInReach, OnlyEvenTrackIndicesCount) {
  std::vector<tn::VortexParams> track(5);
  for (size_t k = 0; k < track.size(); ++k) {
    track[k].coreRadius = 10.0f;
    // Even indices stand at x = -100 and odd ones at 100, so a box near 100 is met by odd indices
    // alone until index 4 is moved there.
    track[k].x = (k % 2) ? 100.0f : -100.0f;
  }
  const Box3 nearOdd(Point3(98, -1, 0), Point3(102, 1, 5));
  EXPECT_FALSE(BoxInReach(nearOdd, track, 2.0f));
  track[4].x = 100.0f;
  EXPECT_TRUE(BoxInReach(nearOdd, track, 2.0f));
  // Half the horizontal diagonal widens the reach: 20 m of funnel plus 5 m of box.
  const Box3 wide(Point3(-100 + 20, -3, 0), Point3(-100 + 28, 3, 1));
  // The box is 8 by 6, so half its diagonal is 5, and its centre at x = -76 is 24 from the track:
  // within 20 + 5.
  EXPECT_TRUE(BoxInReach(wide, track, 2.0f));
  // Shifted by 2, the centre is 26 away and just out of reach.
  EXPECT_FALSE(BoxInReach(Box3(Point3(-100 + 22, -3, 0), Point3(-100 + 30, 3, 1)), track, 2.0f));
}

// The tornado has no keys and stays at the origin for frames 0 to 10. Core radius 10 times damage
// radius 2 gives a reach of 20, the distance that the boxes below are placed by and that the City
// script receives.
class Targets : public tn::test::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    Ip()->SetAnimRange(Interval(0, Frame(10)));
    obj = NewTornado(&tornado);
    obj->pblock2->SetValue(tp::destructEngine, 0, 0);
    obj->pblock2->SetValue(tp::coreRadius, 0, 10.0f);
    obj->pblock2->SetValue(tp::damageRadius, 0, 2.0f);
  }
  // Checks the build's result itself, with failure as the default, so that a test about an early
  // end only has to compare the returned report.
  std::wstring Build(bool expect = false) {
    std::wstring report;
    EXPECT_EQ(obj->BuildDestruction(0, tornado, report, true), expect);
    return report;
  }
  void AddTarget(INode* n) { obj->pblock2->Append(tp::targets, 1, &n); }
  int Scripts(const wchar_t* part) {
    int n = 0;
    for (const host::ScriptRecord& r : host::ScriptLog())
      if (r.text.find(part) != std::wstring::npos) ++n;
    return n;
  }
  TornadoObj* obj = nullptr;
  INode* tornado = nullptr;
};

// The walk appends to a list that already has yard in it; yard keeps its place and is not added
// twice. A child comes before its parent. Leaving out a node does not leave out what hangs below
// it: ignored is missing from the result, but its child is there.
TEST_F(Targets, SceneWalkTakesVisibleMeshesChildrenFirstAndSkipsGroundAndIgnored) {
  INode* ground = NewBoxNode(L"ground", Point3(-50, -50, -1), Point3(50, 50, 0));
  INode* yard = NewBoxNode(L"yard", Point3(-25, -25, -1), Point3(25, 25, 0));
  INode* parent = NewBoxNode(L"parent", Point3(0, 0, 0), Point3(2, 2, 2));
  INode* child = NewBoxNode(L"child", Point3(3, 0, 0), Point3(4, 1, 1));
  parent->AttachChild(child);
  INode* ignored = NewBoxNode(L"ignored", Point3(5, 0, 0), Point3(6, 1, 1));
  // The property's presence is what counts: even with the text "false" the node is skipped.
  ignored->SetUserPropString(MSTR(L"QuorvaneTornadoIgnore"), MSTR(L"false"));
  INode* ignoredsChild = NewBoxNode(L"ignored's child", Point3(7, 0, 0), Point3(8, 1, 1));
  ignored->AttachChild(ignoredsChild);
  INode* hidden = NewBoxNode(L"hidden", Point3(9, 0, 0), Point3(10, 1, 1));
  hidden->Hide(TRUE);
  std::vector<INode*> list{yard};
  CollectSceneMeshes(Ip()->GetRootNode(), 0, 1.0f, list);
  EXPECT_EQ(list, (std::vector<INode*>{yard, child, parent, ignoredsChild}));
  (void)ground;
}

// The list is filtered in place by three different marks: a user property for shatter nodes, and
// the kind of object for the city and the tornado. Only the plain box remains.
TEST_F(Targets, FilterDropsShatterNodesTheCityAndTornadoes) {
  INode* kept = NewBoxNode(L"kept", Point3(0, 0, 0), Point3(1, 1, 1));
  INode* shatter = NewBoxNode(L"shatter", Point3(0, 0, 0), Point3(1, 1, 1));
  shatter->SetUserPropBool(MSTR(L"QuorvaneShatter"), TRUE);
  INode* city = Ip()->CreateObjectNode(new CityObject, L"city");
  std::vector<INode*> list{shatter, kept, city, tornado};
  FilterTargets(list);
  EXPECT_EQ(list, std::vector<INode*>{kept});
}

// The ends are reached in the order the build tests them: no node, a single frame, no objects, and
// objects out of reach. Each step mends the cause of the one before, so the next message can show.
TEST_F(Targets, EarlyEndsSayWhy) {
  std::wstring report;
  EXPECT_FALSE(obj->BuildDestruction(0, nullptr, report, true));
  EXPECT_EQ(report, L"Select the tornado first.");
  Ip()->SetAnimRange(Interval(0, 0));
  EXPECT_EQ(Build(), L"The timeline is a single frame.");
  Ip()->SetAnimRange(Interval(0, Frame(10)));

  // Entries that were all deleted take the City road, not the scene walk.
  NewBoxNode(L"loose", Point3(0, 0, 0), Point3(10, 10, 10));
  // A null entry makes the list non-empty, which keeps the build from walking the scene. The box
  // "loose" stands in the tornado's path, so a walk would have found it and this message would not
  // appear.
  INode* none = nullptr;
  obj->pblock2->Append(tp::targets, 1, &none);
  EXPECT_EQ(Build().rfind(L"Nothing to break. Add objects to the list at the top of the panel "
                          L"(buildings, cars, trees - any mesh), or for QuorvaneCity press "
                          L"\"FLOOD THE CITY - step 1\" in City so each building is its own "
                          L"object.",
                          0),
            0u);
  // The nearest side is 500 away against a reach of 20 plus about 7 for half the diagonal. The
  // null entry is still in the list and does not get in the way.
  AddTarget(NewBoxNode(L"far", Point3(500, 0, 0), Point3(510, 10, 10)));
  EXPECT_EQ(Build(),
            L"The tornado's path does not reach any of the objects. Move its path over them, or "
            L"raise Reach.");
}

// The target list is empty, so the build walks the scene and finds both boxes, but only block is
// in reach: the report counts one.
TEST_F(Targets, ABuildReportsItsPiecesAndPairsItsPrompts) {
  NewBoxNode(L"block", Point3(-10, -10, 0), Point3(10, 10, 20));
  NewBoxNode(L"far", Point3(500, 0, 0), Point3(510, 10, 10));
  // Drops what the setup recorded, so the prompts counted below come from this build alone.
  Ip()->ClearRecords();
  const std::wstring report = Build(true);
  EXPECT_EQ(report.rfind(L"1 object(s) in the path, ", 0), 0u) << report;
  EXPECT_NE(report.find(L"frames 0-10"), std::wstring::npos);
  int depth = 0, pushes = 0;
  // The depth may not fall below zero at any point, which catches a pop without its push, and must
  // end at zero, which catches a prompt left open. The final check on pushes keeps an empty log
  // from passing.
  for (const host::PromptEvent& e : Ip()->PromptLog()) {
    if (e.kind == host::PromptEvent::Kind::Push) ++depth, ++pushes;
    if (e.kind == host::PromptEvent::Kind::Pop) --depth;
    EXPECT_GE(depth, 0);
  }
  EXPECT_EQ(depth, 0);
  EXPECT_GE(pushes, 1);
}

TEST_F(Targets, CityRoadDetachesNearThePathAndGivesThePartsBack) {
  INode* city = Ip()->CreateObjectNode(new CityObject, L"city");
  INode* part = NewBoxNode(L"house 1", Point3(-5, -5, 0), Point3(5, 5, 8));
  INode* car = NewBoxNode(L"car 1", Point3(8, 0, 0), Point3(12, 2, 1.5f));
  std::wstring detach;
  // Plays the city's side of the call: it marks the two boxes with a part kind, and by that mark
  // the build finds what was detached. It captures this test's locals by reference, so it must not
  // run after the test has ended.
  host::AddScriptHandler(L"cityDetachNearPath", [&](const std::wstring& text) {
    detach = text;
    part->SetUserPropString(MSTR(L"QuorvaneCityPartKind"), MSTR(L"facade"));
    car->SetUserPropString(MSTR(L"QuorvaneCityPartKind"), MSTR(L"car"));
    return host::ScriptReply{true, host::ScriptValue::Bool(true), L""};
  });
  int restored = 0;
  host::AddScriptHandler(L"cityRestoreDetached", [&](const std::wstring&) {
    ++restored;
    return host::ScriptReply{};
  });
  const std::wstring report = Build(true);
  // The path goes into the script as a list of points, all at the origin here because the tornado
  // stands still. The city is named by its handle, which stays unique where node names may repeat.
  const std::wstring head = L"try (QuorvaneCityTool.cityDetachNearPath (maxOps.getNodeByHandle " +
                            std::to_wstring(city->GetHandle()) + L") #([0,0,0],[0,0,0],";
  EXPECT_EQ(detach.rfind(head, 0), 0u) << detach;
  // 20.000000 is the core radius 10 times the damage radius 2. The catch turns a script error into
  // false, so the build gets an answer either way.
  EXPECT_NE(detach.find(L",[0,0,0]) 20.000000 #(#buildings, #cars, #trees, #poles, #props); "
                        L"true) catch (false)"),
            std::wstring::npos)
      << detach;
  // Frames 0..10: the even indices 0, 2, .., 10 give six points.
  EXPECT_EQ(std::count(detach.begin(), detach.end(), L'['), 6);
  EXPECT_EQ(report.rfind(L"2 object(s) in the path", 0), 0u) << report;
  // A build that broke them keeps them: CLEAR DESTRUCTION gives them back.
  EXPECT_EQ(restored, 0);
  EXPECT_EQ(report.find(L"stay detached"), std::wstring::npos);
  obj->ClearDestruction(detach);
  EXPECT_EQ(restored, 1);

  // A build that fails after the city detached its parts gives them back at once...
  for (INode* n : {part, car}) {
    // Takes the marks off and moves both parts far away. The next build's detach call marks them
    // again, but now they are out of reach, so the build fails after the city has already given
    // them up.
    n->SetUserPropString(MSTR(L"QuorvaneCityPartKind"), MSTR(L""));
    n->SetNodeTM(0, TransMatrix(Point3(900, 900, 0)));
  }
  EXPECT_EQ(Build().rfind(L"The tornado's path does not reach any of the objects.", 0), 0u);
  EXPECT_EQ(restored, 2);
  // ... and a city that cannot take them back leaves them detached, and the report says which.
  host::ClearScriptHandlers();
  // Only the detach handler is put back, so the call to restore the parts has nothing to answer
  // it. Both still stand at (900, 900), and the build fails as before.
  host::AddScriptHandler(L"cityDetachNearPath", [&](const std::wstring&) {
    part->SetUserPropString(MSTR(L"QuorvaneCityPartKind"), MSTR(L"facade"));
    car->SetUserPropString(MSTR(L"QuorvaneCityPartKind"), MSTR(L"car"));
    return host::ScriptReply{true, host::ScriptValue::Bool(true), L""};
  });
  EXPECT_NE(Build().find(L"These City parts stay detached: house 1, car 1."), std::wstring::npos);
}

}  // namespace
