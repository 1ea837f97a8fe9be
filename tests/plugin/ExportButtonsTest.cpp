// EXPORT PARTICLES (.prt) and EXPORT VOLUME (.vdb) pressed in the open panel, the save dialog
// answered from the queue.
#include "plugin/ExportButtons.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "host/Max.h"
#include "host/Sinks.h"
#include "plugin/SolverSeam.h"
#include "plugin/TornadoParamBlock.h"
#include "plugin/TornadoParamIds.h"
#include "tests/plugin/FakeSolver.h"
#include "tests/plugin/PluginFixture.h"
#include "tests/support/TempDir.h"

namespace {

using tn::test::FakeSolver;

// Opens the export panel of a small tornado with the fake solver active. A test queues the save
// dialog's answer before it presses a button, because the dialog is asked for during the press.
// The results can be read as soon as PressButton returns.
class ExportButtons : public tn::test::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // The sink log and the queued answers are shared by the process, so they are cleared before
    // and after each test.
    host::ResetSinks();
    tn::SetActiveSolver(&solver);
    obj = NewTornado(&node);
    obj->pblock2->SetValue(tp::particlesM, 0, 0.002f);
    obj->pblock2->SetValue(tp::viewportPointsM, 0, 0.001f);
    obj->pblock2->SetValue(tp::stormCloud, 0, 0);
    obj->pblock2->SetValue(tp::volumeRes, 0, 8);
    solver.particlesPerFetch = 10;
    // Frames 0 to 2 are three frames, which the particle export turns into three files.
    Ip()->SetAnimRange(Interval(Frame(0), Frame(2)));
    obj->BeginEditParams(static_cast<IObjParam*>(Ip()), 0, nullptr);
    panel = obj->pblock2->GetMap(tmap::exporting)->GetHWnd();
    // Drops what opening the panel recorded, so that the tests see the effects of the press alone.
    Ip()->ClearRecords();
  }
  void TearDown() override {
    obj->EndEditParams(static_cast<IObjParam*>(Ip()), 0, nullptr);
    // The context came from the fake solver and has to go back to it. Clearing the pointer keeps
    // the base teardown from releasing it a second time.
    if (obj->sim) solver.DestroySim(obj->sim);
    obj->sim = nullptr;
    host::ResetSinks();
    PluginTest::TearDown();
    // The solver is a member of this fixture, so it must not stay active after the fixture is
    // gone.
    tn::SetActiveSolver(nullptr);
  }
  // Walks back from the newest event and gives null if there is none of that kind. The pointer
  // refers into the log, so it must not be used after a reset.
  const host::SinkEvent* Last(host::SinkEvent::Kind kind) const {
    const auto& log = host::SinkLog();
    for (auto it = log.rbegin(); it != log.rend(); ++it)
      if (it->kind == kind) return &*it;
    return nullptr;
  }

  FakeSolver solver;
  TornadoObj* obj = nullptr;
  INode* node = nullptr;
  HWND panel = nullptr;
  tn::test::TempDir dir;
};

TEST_F(ExportButtons, ParticlesAskForAFileAndShowTheReport) {
  host::QueueSaveFileAnswer(dir.Wide("dust"));  // the dialog adds the default extension
  INT_PTR handled = 0;
  ASSERT_TRUE(host::PressButton(panel, kTnExportParticlesButton, &handled));
  EXPECT_EQ(handled, TRUE);
  const host::SinkEvent* save = Last(host::SinkEvent::Kind::SaveFile);
  ASSERT_TRUE(save);
  EXPECT_EQ(save->text, L"tornado_particles.prt");
  EXPECT_EQ(save->filter, (std::vector<std::wstring>{L"Krakatoa PRT (*.prt)", L"*.prt"}));
  EXPECT_EQ(save->defaultExt, L"prt");
  EXPECT_NE(save->flags & OFN_OVERWRITEPROMPT, 0u);
  EXPECT_EQ(save->owner, Ip()->GetMAXHWnd());
  const std::wstring path = dir.Wide("dust.prt");
  // Three fetches of 10 particles make 30, which prints as 0.0 M. The report names the first
  // numbered file, while the message box adds the path as chosen.
  const std::wstring report = L"3 .prt files, 0.0 M particles\n" + dir.Wide("dust_0000.prt");
  EXPECT_EQ(obj->exportReport, report);
  EXPECT_EQ(host::DialogItemText(panel, tctl::exportReport), report);
  const host::SinkEvent* box = Last(host::SinkEvent::Kind::TaskDialog);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->title, L"QuorvaneTornado - export particles");
  EXPECT_EQ(box->text, report + L"\n\n" + path);
  EXPECT_EQ(box->icon, L"information");
  // Numbering starts at 0000, so the last of the three frames is 0002.
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.File("dust_0002.prt")));
}

TEST_F(ExportButtons, VolumeThatStopsWarnsWhateverItsWords) {
  // Frame 0 completes before the second splat fails, so the report below counts one finished file
  // and then gives the error.
  solver.failSplatAt = 2;  // frame 1
  host::QueueSaveFileAnswer(dir.Wide("fog.vdb"));
  ASSERT_TRUE(host::PressButton(panel, kTnExportVolumeButton));
  const host::SinkEvent* save = Last(host::SinkEvent::Kind::SaveFile);
  ASSERT_TRUE(save);
  EXPECT_EQ(save->text, L"tornado_density.vdb");
  EXPECT_EQ(save->filter, (std::vector<std::wstring>{L"OpenVDB (*.vdb)", L"*.vdb"}));
  EXPECT_EQ(save->defaultExt, L"vdb");
  const host::SinkEvent* box = Last(host::SinkEvent::Kind::TaskDialog);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->title, L"QuorvaneTornado - export volume");
  // "Density failed" holds neither "rror" nor "failed": the result sets the icon.
  EXPECT_EQ(obj->exportReport,
            L"1 .vdb files, 0.0 M voxels\n" + dir.Wide("fog_0000.vdb") + L"\nDensity failed");
  EXPECT_EQ(box->icon, L"warning");
}

TEST_F(ExportButtons, CancelledDialogChangesNothing) {
  obj->exportReport = L"earlier";
  // An answer without a value stands for a cancelled dialog.
  host::QueueSaveFileAnswer(std::nullopt);
  // Taken before the press, so the comparison below shows whether cancelling caused a redraw.
  const int redraws = Ip()->RedrawCount();
  INT_PTR handled = 0;
  ASSERT_TRUE(host::PressButton(panel, kTnExportVolumeButton, &handled));
  // The press counts as handled even though nothing is exported.
  EXPECT_EQ(handled, TRUE);
  EXPECT_EQ(obj->exportReport, L"earlier");
  EXPECT_EQ(Last(host::SinkEvent::Kind::TaskDialog), nullptr);
  // No solver step means that the cancel took effect before the simulation began.
  EXPECT_EQ(solver.calls.step, 0);
  EXPECT_EQ(Ip()->RedrawCount(), redraws);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

}  // namespace
