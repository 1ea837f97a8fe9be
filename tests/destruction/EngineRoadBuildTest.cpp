// BUILD DESTRUCTION on the engine road, end to end on Bullet: a small town cut by the fracture
// cutter within a fixed piece limit, simulated and stored, the same cache bytes every time; and
// a failed run that gives back the previous destruction and the nodes it hid.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "destruction/CalibratePhysX.h"
#include "destruction/DestructionKey.h"
#include "destruction/EngineCut.h"
#include "destruction/NodeTags.h"
#include "destruction/PartialDestruction.h"
#include "destruction/PhysXRun.h"
#include "platform/Keyboard.h"
#include "platform/Text.h"
#include "shc/PxStartup.h"
#include "tests/destruction/DestructionScene.h"
#include "tests/destruction/SceneBoxes.h"
#include "tests/shc/FakeEngine.h"

namespace tn::test {
namespace {

// Every test starts from the same three boxes and parameter values. The byte comparison across two
// processes depends on this, because the child process rebuilds its scene through this same SetUp
// and shares nothing else with its parent.
class EngineRoadBuild : public DestructionScene {
 protected:
  void SetUp() override {
    DestructionScene::SetUp();
    // Frames 0 to 8 suffice for the byte comparison. The fault test widens the range itself, since
    // it needs a thirteenth frame to fail in.
    Ip()->SetAnimRange(Interval(0, Frame(8)));
    obj->pblock2->SetValue(tp::destructEngine, 0, 1);
    obj->pblock2->SetValue(tp::destructLevel, 0, 1);
    obj->pblock2->SetValue(tp::maxPieces, 0, 1000);
    obj->pblock2->SetValue(tp::destructDebrisSize, 0, 4.0f);
    obj->pblock2->SetValue(tp::destructStart, 0, 0);
    obj->pblock2->SetValue(tp::rampSeconds, 0, 0.0f);
    for (int i = 0; i < 3; ++i) {
      // The boxes start at x = 20, 34 and 48 and are 10 wide, which leaves a gap of 4 between
      // neighbours.
      const float x = 20.0f + 14.0f * float(i);
      AddTarget(NewBoxNode(L"house", Point3(x, -5, 0), Point3(x + 10, 5, 8)));
    }
  }
  // Append reads from an array, so the address of the parameter serves as an array of one node.
  void AddTarget(INode* n) { obj->pblock2->Append(tp::targets, 1, &n); }
  // Reads the whole cache in binary, so no byte is translated. A file that can't be opened gives
  // an empty vector rather than an error, so callers must check for that.
  std::vector<char> CacheBytes() const {
    std::ifstream in(platform::ToPath(DestructionCachePath()), std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

TEST_F(EngineRoadBuild, TheTownBreaksOnBulletAndCachesTheSameBytesEveryTime) {
  std::wstring report;
  ASSERT_TRUE(obj->BuildDestruction(0, node, report, false)) << report;
  EXPECT_NE(report.find(L"\nBullet: "), std::wstring::npos) << report;
  EXPECT_EQ(report.find(L"PhysX"), std::wstring::npos) << report;
  ASSERT_TRUE(obj->destruct);
  // Three boxes went in, so the count has to exceed one piece per box.
  EXPECT_GT(obj->destruct->pieces.size(), 3u);
  const std::vector<char> first = CacheBytes();
  // Without this check two missing cache files would compare as equal and the test would pass on
  // nothing.
  ASSERT_FALSE(first.empty());
  // A second process builds the same bytes.
  if (const char* out = std::getenv("TN_ENGINE_ROAD_CACHE_OUT")) {
    // Only the child started below has this variable set. It hands its bytes over through the
    // named file and returns here; going on would make it start a child of its own, and so on
    // without end.
    std::ofstream(out, std::ios::binary).write(first.data(), std::streamsize(first.size()));
    return;
  }
  // Building again in the same process shows whether anything left over from the first run changes
  // the bytes.
  ASSERT_TRUE(obj->BuildDestruction(0, node, report, false)) << report;
  EXPECT_EQ(CacheBytes(), first);
  const std::string copy = dir.File("second.tdc").string();
  // The assignment before the program name sets the variable for the child alone. The link
  // /proc/self/exe gives the path of the running test binary, so this works on Linux only, and the
  // filter keeps the child to this one test.
  const std::string command = "TN_ENGINE_ROAD_CACHE_OUT='" + copy + "' " +
                              std::filesystem::read_symlink("/proc/self/exe").string() +
                              " --gtest_filter=EngineRoadBuild."
                              "TheTownBreaksOnBulletAndCachesTheSameBytesEveryTime >/dev/null";
  // The status has to be checked before the copy is read: it is nonzero when the shell can't start
  // the child or the child's own test fails.
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(copy, std::ios::binary);
  EXPECT_EQ(std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            first);
}

// The first build supplies the state to return to. The second publishes partial results, then
// faults, and everything it changed on the object and the nodes must be as before.
TEST_F(EngineRoadBuild, AFaultedRunLeavesThePreviousDestructionAndNoHiddenNode) {
  std::wstring report;
  ASSERT_TRUE(obj->BuildDestruction(0, node, report, true)) << report;
  // Holding a reference keeps the first result alive during the second build, so a new object
  // can't reuse its address and pass the pointer comparison by chance.
  const std::shared_ptr<TnDestruct> previous = obj->destruct;
  INode* house = Ip()->GetRootNode()->GetChildNode(1);
  // Frame 20 lies past the end of both runs, and so after any break frame they can produce.
  const float visBefore = house->GetVisibility(Frame(20));
  MSTR propsBefore;
  house->GetUserPropBuffer(propsBefore);

  // Frames 0 to 16 and the fault in frame 13, after the progress call of frame 10 had hidden
  // the broken nodes (seen from the Esc poll, once a frame).
  Ip()->SetAnimRange(Interval(0, Frame(16)));
  SetEngineSceneFactoryForTesting(&shc::test::MakeFakeScene);
  int steps = 0;
  bool published = false;
  // The hook runs inside BuildDestruction, which makes it the test's only view of the state in
  // mid-run. It returns false so that the run goes on until the fault.
  platform::SetEscHook([&] {
    shc::test::FakeScene* scene = shc::test::LastFakeScene();
    if (!scene) return false;  // the cutter polls too
    // At the first poll with a scene, simulateCalls holds what one frame costs. Thirteen times
    // that is the last call of the thirteenth frame: 4 calls a frame would give call 52. The test
    // thus doesn't depend on the number of substeps.
    if (++steps == 1) scene->throwAtSimulate = scene->simulateCalls * 13;
    // Once true it stays true, since the rollback puts the old pointer back before the test can
    // look.
    published = published || obj->destruct != previous;
    return false;
  });
  const bool built = obj->BuildDestruction(0, node, report, true);
  // The hook refers to local variables, so it must be gone before they are. Hook and factory are
  // both reset ahead of the ASSERT, which would leave the function early.
  platform::SetEscHook({});
  EXPECT_TRUE(published);
  // Frames 1 to 12 reach their poll; the thirteenth throws before it.
  EXPECT_EQ(steps, 12);
  SetEngineSceneFactoryForTesting(nullptr);
  ASSERT_FALSE(built);
  EXPECT_NE(report.find(L"faulted at frame"), std::wstring::npos) << report;
  EXPECT_EQ(obj->destruct, previous);
  EXPECT_EQ(house->GetVisibility(Frame(20)), visBefore);
  MSTR propsAfter;
  house->GetUserPropBuffer(propsAfter);
  EXPECT_EQ(propsAfter, propsBefore);
  EXPECT_EQ(shc::test::LiveFakeScenes(), 0);
}

bool SmallCut(const shc::FractureMesh&, const shc::FractureSettings&, shc::FractureResult& r,
              std::string&) {
  shc::Piece p;
  p.position = shc::V3(0, 0, 5);
  p.vertices = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, 1, 1}};
  // The box spans 2 on each side, so its volume is 2 x 2 x 2 = 8.
  p.volume = 8.0f;
  p.boxMin = shc::V3(-1, -1, -1);
  p.boxMax = shc::V3(1, 1, 1);
  r.pieces.assign(4, p);
  // Centres at x = 0, 3, 6 and 9 with half widths of 1 leave a gap of 1, so no pieces overlap at
  // the start.
  for (int i = 0; i < 4; ++i) r.pieces[size_t(i)].position.x = 3.0f * float(i);
  return true;
}

TEST_F(EngineRoadBuild, WithTheEngineOffTheCalibrationLogNamesTheOwnSolver) {
  SetFractureCutterForTesting(&SmallCut);
  // A figure measured earlier would be returned without a new measurement or log line, so it is
  // cleared first. It is cleared again afterwards so that later tests don't inherit this one.
  ResetCalibrationForTesting();
  shc::ResetPhysXStartForTesting(true);
  std::wstring failure;
  // This test sets no clock of its own, so only the lower bound of the result is checked.
  EXPECT_GE(CalibratePhysX(failure), 0.01f);
  shc::ResetPhysXStartForTesting(false);
  ResetCalibrationForTesting();
  SetFractureCutterForTesting(nullptr);
  EXPECT_TRUE(failure.empty());
  EXPECT_NE(Log().find("physx calibration: 4 pieces"), std::string::npos) << Log();
  EXPECT_NE(Log().find(" solver, best of 3)"), std::string::npos) << Log();
  EXPECT_NE(Log().find("(own "), std::string::npos) << Log();
  EXPECT_EQ(Log().find("PhysX"), std::string::npos);
}

// Drives the publisher directly, without a simulation: one piece tied to a real node, two
// publications and a rollback.
TEST_F(EngineRoadBuild, RollingBackRestoresTheNodesTheRunHid) {
  INode* house = Ip()->GetRootNode()->GetChildNode(1);
  auto d = std::make_shared<TnDestruct>();
  TnPiece p;
  p.node = house->GetHandle();
  p.breakFrame = 5;
  d->pieces.push_back(p);
  std::shared_ptr<TnDestruct> current;
  // The previous state is null here, so rolling back must hand null to the callback.
  TnPartialPublisher publisher(d, nullptr, true, node->GetHandle(),
                               [&current](std::shared_ptr<TnDestruct> s) { current = s; });
  // Both frames come after the break at frame 5. The second call finds the node already hidden and
  // must not list it twice, hence the single entry in Hidden().
  publisher.Publish(10);
  publisher.Publish(20);
  EXPECT_EQ(current, d);
  EXPECT_EQ(publisher.Hidden().size(), 1u);
  // Frame 6 is the first whole frame after the break, so the node must be invisible by then.
  EXPECT_EQ(house->GetVisibility(Frame(6)), 0.0f);
  int flag = 0;
  EXPECT_TRUE(house->GetUserPropInt(MSTR(L"QuorvaneTornadoHidden"), flag) && flag == 1);
  publisher.RollBack();
  EXPECT_EQ(current, nullptr);
  EXPECT_EQ(house->GetVisibility(Frame(6)), 1.0f);
  EXPECT_FALSE(house->UserPropExists(MSTR(L"QuorvaneTornadoHidden")));
}

}  // namespace
}  // namespace tn::test
