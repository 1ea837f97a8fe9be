// BUILD DESTRUCTION through the tornado object, from a small town to the stored, cached and
// reloaded destruction, and back to the untouched town.
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "destruction/AutoDestruction.h"
#include "destruction/DestructionKey.h"
#include "host/Max.h"
#include "plugin/DestructionLog.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"
#include "tests/destruction/SceneBoxes.h"
#include "tests/destruction/DestructionScene.h"

namespace {

using tn::test::NewBoxNode;

// A file that cannot be opened gives an empty string, so callers must check for that before they
// compare two results.
std::string ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The scene's tornado crosses a row of three houses and a parked car between frames 10 and 30.
class BuildEndToEnd : public tn::test::DestructionScene {
 protected:
  void SetUp() override {
    DestructionScene::SetUp();
    obj->pblock2->SetValue(tp::destructEngine, 0, 0);
    obj->pblock2->SetValue(tp::coreRadius, 0, 12.0f);
    // Houses 8 units wide start at x = 40, 55 and 70, which leaves gaps of 7 between them.
    for (int i = 0; i < 3; ++i) {
      const float x = 40.0f + 15.0f * static_cast<float>(i);
      town.push_back(NewBoxNode(L"house", Point3(x, -4, 0), Point3(x + 8, 4, 9)));
    }
    INode* car = NewBoxNode(L"car", Point3(60, 8, 0), Point3(64.2f, 9.8f, 1.5f));
    car->SetUserPropString(MSTR(L"QuorvaneCityPartKind"), MSTR(L"car"));
    town.push_back(car);
  }
  std::wstring Build() {
    std::wstring report;
    // Built interactively, as from the button, unlike the builds that a mesh evaluation starts.
    EXPECT_TRUE(obj->BuildDestruction(0, node, report, true)) << report.size();
    return report;
  }
  // Every node's visibility and transform over the range, as the user sees them.
  std::vector<float> Look() {
    // Frames 0 to 100 in steps of 5 are 21 samples of four floats, so the four nodes give 336
    // values in a fixed order and two looks can be compared directly.
    std::vector<float> v;
    for (INode* n : town)
      for (int f = 0; f <= 100; f += 5) {
        v.push_back(n->GetVisibility(Frame(f)));
        const Point3 p = n->GetNodeTM(Frame(f)).GetTrans();
        v.insert(v.end(), {p.x, p.y, p.z});
      }
    return v;
  }
  std::vector<INode*> town;
};

TEST_F(BuildEndToEnd, TheSameCacheAtAnyThreadCountAndTheTownWholeAfterAClear) {
  const std::vector<float> before = Look();
  std::string cache[2];
  for (const int threads : {1, 8}) {
    // The limit holds while this object lives, so it ends with the pass and the next one sets its
    // own.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    // Nothing is cleared between the passes: the second build starts on a town the first has
    // already broken and must still write the same bytes.
    const std::wstring report = Build();
    EXPECT_NE(report.find(L"object(s) in the path, "), std::wstring::npos);
    // The comparison serves as the index: one thread fills slot 0 and eight threads fill slot 1.
    cache[threads == 8] = ReadBytes(dir.File("shot_tornado/destruction.tdc"));
  }
  // Two missing files would compare equal, so the first must have content before the comparison
  // means anything.
  ASSERT_FALSE(cache[0].empty());
  EXPECT_EQ(cache[0], cache[1]);
  ASSERT_TRUE(obj->destruct);
  int broken = 0;
  for (const TnPiece& p : obj->destruct->pieces) broken += p.Breaks();
  EXPECT_GT(broken, 0);
  EXPECT_NE(Look(), before);

  std::wstring reply;
  obj->ClearDestruction(reply);
  EXPECT_EQ(reply, L"Destruction cleared: every object is whole again.");
  // The floats are compared exactly, so a clear has to bring back the very same transforms and
  // visibility, not close ones.
  EXPECT_EQ(Look(), before);
}

TEST_F(BuildEndToEnd, AReloadedSceneRestoresItsDestructionFromTheCacheWithoutSolving) {
  Build();
  const size_t pieces = obj->destruct->pieces.size();
  ASSERT_TRUE(Ip()->SaveToFile(scene.c_str()));
  Ip()->FileReset(TRUE);
  ASSERT_TRUE(Ip()->LoadFromFile(scene.c_str()));
  INode* back = Ip()->GetINodeByName(L"storm");
  ASSERT_NE(back, nullptr);
  TornadoObj* loaded = TornadoOfNode(back);
  // The build above has already logged its solve. Keeping the log's length here lets the search
  // below start behind those lines.
  const std::string logBefore = Log();
  loaded->BuildMesh(Frame(20));
  // The restore happens inside the mesh evaluation, not in the load, so this can be checked only
  // after BuildMesh.
  ASSERT_TRUE(loaded->destruct);
  EXPECT_EQ(loaded->destruct->pieces.size(), pieces);
  EXPECT_EQ(loaded->destructSource, L"cache");
  // No solve ran: the solver's log lines did not come again.
  const std::string log = Log();
  EXPECT_EQ(log.find("stats + strength done", logBefore.size()), std::string::npos);
}

}  // namespace
