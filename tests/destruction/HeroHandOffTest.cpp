// The hand-off of hero buildings to the shatter plug-in: the probe and the saved scene it needs,
// the script assembled from its head, one piece per candidate and its tail, the wind path
// escaped as a literal, and the nodes the plug-in took leaving the build.
#include "destruction/HeroHandOff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/Max.h"
#include "host/MaxScript.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"
#include "tests/destruction/SceneBoxes.h"
#include "tests/plugin/PluginFixture.h"
#include "tests/support/TempDir.h"

namespace {

using tn::test::NewBoxNode;

// Each test places boxes in the fixture's scene, sets up how the host answers scripts and then
// calls HandHeroesToShatter once or more. The outcome is read from three places: the returned
// note, the nodes left in the reach list and the host's script log. Script handlers and the saved
// scene have to be in place before the call, because both steer which path it takes. Head, Piece
// and Tail rebuild the expected script from the fixture's tornado and frame range, so the logged
// text can be compared character for character.
const wchar_t kProbe[] = L"(try (shatterOps.setupForTornado != undefined) catch (false))";
const wchar_t kInstall[] =
    L"\nFor the finest, cinematic break of the hero buildings near the camera, install Quorvane "
    L"Shatter 1.2: Tornado then hands them to it.";

class HeroHandOff : public tn::test::PluginTest {
 protected:
  // The range starts at 2 while the animation starts at 0, so an expected Tail(2, 30) shows that
  // the script uses the range passed in and not the scene's own.
  void SetUp() override {
    PluginTest::SetUp();
    Ip()->SetAnimRange(Interval(0, Frame(30)));
    obj = NewTornado(&tornado);
    obj->pblock2->SetValue(tp::heroWithShatter, 0, 1);
    range.first = 2;
    range.last = 30;
  }
  // The handler matches the whole probe text, not a part of it. If the probe's wording changes,
  // this handler no longer answers it and the tests get the install note.
  void AnswerProbe(bool yes) {
    host::AddScriptHandler([](const std::wstring& t) { return t == kProbe; },
                           [yes](const std::wstring&) {
                             host::ScriptReply r;
                             r.result = host::ScriptValue::Bool(yes);
                             return r;
                           });
  }
  // Null means that no logged script contained the export command. The pointer refers to an entry
  // of the host's log, so read it before running further scripts.
  const host::ScriptRecord* HandOffScript() const {
    for (const host::ScriptRecord& r : host::ScriptLog())
      if (r.text.find(L"\"exportwind\"") != std::wstring::npos) return &r;
    return nullptr;
  }
  // The path is inserted as it stands, so callers pass it already quoted and escaped.
  std::wstring Head(const std::wstring& path) const {
    return L"(local tor = maxOps.getNodeByHandle " + std::to_wstring(tornado->GetHandle()) +
           L"; tornadoCommand tor \"exportwind\" " + path + L"; local ns = #(); ";
  }
  // A node joins ns only when its setup returns true; an exception counts as false and the script
  // goes on to the next node.
  static std::wstring Piece(INode* n, const std::wstring& path, const wchar_t* kind) {
    return L"(local n = maxOps.getNodeByHandle " + std::to_wstring(n->GetHandle()) +
           L"; if (try (shatterOps.setupForTornado n windFile:" + path + L" kind:" + kind +
           L") catch (false)) do append ns n); ";
  }
  // The last expression is ns.count, so the script answers the number of nodes set up, even when
  // simulateMany throws.
  static std::wstring Tail(int first, int last) {
    return L"if ns.count > 0 do (try (shatterOps.simulateMany ns start:" + std::to_wstring(first) +
           L" end:" + std::to_wstring(last) + L") catch ()); ns.count)";
  }
  TornadoObj* obj = nullptr;
  INode* tornado = nullptr;
  TnFrameRange range;
  tn::test::TempDir dir;
};

TEST_F(HeroHandOff, WithoutThePlugInOrASavedSceneItOnlyAddsANote) {
  INode* tower = NewBoxNode(L"tower", Point3(0, 0, 0), Point3(10, 10, 30));
  std::vector<INode*> reach = {tower};
  EXPECT_EQ(HandHeroesToShatter(0, tornado, range, reach), kInstall);  // no probe answer
  AnswerProbe(false);
  EXPECT_EQ(HandHeroesToShatter(0, tornado, range, reach), kInstall);
  // The handler that answers false has to go before one that answers true is added, since both
  // match the same text.
  host::ClearScriptHandlers();
  AnswerProbe(true);
  EXPECT_EQ(HandHeroesToShatter(0, tornado, range, reach),
            L"\nHero buildings with Shatter: save the scene first (the wind file goes beside it).");
  EXPECT_EQ(reach.size(), 1u);
  EXPECT_EQ(HandOffScript(), nullptr);
}

TEST_F(HeroHandOff, NearestHeroesGoAndThoseTakenLeaveTheBuild) {
  // The view looks from x = -100: near is nearer; low is a 3 m block with no kind.
  Matrix3 eye;
  // The view takes a world-to-view transform, hence the inverse of the eye's placement. Measured
  // to the box centres along x, glass is 61 m away, near 85 m and far 205 m.
  eye.SetTrans(Point3(-100, 0, 10));
  Ip()->GetActiveViewExp().SetAffineTM(Inverse(eye));
  INode* farTower = NewBoxNode(L"far", Point3(100, 0, 0), Point3(110, 10, 30));
  INode* low = NewBoxNode(L"low", Point3(-60, 0, 0), Point3(-50, 10, 3));
  INode* glass = NewBoxNode(L"glass", Point3(-40, 0, 0), Point3(-38, 1, 2));
  // The tag is what makes this 2 m box a candidate, while the untagged 3 m box is none. It also
  // selects #glass in the script.
  glass->SetUserPropString(L"QuorvaneCityPartKind", L"glass");
  INode* nearTower = NewBoxNode(L"near", Point3(-20, 0, 0), Point3(-10, 10, 30));
  // The quote and the backslash in the scene name exercise the escaping of the wind path.
  ASSERT_TRUE(Ip()->SaveToFile(dir.Wide("a \"b\\ c.qscene").c_str()));
  AnswerProbe(true);
  // The plug-in takes the first two it is handed and answers their count.
  host::AddScriptHandler(L"\"exportwind\"", [&](const std::wstring&) {
    glass->SetUserPropBool(L"QuorvaneShatter", TRUE);
    nearTower->SetUserPropBool(L"QuorvaneShatter", TRUE);
    host::ScriptReply r;
    r.result = host::ScriptValue::Int(2);
    return r;
  });
  std::vector<INode*> reach = {farTower, low, glass, nearTower};
  obj->pblock2->SetValue(tp::heroWithShatter, 0, 1);  // five at most: all three candidates
  const std::wstring note = HandHeroesToShatter(0, tornado, range, reach);
  EXPECT_EQ(note,
            L"\nQuorvane Shatter breaks 2 hero part(s) near the camera (fine pieces, its "
            L"own cache).");
  // The two nodes left keep their earlier order.
  EXPECT_EQ(reach, (std::vector<INode*>{farTower, low}));

  // The wind file goes into a folder named after the scene without its extension, plus _tornado.
  // Inside the literal the quote becomes \" and the backslash becomes \\.
  const std::wstring path = L"\"" + dir.Wide() + L"/a \\\"b\\\\ c_tornado/wind.qtw\"";
  const host::ScriptRecord* script = HandOffScript();
  ASSERT_NE(script, nullptr);
  EXPECT_TRUE(script->quiet);
  // The pieces follow the distance from the eye, not the order of the reach list, where far came
  // first.
  EXPECT_EQ(script->text, Head(path) + Piece(glass, path, L"#glass") +
                              Piece(nearTower, path, L"#hero") + Piece(farTower, path, L"#hero") +
                              Tail(2, 30));
  bool prompted = false;
  for (const host::PromptEvent& e : Ip()->PromptLog())
    prompted |= e.text == L"QuorvaneTornado: hero buildings -> Quorvane Shatter (fine break)...";
  EXPECT_TRUE(prompted);
}

TEST_F(HeroHandOff, NoCandidateStillWritesTheWindFile) {
  INode* low = NewBoxNode(L"low", Point3(0, 0, 0), Point3(10, 10, 3));
  ASSERT_TRUE(Ip()->SaveToFile(dir.Wide("town.qscene").c_str()));
  AnswerProbe(true);
  std::vector<INode*> reach = {low};
  // The script fails headless: a count of 0.
  EXPECT_EQ(HandHeroesToShatter(0, tornado, range, reach),
            L"\nQuorvane Shatter breaks 0 hero part(s) near the camera (fine pieces, its own "
            L"cache).");
  const std::wstring path = L"\"" + dir.Wide() + L"/town_tornado/wind.qtw\"";
  const host::ScriptRecord* script = HandOffScript();
  ASSERT_NE(script, nullptr);
  // With no Piece between head and tail, ns stays empty and simulateMany is passed over, but the
  // export command still stands in the script.
  EXPECT_EQ(script->text, Head(path) + Tail(2, 30));
  EXPECT_EQ(reach.size(), 1u);
}

}  // namespace
