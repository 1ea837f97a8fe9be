// Solving on the own road: the solver's settings from the panel, the build's roof grid with the
// cells under its own nodes blanked, and the solve under the prompt line with Esc.
#include "destruction/OwnRoadSolve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "destruction/PieceStrength.h"
#include "host/MaxScript.h"
#include "platform/Keyboard.h"
#include "platform/Text.h"
#include "plugin/TornadoParamIds.h"
#include "tests/destruction/PieceScenes.h"
#include "tests/destruction/SceneBoxes.h"
#include "tests/plugin/PluginFixture.h"
#include "tests/support/TempDir.h"

namespace {

using tn::test::PluginTest;

// The tests drive the steps around the solver: reading its settings from a parameter block,
// loading the city's roof heights through a script call and a file, and running the solve under a
// prompt. The fixture points QTN_LOG at a file in a temporary folder, so that tests can check what
// was logged as well as what was returned. Script handlers and the Esc hook are shared by the
// whole process, so TearDown resets them before the next test.
class OwnRoadSolve : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    setenv("QTN_LOG", log.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QTN_LOG");
    host::ClearScriptHandlers();
    platform::SetEscHook({});
    PluginTest::TearDown();
  }
  // Opens the file anew on each call, so it sees what was logged up to that moment. A log not yet
  // written gives an empty string.
  std::string Log() const {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  tn::test::TempDir dir;
  // Must stay declared after dir, since members are initialised in that order and the path is
  // built from dir.
  std::string log = dir.File("destroy.log").string();
};

TEST_F(OwnRoadSolve, ThePanelsDefaultsAreTheSettingsDefaults) {
  TornadoObj* obj = NewTornado();
  const TnRoofGrid roofs;
  const TnSolverCfg cfg = ReadSolverCfg(obj->pblock2, 0, 30, &roofs);
  const TnSolverCfg defaults;
  EXPECT_FLOAT_EQ(cfg.dt, 1.0f / 30.0f);
  // The settings keep the address of the caller's grid, not a copy, so the grid has to outlive
  // them.
  EXPECT_EQ(cfg.roofs, &roofs);
  // Compared exactly: a default changed in the panel but not in the struct, or the other way
  // round, fails here.
  EXPECT_EQ(cfg.holdSeconds, defaults.holdSeconds);
  EXPECT_EQ(cfg.bondStrength, defaults.bondStrength);
  EXPECT_EQ(cfg.remnants, defaults.remnants);
  EXPECT_EQ(cfg.bounce, defaults.bounce);
  EXPECT_EQ(cfg.friction, defaults.friction);
  EXPECT_EQ(cfg.collisions, defaults.collisions);
  EXPECT_EQ(cfg.buildingSpin, defaults.buildingSpin);
  EXPECT_EQ(cfg.carSpin, defaults.carSpin);
  EXPECT_EQ(cfg.treeSpin, defaults.treeSpin);
  EXPECT_EQ(cfg.poleSpin, defaults.poleSpin);
  EXPECT_EQ(cfg.spinVariation, defaults.spinVariation);
  EXPECT_EQ(cfg.debrisLift, defaults.debrisLift);

  const TnStrengthSettings s = ReadStrengthSettings(obj->pblock2, 0);
  const TnStrengthSettings sd;
  EXPECT_EQ(s.pieceWeight, sd.pieceWeight);
  EXPECT_EQ(s.buildingWeight, sd.buildingWeight);
  EXPECT_EQ(s.carWeight, sd.carWeight);
  EXPECT_EQ(s.treeWeight, sd.treeWeight);
  EXPECT_EQ(s.poleWeight, sd.poleWeight);
  EXPECT_EQ(s.damageWind, sd.damageWind);
  EXPECT_EQ(s.maxWind, sd.maxWind);

  // The panel's switch and values reach the settings.
  obj->pblock2->SetValue(tp::collisions, 0, 0);
  obj->pblock2->SetValue(tp::holdSeconds, 0, 2.5f);
  const TnSolverCfg changed = ReadSolverCfg(obj->pblock2, 0, 24, nullptr);
  EXPECT_FALSE(changed.collisions);
  EXPECT_EQ(changed.holdSeconds, 2.5f);

  // Collisions stay on when the block cannot answer.
  const TnSolverCfg none = ReadSolverCfg(nullptr, 0, 0, nullptr);
  EXPECT_TRUE(none.collisions);
  // A frame rate of 0 falls back to 24, which keeps the time step finite.
  EXPECT_FLOAT_EQ(none.dt, 1.0f / 24.0f);
}

// Writes one text line followed by sixteen raw floats, a 4 x 4 grid with each roof at 20. Binary
// mode matters, because newline translation could change the bytes of the heights.
void WriteRoofs(const std::wstring& path) {
  std::ofstream out(platform::ToUtf8(path), std::ios::binary);
  out << "QUCHF 1 4 4 0 0 1 1 0 0 0 1 0 0 0 1 0 0 0 1\n";
  for (int i = 0; i < 16; ++i) {
    const float h = 20.0f;
    out.write(reinterpret_cast<const char*>(&h), sizeof h);
  }
}

TEST_F(OwnRoadSolve, TheCitysRoofsLoadWithTheCellsUnderTheBuildsNodesBlanked) {
  INode* city = tn::test::NewBoxNode(L"city", Point3(-50, -50, 0), Point3(-49, -49, 1));
  // With cells of 1 m the box covers columns 1 and 2 (x from 1.2 to 2.5) in row 1 (y from 1.0 to
  // 1.9). That makes cells 1 * 4 + 1 = 5 and 1 * 4 + 2 = 6.
  INode* house = tn::test::NewBoxNode(L"house", Point3(1.2f, 1.0f, 0), Point3(2.5f, 1.9f, 5));
  host::AddScriptHandler(L"cityExportRoofHeights", [&](const std::wstring&) {
    WriteRoofs(RoofFilePath());
    return host::ScriptReply{true, host::ScriptValue::Bool(true), {}};
  });
  TnRoofGrid grid;
  LoadBuildRoofs({city}, {house}, 0, 1.0f, grid);
  ASSERT_TRUE(grid.loaded);
  // A blanked cell holds NaN, not 0, so it cannot be mistaken for a roof at ground level.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(std::isnan(grid.heights[i]), i == 5 || i == 6) << i;
  EXPECT_NE(Log().find("roofs 4 x 4 cells, cell 1.00 m, 2 blanked (ours)"), std::string::npos)
      << Log();

  // No city: nothing is asked and nothing loads.
  TnRoofGrid none;
  // The handler is still registered and would write a good file, so an unloaded grid shows that
  // the empty city list ended the call early.
  LoadBuildRoofs({}, {house}, 0, 1.0f, none);
  EXPECT_FALSE(none.loaded);

  // A failed export loads nothing, whatever file it left.
  host::ClearScriptHandlers();
  host::AddScriptHandler(L"cityExportRoofHeights", [&](const std::wstring&) {
    WriteRoofs(RoofFilePath());
    // The call itself succeeds and the file is readable; the returned -1 alone marks the export as
    // failed.
    return host::ScriptReply{true, host::ScriptValue::Int(-1), {}};
  });
  TnRoofGrid failed;
  LoadBuildRoofs({city}, {house}, 0, 1.0f, failed);
  EXPECT_FALSE(failed.loaded);
  EXPECT_NE(Log().find("did not export"), std::string::npos) << Log();
}

TEST_F(OwnRoadSolve, TheSolveRunsUnderThePromptAndEscStopsIt) {
  // In 30 frames at 24 per second the vortex moves from x = -30 to about -5.8, towards a wall that
  // spans -2 to 2.
  const auto track = tn::test::PassingTrack(30, -30.0f, 20.0f);
  for (const bool esc : {false, true}) {
    TnDestruct d;
    tn::test::AddWall(d, 4, 3, Point3(-2, 0, 0));
    // Has to come before the solve, as it gives the new pieces their mass and strength.
    tn::test::Strengthen(d, track);
    if (esc) platform::SetEscAfterPolls(3);
    std::vector<float> wind;
    std::wstring report;
    double seconds = -1.0;
    // The prompt log keeps growing over both rounds, so each round looks only at the events after
    // this count.
    const size_t prompts = Ip()->PromptLog().size();
    const bool solved = SolveOnOwnRoad(d, track, 0, 29, 1.0f, TnSolverCfg(), wind, report, seconds);
    EXPECT_EQ(solved, !esc);
    // One wind value for each of the 12 pieces, also when Esc cut the solve short.
    EXPECT_EQ(wind.size(), d.pieces.size());
    // It started at -1, so this proves that the time is reported for a stopped solve too.
    EXPECT_GE(seconds, 0.0);
    EXPECT_EQ(platform::ToUtf8(report).find("stopped") != std::string::npos, esc)
        << platform::ToUtf8(report);
    const auto& events = Ip()->PromptLog();
    ASSERT_GT(events.size(), prompts + 1);
    EXPECT_EQ(events[prompts].kind, host::PromptEvent::Kind::Push);
    EXPECT_EQ(events[prompts].text, L"QuorvaneTornado: breaking the scene along the path...");
    // The prompt is popped on both ways out; otherwise Esc would leave the message standing.
    EXPECT_EQ(events.back().kind, host::PromptEvent::Kind::Pop);
  }
  EXPECT_NE(Log().find("solver "), std::string::npos);
  EXPECT_NE(Log().find(" s (stopped)"), std::string::npos);
}

}  // namespace
