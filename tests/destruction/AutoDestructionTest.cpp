// The destruction through the tornado object's mesh: its pieces and spark ribbons, the path
// check while scrubbing (a moved path clears a breaking destruction with the prompt, the old
// path brings it back from the cache), and the quiet restore after a save and load.
#include "destruction/AutoDestruction.h"

#include <gtest/gtest.h>

#include "destruction/DestructionKey.h"
#include "destruction/DestructionSeam.h"
#include "host/Max.h"
#include "platform/Paths.h"
#include "tests/destruction/DestructionScene.h"

namespace tn::test {
namespace {

constexpr const wchar_t* kPrompt =
    L"QuorvaneTornado: the path changed - press BUILD DESTRUCTION to break the scene along the "
    L"new path.";

// Counts the builds and clears the mesh starts; clears as the object does.
struct CountingSeam final : DestructionSeam {
  int builds = 0, clears = 0;
  // Returns false and touches nothing, so a test sees the request in the count and no new pieces.
  // A build that starts from a mesh evaluation must not be interactive, which is checked on each
  // call.
  bool Build(TornadoObj&, TimeValue, INode*, std::wstring&, bool interactive) override {
    ++builds;
    EXPECT_FALSE(interactive);
    return false;
  }
  void Clear(TornadoObj& obj, std::wstring& reply) override {
    ++clears;
    fallback.Clear(obj, reply);
  }
  // The real implementation does the clearing, so the pieces, arcs and mesh change as they would
  // outside the tests.
  TornadoDestruction fallback;
};

// Puts the counting seam in place of the default for the length of one test. The active seam is a
// plain pointer to a member of this fixture, so TearDown sets it back to null before the fixture
// goes away.
class AutoDestruction : public DestructionScene {
 protected:
  void SetUp() override {
    DestructionScene::SetUp();
    SetActiveDestructionSeam(&seam);
  }
  void TearDown() override {
    SetActiveDestructionSeam(nullptr);
    // Some tests leave quiet mode on; switching it off here keeps that from reaching the next
    // test.
    Ip()->SetQuietMode(FALSE);
    DestructionScene::TearDown();
  }
  // The fixture's destruction built for the current path, its cache written.
  void Build() {
    // The order matters: the pieces come first, then the key of the present path, then the cache
    // written under that key. A later evaluation on the same path can then match the key and find
    // the file.
    InstallFixture();
    obj->destructKey = DestructionKey(node);
    ASSERT_TRUE(obj->WriteDestructionCache(obj->destructKey));
  }
  // Text and duration must both match exactly, so a prompt with other wording or another time than
  // 8000 ms is not counted.
  int PathPrompts() const {
    int n = 0;
    for (const host::PromptEvent& e : Ip()->PromptLog())
      if (e.kind == host::PromptEvent::Kind::Temp && e.text == kPrompt && e.milliseconds == 8000)
        ++n;
    return n;
  }
  // Evaluates the object at a frame and returns its face count. A call on a new frame may also run
  // the path check, so the frames and the order of calls are part of what a test sets up.
  int Faces(int frame) {
    obj->BuildMesh(Frame(frame));
    return obj->mesh.getNumFaces();
  }
  CountingSeam seam;
};

TEST_F(AutoDestruction, TheMeshHoldsThePiecesAndTheLitSparkRibbons) {
  Build();
  EXPECT_EQ(Faces(3), 0);
  EXPECT_EQ(Faces(6), 3);  // pieces 0 and 1
  // From frame 10 piece 2 shows too, and the pole's arc adds ten segments of six triangles on
  // the frames it is lit.
  int lit = 0;
  for (int f = 10; f <= 14; ++f) {
    const int faces = Faces(f);
    EXPECT_TRUE(faces == 4 || faces == 4 + 60) << f << ": " << faces;
    // Which of the five frames are lit is left open; the sum asks for one at least.
    lit += faces == 64 ? 1 : 0;
  }
  EXPECT_GT(lit, 0);
  EXPECT_EQ(Faces(15), 4);
  // Twelve map vertices are three for each of the four piece faces, so no ribbon is left in the
  // mesh on this unlit frame.
  EXPECT_EQ(obj->mesh.getNumMapVerts(1), 12);
  EXPECT_EQ(obj->mesh.getFaceMtlIndex(0), 10);
  EXPECT_EQ(obj->mesh.getFaceMtlIndex(3), 13);
  // The path never changed, so the evaluations above had no reason to ask for a build or a clear.
  EXPECT_EQ(seam.builds + seam.clears, 0);
}

TEST_F(AutoDestruction, ScrubbingAMovedPathClearsAndTheOldPathRestoresFromTheCache) {
  Build();
  const uint64_t built = obj->destructKey;
  EXPECT_EQ(Faces(5), 3);  // the first evaluation only records its frame
  EXPECT_EQ(Faces(6), 3);  // same path: nothing happens

  // Moving the key at frame 100 changes the path and with it the destruction key; the evaluation
  // at frame 7 is the first to notice.
  KeyPosition(node, 100, Point3(300, 50, 0));
  EXPECT_EQ(Faces(7), 0);
  EXPECT_EQ(obj->destruct, nullptr);
  EXPECT_TRUE(obj->sparkArcs.empty());
  EXPECT_EQ(PathPrompts(), 1);
  EXPECT_EQ(seam.clears, 1);
  EXPECT_EQ(seam.builds, 0) << "never rebuilt over broken pieces";
  // The stored key has left the built one, so putting the position back below counts as a second
  // change and leads to the cache.
  EXPECT_NE(obj->destructKey, built);

  KeyPosition(node, 100, Point3(300, 0, 0));
  EXPECT_EQ(Faces(8), 3);
  ASSERT_NE(obj->destruct, nullptr);
  EXPECT_EQ(obj->destructSource, L"cache");
  EXPECT_EQ(obj->destructKey, built);
  EXPECT_EQ(obj->sparkArcs.size(), 1u);
  // Still the one prompt from the clear: restoring from the cache adds none.
  EXPECT_EQ(PathPrompts(), 1);
  EXPECT_EQ(seam.builds, 0);
}

TEST_F(AutoDestruction, ASettingTheDestructionReadsClearsItLikeAMovedPath) {
  Build();
  Faces(5);
  // The path stays as it was here; the engine setting alone has to change the key.
  obj->pblock2->SetValue(tp::destructEngine, 0, 0);
  EXPECT_EQ(Faces(6), 0);
  EXPECT_EQ(PathPrompts(), 1);
  obj->pblock2->SetValue(tp::destructEngine, 0, 1);
  // The counting seam's Build makes no pieces, so these three faces can come only from the cache.
  EXPECT_EQ(Faces(7), 3);
}

TEST_F(AutoDestruction, ADestructionWhereNothingBreaksIsBuiltAgainAtOnce) {
  Build();
  // With no break frame and no track left, no piece moves, and a rebuild has no broken objects to
  // build over. That is the case in which a changed path goes straight to Build, without a clear
  // or a prompt.
  for (TnPiece& p : obj->destruct->pieces) {
    p.breakFrame = kTnNeverBreaks;
    p.track.clear();
  }
  // Records the frame, so that the evaluation at frame 6 is the one that checks the path.
  Faces(5);
  KeyPosition(node, 100, Point3(300, 50, 0));
  Faces(6);
  EXPECT_EQ(seam.builds, 1);
  EXPECT_EQ(seam.clears, 0);
  EXPECT_EQ(PathPrompts(), 0);
}

TEST_F(AutoDestruction, NoPathCheckWithAutoDestructionOffInQuietModeOrOnTheSameFrame) {
  Build();
  Faces(5);
  // The path stays moved to the end of the test. Each evaluation below would lose its three faces
  // if its own condition, the same frame, the switched-off parameter or quiet mode, did not hold
  // the check back.
  KeyPosition(node, 100, Point3(300, 50, 0));
  EXPECT_EQ(Faces(5), 3) << "the same frame again does not check";
  obj->pblock2->SetValue(tp::autoDestruction, 0, 0);
  EXPECT_EQ(Faces(6), 3);
  obj->pblock2->SetValue(tp::autoDestruction, 0, 1);
  Ip()->SetQuietMode(TRUE);
  EXPECT_EQ(Faces(7), 3);
  EXPECT_EQ(seam.builds + seam.clears, 0);
  EXPECT_EQ(PathPrompts(), 0);
}

TEST_F(AutoDestruction, ASaveAndLoadRestoresTheDestructionQuietly) {
  Build();
  ASSERT_TRUE(Ip()->SaveToFile(scene.c_str())) << Ip()->LastFileReport();
  Ip()->FileReset(TRUE);
  Ip()->SetQuietMode(TRUE);
  ASSERT_TRUE(Ip()->LoadFromFile(scene.c_str())) << Ip()->LastFileReport();
  // The reset discards the old scene, so the node and its object are looked up again and the
  // fixture's own pointers are not used from here on.
  INode* loaded = Ip()->GetINodeByName(L"storm");
  TornadoObj* back = TornadoOfNode(loaded);
  ASSERT_NE(back, nullptr);
  // Loading only raises this flag; the first mesh evaluation does the restore and lowers it.
  ASSERT_TRUE(back->rebuildAfterLoad);
  back->BuildMesh(Frame(6));
  EXPECT_FALSE(back->rebuildAfterLoad);
  ASSERT_NE(back->destruct, nullptr);
  // All five pieces come back, though only two of them show at frame 6 and give the three faces
  // below.
  EXPECT_EQ(back->destruct->pieces.size(), 5u);
  EXPECT_EQ(back->destructSource, L"cache");
  EXPECT_EQ(back->destructKey, DestructionKey(loaded));
  EXPECT_EQ(back->mesh.getNumFaces(), 3);
  EXPECT_EQ(PathPrompts(), 0);
  EXPECT_EQ(seam.builds, 0);
}

TEST_F(AutoDestruction, ACacheMissAfterLoadLeavesNoPiecesAndSaysSo) {
  Build();
  ASSERT_TRUE(Ip()->SaveToFile(scene.c_str()));
  // The scene file still says that there was a destruction, but its cache is gone, so the restore
  // has to miss.
  ASSERT_TRUE(platform::DeleteFileAt(DestructionCachePath()));
  // The two passes share one build count: the quiet pass must add nothing and the other exactly
  // one, which gives the 1 expected after the loop.
  for (const BOOL quiet : {TRUE, FALSE}) {
    Ip()->FileReset(TRUE);
    Ip()->SetQuietMode(quiet);
    ASSERT_TRUE(Ip()->LoadFromFile(scene.c_str()));
    TornadoObj* back = TornadoOfNode(Ip()->GetINodeByName(L"storm"));
    ASSERT_NE(back, nullptr);
    back->BuildMesh(Frame(6));
    EXPECT_EQ(back->destruct, nullptr);
    EXPECT_EQ(back->mesh.getNumFaces(), 0);
    EXPECT_NE(back->destructKey, 0u);
  }
  EXPECT_EQ(seam.builds, 1) << "only outside quiet mode";
  const std::string log = Log();
  EXPECT_NE(log.find("quiet mode, the tornado stays without pieces"), std::string::npos) << log;
  EXPECT_NE(log.find("no cache for this path; building it again"), std::string::npos) << log;
}

TEST_F(AutoDestruction, TheDefaultBuildIsTheTornadosOwnPipeline) {
  // With null set, ActiveDestructionSeam falls back to the default, so the call below reaches the
  // real pipeline and not the counter.
  SetActiveDestructionSeam(nullptr);
  std::wstring report;
  // Nothing in the scene to break: the pipeline says so and stores nothing.
  EXPECT_FALSE(ActiveDestructionSeam().Build(*obj, 0, node, report, false));
  EXPECT_EQ(obj->destruct, nullptr);
  // Finding the text at position 0 makes this a test of how the report starts; what follows is
  // left open.
  EXPECT_EQ(report.rfind(L"Nothing to break.", 0), 0u);
  EXPECT_NE(Log().find("---- BuildDestruction"), std::string::npos);
}

}  // namespace
}  // namespace tn::test
