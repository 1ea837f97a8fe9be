// The script verbs and panel buttons that undo and hand on a destruction.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/Max.h"
#include "plugin/DestructionButtons.h"
#include "plugin/TornadoCommand.h"
#include "plugin/TornadoObj.h"
#include "tests/plugin/PluginFixture.h"
#include "tests/support/TempDir.h"

namespace {

// Each test starts with a tornado that has no destruction. GiveDestruction then puts a hand-made
// one straight on the object, so the replies before and after can be compared without running a
// build.
class DestructionCommands : public tn::test::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    obj = NewTornado(&node);
  }
  // One triangle and one track sample: three position values, then a rotation that turns nothing.
  // Frames 0 to 9 are inclusive, which is why exportpieces later reports 10 frames although the
  // track has a single sample.
  void GiveDestruction() {
    obj->destruct = std::make_shared<TnDestruct>();
    TnPiece p;
    p.breakFrame = 3;
    p.corners = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)};
    p.track = {0, 0, 0, 0, 0, 0, 1};
    obj->destruct->pieces.push_back(p);
    obj->destruct->firstFrame = 0;
    obj->destruct->lastFrame = 9;
  }
  std::wstring Run(const wchar_t* verb, const std::wstring& arg = L"") {
    return TornadoCommand(node, verb, arg);
  }
  TornadoObj* obj = nullptr;
  INode* node = nullptr;
};

TEST_F(DestructionCommands, WriteEventsSaysWhatIsMissingAndWhereItWrote) {
  EXPECT_EQ(Run(L"writeevents"), L"writeevents: build the destruction first (BUILD DESTRUCTION).");
  GiveDestruction();
  EXPECT_EQ(Run(L"writeevents"),
            L"writeevents: save the scene first (the file goes beside it, in <scene>_tornado).");
  tn::test::TempDir dir;
  // The name has two dots on purpose: only the last extension is cut, so the folder is
  // shot.v2_tornado and not shot_tornado.
  ASSERT_TRUE(Ip()->SaveToFile(dir.Wide("shot.v2.qscene").c_str()));
  const std::wstring events = dir.Wide("shot.v2_tornado/events.txt");
  EXPECT_EQ(Run(L"writeevents"), L"writeevents: 1 events -> " + events);
  EXPECT_TRUE(std::filesystem::exists(dir.File("shot.v2_tornado/events.txt")));
  // A folder where the file should go is a failed write, not an unsaved scene.
  std::filesystem::remove(dir.File("shot.v2_tornado/events.txt"));
  // The removal has to come first, because create_directory cannot put a folder where a regular
  // file stands.
  std::filesystem::create_directory(dir.File("shot.v2_tornado/events.txt"));
  EXPECT_EQ(Run(L"writeevents"), L"writeevents: could not write " + events);
}

TEST_F(DestructionCommands, ExportPiecesAndUndestroyReply) {
  tn::test::TempDir dir;
  EXPECT_EQ(Run(L"exportpieces", dir.Wide("p.bin")),
            L"exportpieces: build the destruction first (BUILD DESTRUCTION).");
  GiveDestruction();
  EXPECT_EQ(Run(L"exportpieces", dir.Wide("p.bin")),
            L"exportpieces: 1 pieces, 10 frames -> " + dir.Wide("p.bin"));
  EXPECT_EQ(Run(L"undestroy"), L"Destruction cleared: every object is whole again.");
  EXPECT_EQ(Run(L"undestroy"), L"Nothing to clear.");
  // rfind with position 0 is a prefix test, so the rest of the sentence may change freely.
  EXPECT_EQ(Run(L"city").rfind(L"There is no QuorvaneCity", 0), 0u);
}

TEST_F(DestructionCommands, ButtonsShowTheirResultAndTheReport) {
  GiveDestruction();
  ASSERT_TRUE(RunDestructionButton(*obj, kTnClearDestructionButton, 0, node));
  EXPECT_EQ(obj->cityReport, L"Destruction cleared: every object is whole again.");
  ASSERT_TRUE(RunDestructionButton(*obj, kTnWriteCityButton, 0, node));
  EXPECT_EQ(obj->cityReport.rfind(L"There is no QuorvaneCity", 0), 0u);
  const std::wstring before = obj->cityReport;
  // The destruction was cleared above, so there is nothing to write, yet the button still counts
  // as handled. The return value tells whether the id was recognised, not whether the work
  // succeeded.
  ASSERT_TRUE(RunDestructionButton(*obj, kTnWriteEventsButton, 0, node));
  EXPECT_EQ(obj->cityReport, before);  // WRITE EVENTS changes no report text
  EXPECT_FALSE(RunDestructionButton(*obj, 1, 0, node));
}

}  // namespace
