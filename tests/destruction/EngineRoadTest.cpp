// The engine road: budgets and the size search, the calibration through a counted cutter, a
// fake engine and a settable clock, slabs and glue, and runs that stop or fault.
#include "destruction/EngineCut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "destruction/CalibratePhysX.h"
#include "destruction/PartialDestruction.h"
#include "destruction/PhysXRun.h"
#include "destruction/PhysXRunSetup.h"
#include "platform/Keyboard.h"
#include "shc/PxStartup.h"
#include "tests/plugin/PluginFixture.h"
#include "tests/shc/FakeEngine.h"

namespace {

using tn::test::PluginTest;

// Counts calls, failed ones included, which lets the calibration test tell a stored result from a
// new measurement. SetUp resets both variables because they outlive a single test.
int gCuts = 0;
bool gCutFails = false;

// Gives exactly as many pieces as the settings ask for, so the caller alone decides the size of
// the calibration scene.
bool CountedCut(const shc::FractureMesh&, const shc::FractureSettings& s, shc::FractureResult& r,
                std::string& error) {
  ++gCuts;
  if (gCutFails) {
    error = "no cut";
    return false;
  }
  r.pieces.clear();
  for (int i = 0; i < s.pieceCount; ++i) {
    shc::Piece p;
    // Rows of 40 at a spacing of 0.3: piece 41 lies at (0.3, 0.3, 5). The pieces are 0.2 wide, so
    // 0.1 stays free between them and none overlap at the start.
    p.position = shc::V3(float(i % 40) * 0.3f, float(i / 40) * 0.3f, 5.0f);
    p.vertices = {{-0.1f, -0.1f, -0.1f},
                  {0.1f, -0.1f, -0.1f},
                  {-0.1f, 0.1f, -0.1f},
                  {-0.1f, -0.1f, 0.1f},
                  {0.1f, 0.1f, 0.1f}};
    // The cube of the 0.2 edge.
    p.volume = 0.008f;
    p.inertia = shc::V3(1e-4f, 1e-4f, 1e-4f);
    p.boxMin = shc::V3(-0.1f, -0.1f, -0.1f);
    p.boxMax = shc::V3(0.1f, 0.1f, 0.1f);
    r.pieces.push_back(p);
  }
  return true;
}

// Runs on from test to test, so only the difference between two readings has a meaning.
double gNow = 0.0;
// Time moves only when it is read. Two successive readings are 0.030 s apart on any machine, which
// makes the measured cost exact.
double StepClock() {
  return gNow += 0.030;
}  // each reading 30 ms after the last

// Replaces the cutter, the scene factory and the clock with predictable ones. These hooks and the
// stored calibration are global, so each test must find them fresh and leave them as they were.
class EngineRoad : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    gCuts = 0;
    gCutFails = false;
    SetFractureCutterForTesting(&CountedCut);
    SetEngineSceneFactoryForTesting(&shc::test::MakeFakeScene);
    SetEngineClockForTesting(&StepClock);
    // The calibration is kept once it succeeds; without this a test would see the figure of an
    // earlier one.
    ResetCalibrationForTesting();
    shc::test::ThrowAtFakeSimulate(0);
  }
  // Also undoes what single tests change, such as the engine start and the Esc hook. Doing it here
  // covers tests that end early at a failed ASSERT. The base class comes last, in the reverse
  // order of SetUp.
  void TearDown() override {
    SetFractureCutterForTesting(nullptr);
    SetEngineSceneFactoryForTesting(nullptr);
    SetEngineClockForTesting(nullptr);
    ResetCalibrationForTesting();
    shc::test::ThrowAtFakeSimulate(0);
    shc::ResetPhysXStartForTesting(false);
    platform::SetEscHook({});
    PluginTest::TearDown();
  }

  // Loose pieces at the funnel's core radius, where the wind tears them loose at once.
  static std::shared_ptr<TnDestruct> Falling(int pieces) {
    auto d = std::make_shared<TnDestruct>();
    for (int i = 0; i < pieces; ++i) {
      TnPiece p;
      // Numbering from 100 keeps these ids apart from the ground's 99.
      p.node = 100 + static_cast<uint32_t>(i);
      p.kind = kTnPieceLoose;
      // The pieces are 1 wide and 3 apart, so they start without touching.
      const Point3 at(40.0f + float(i) * 3.0f, 0.0f, 20.0f);
      p.corners = {at,
                   at + Point3(1, 0, 0),
                   at + Point3(0, 1, 0),
                   at + Point3(0, 0, 1),
                   at + Point3(1, 1, 1),
                   at + Point3(1, 0, 1)};
      p.size = 1.0f;
      d->pieces.push_back(p);
    }
    // A nearly flat piece at z = 0 gives the scene its ground. It goes in last so that the loose
    // pieces keep the indices from 0, which the Esc test relies on.
    TnPiece ground;
    ground.node = 99;
    ground.corners = {Point3(-5, -5, 0), Point3(5, -5, 0), Point3(0, 5, 0.5f)};
    d->pieces.push_back(ground);
    return d;
  }
  // One default set of wind parameters for each frame. Frame ranges include both ends, so a run
  // from 0 to 40 needs 41 entries.
  static std::vector<tn::VortexParams> Storm(int frames) {
    return std::vector<tn::VortexParams>(static_cast<size_t>(frames));
  }
  // Starts from the same defaults and sets the three wind strengths to zero, leaving the pieces
  // without wind.
  static std::vector<tn::VortexParams> Calm(int frames) {
    std::vector<tn::VortexParams> wind(static_cast<size_t>(frames));
    for (tn::VortexParams& v : wind) {
      v.maxWind = 0.0f;
      v.inflow = 0.0f;
      v.updraft = 0.0f;
    }
    return wind;
  }
};

TEST_F(EngineRoad, BudgetsFollowTheMeasureOrTheLimit) {
  // 75000 is 600 times 2.5 / 0.02. At that rate the next case would give 30 and the last 360
  // million, so those two show the lower limit of 2000 and the upper limit of 300000.
  EXPECT_EQ(BudgetFromCalibration(0.02f, 2.5f), 75000u);
  EXPECT_EQ(BudgetFromCalibration(10.0f, 0.5f), 2000u);
  EXPECT_EQ(BudgetFromCalibration(0.0001f, 60.0f), 300000u);
  // A fixed limit is raised to at least 1000 and otherwise taken as it stands.
  EXPECT_EQ(FixedEngineBudget(500), 1000u);
  EXPECT_EQ(FixedEngineBudget(5000), 5000u);
  // An attempt may exceed its budget by half: 1500 still fits 1000, and one piece more does not.
  EXPECT_TRUE(EngineAttemptFits(1500, 1000));
  EXPECT_FALSE(EngineAttemptFits(1501, 1000));
}

TEST_F(EngineRoad, TheSizeSearchFitsTheBudgetAndGrowsByAttempt) {
  std::vector<TnFractureJob> jobs(2);
  jobs[0].volume = 1000.0;
  jobs[1].volume = 0.001;  // counts as one piece whatever the size
  jobs[0].settings.wallPieceSize = jobs[1].settings.wallPieceSize = 1.0f;
  // At size 10 the large job gives 1000 / 10^3 = 1 piece, and the tiny one still counts as 1.
  EXPECT_DOUBLE_EQ(EstimatePieceCount(jobs, 10.0), 2.0);
  // The tiny job always takes one piece, so 100 of the 101 are left for the large one.
  const double x = SearchPieceSize(jobs, 0.5f, 101, 0);
  EXPECT_LE(EstimatePieceCount(jobs, x), 101.0);
  // A size smaller by one factor of 1.08 already breaks the budget, so the search did not stop at
  // a needlessly coarse size.
  EXPECT_GT(EstimatePieceCount(jobs, x / 1.08), 101.0);
  // 1.96 is 1.4 squared, so each further attempt makes the pieces 1.4 times larger.
  EXPECT_NEAR(SearchPieceSize(jobs, 0.5f, 101, 2), x * 1.96, 1e-9);
}

TEST_F(EngineRoad, ThinPiecesBecomeSlabs) {
  // One case on each side of the limit: a thickness of 0.05 grows to 0.30 and doubles the
  // vertices, while 0.1 stays untouched.
  for (auto [thick, slab, twice] :
       {std::tuple{0.05f, 0.30f, true}, std::tuple{0.1f, 0.1f, false}}) {
    TnPiece t;
    t.corners = {Point3(0, 0, 0), Point3(4, 0, 0), Point3(0, 3, thick)};
    shc::Piece p = ToShcPiece(t);
    const size_t before = p.vertices.size();
    ThickenThinPiece(p, 1.0f);
    EXPECT_EQ(p.vertices.size(), twice ? 2 * before : before);
    EXPECT_NEAR(p.boxMax.z - p.boxMin.z, slab, 1e-5f);
  }
}

// Ten overlapping cubes, the first two sharing node 1. Cube 0 thus has eight possible partners,
// more than the six it may take.
TEST_F(EngineRoad, GlueJoinsNodesNotPiecesOfOneNodeAndStopsAtSix) {
  TnDestruct d;
  auto cube = [](uint32_t node, float x) {
    TnPiece p;
    p.node = node;
    p.size = 1.0f;
    p.corners = {Point3(x, 0, 0), Point3(x + 1, 1, 1), Point3(x, 1, 0)};
    return p;
  };
  d.pieces = {cube(1, 0), cube(1, 0.5f)};
  for (uint32_t n = 2; n < 10; ++n) d.pieces.push_back(cube(n, 0.2f));
  std::vector<shc::PieceBond> bonds;
  AddGlueBonds(d, 1.0f, bonds);
  std::vector<int> count(d.pieces.size(), 0);
  for (const shc::PieceBond& b : bonds) {
    EXPECT_NE(d.pieces[size_t(b.a)].node, d.pieces[size_t(b.b)].node);
    // A bond uses up a place at both of its ends, so both are counted.
    ++count[size_t(b.a)];
    ++count[size_t(b.b)];
  }
  for (int c : count) EXPECT_LE(c, 6);
  // Reaching exactly six shows that the limit was what stopped the bonding, not a lack of
  // partners.
  EXPECT_EQ(count[0], 6);
}

TEST_F(EngineRoad, ADriftOf2CmIsNotAMoveAnd4CmIs) {
  const float rest[4] = {1, 0, 0, 0};
  // Quaternions hold half the angle, with w first: a turn of 0.05 rad about z is (cos 0.025, 0, 0,
  // sin 0.025).
  const float s = std::sin(0.5f * 0.05f);  // a turn of about 3 degrees about z
  const float turned[4] = {std::cos(0.5f * 0.05f), 0, 0, s};
  struct Case {
    float drift;  // m
    const float* q;
    float u;
    bool moved;
  };
  // The limit scales with u: a drift of 2.0 at u = 100 counts like 0.02 at u = 1. The last case
  // has no drift, so its turn alone must count as a move.
  for (const Case& c : {Case{0.02f, rest, 1.0f, false}, Case{0.04f, rest, 1.0f, true},
                        Case{2.0f, rest, 100.0f, false}, Case{4.0f, rest, 100.0f, true},
                        Case{0.0f, turned, 1.0f, true}}) {
    EXPECT_EQ(PieceMoved(shc::V3(1, 2, 3), rest, shc::V3(1 + c.drift, 2, 3), c.q, c.u), c.moved)
        << c.drift << " " << c.u;
  }
}

TEST_F(EngineRoad, CalibrationMeasuresOnceAndAFailureIsReportedAndNotKept) {
  std::wstring failure;
  gCutFails = true;
  // A failed cut still yields a usable figure, 0.1, together with the reason in the string.
  EXPECT_FLOAT_EQ(CalibratePhysX(failure), 0.1f);
  EXPECT_FALSE(failure.empty());
  gCutFails = false;
  EXPECT_NEAR(CalibratePhysX(failure), 0.02f, 1e-5f);  // 30 ms a frame over 1500 pieces
  // Success must empty the string, or the caller would report the earlier failure again.
  EXPECT_TRUE(failure.empty());
  // One failed cut and one good one: the fallback figure was not stored. The next call returns the
  // stored measurement, so the count stays at 2.
  EXPECT_EQ(gCuts, 2);
  EXPECT_NEAR(CalibratePhysX(failure), 0.02f, 1e-5f);
  EXPECT_EQ(gCuts, 2);
  EXPECT_EQ(shc::test::LiveFakeScenes(), 0);
}

TEST_F(EngineRoad, EscAfterTwelveFramesKeepsTwelveSamplesAndOneProgressCall) {
  auto d = Falling(2);
  TnPhysXScratch scratch;
  TnPhysXCfg cfg;
  cfg.rampSeconds = 0.0f;
  cfg.destructStart = 0;
  int calls = 0;
  cfg.progress = [&calls](int) { ++calls; };
  // Eleven polls pass before Esc is reported. With one poll a frame, the twelfth frame is the last
  // one stepped.
  platform::SetEscAfterPolls(11);
  std::wstring report;
  EXPECT_EQ(RunPhysX(*d, scratch, Storm(41), 0, 40, 1.0f, cfg, report), TnRunEnd::stopped);
  // Twelve frames stepped: the tracks end at the twelfth whenever the piece began to move.
  const TnPiece& p = d->pieces[0];
  ASSERT_TRUE(p.Breaks());
  // The track starts one frame before the break, so a piece breaking at frame 1 holds 12 samples
  // and one breaking at frame 3 holds 10. The sum is the same whenever the wind takes it.
  EXPECT_EQ(p.breakFrame - 1 + static_cast<int>(p.TrackFrames()), 12) << report;
  EXPECT_EQ(calls, 1);
  EXPECT_NE(report.find(L"STOPPED with Esc"), std::wstring::npos);
  EXPECT_NE(report.find(L"Bullet"), std::wstring::npos);
  EXPECT_EQ(report.find(L"PhysX"), std::wstring::npos);
  EXPECT_EQ(shc::test::LiveFakeScenes(), 0);
}

TEST_F(EngineRoad, AFaultInAStepFreesTheWorldAndRollsThePublishedStateBack) {
  // The values are simulate calls, not frames. Call 3 fails with nothing published yet; call 150
  // fails when the partial result is already in place.
  for (int k : {3, 150}) {  // before and after the first progress call
    auto previous = std::make_shared<TnDestruct>();
    std::shared_ptr<TnDestruct> current = previous;
    auto d = Falling(1);
    // Node hiding is off, because these pieces carry made-up ids and no scene nodes.
    TnPartialPublisher publisher(d, previous, false, 0,
                                 [&current](std::shared_ptr<TnDestruct> s) { current = s; });
    TnPhysXScratch scratch;
    TnPhysXCfg cfg;
    cfg.destructStart = 0;
    cfg.progress = [&publisher](int f) { publisher.Publish(f); };
    shc::test::ThrowAtFakeSimulate(k);
    std::wstring report;
    EXPECT_EQ(RunPhysX(*d, scratch, Storm(41), 0, 40, 1.0f, cfg, report), TnRunEnd::failed);
    EXPECT_NE(report.find(L"faulted at frame"), std::wstring::npos) << k;
    EXPECT_EQ(shc::test::LiveFakeScenes(), 0);
    // Confirms that the later fault really had a published state to undo; otherwise the check
    // after RollBack would prove nothing.
    if (k == 150) {
      EXPECT_EQ(current, d);
    }
    // Must give the previous state in both cases, also when Publish was never called.
    publisher.RollBack();
    EXPECT_EQ(current, previous);
  }
}

TEST_F(EngineRoad, WithTheEngineOffTheOwnSolverIsNamed) {
  shc::ResetPhysXStartForTesting(true);
  auto d = Falling(1);
  TnPhysXScratch scratch;
  TnPhysXCfg cfg;
  // The destruction starts two frames before the end and there is no wind, since only the solver
  // named in the report matters here.
  cfg.destructStart = 38;
  std::wstring report;
  EXPECT_EQ(RunPhysX(*d, scratch, Calm(41), 0, 40, 1.0f, cfg, report), TnRunEnd::finished);
  EXPECT_NE(report.find(L"own"), std::wstring::npos) << report;
}

TEST_F(EngineRoad, NoPiecesLeavesTheReportAlone) {
  TnDestruct d;
  TnPhysXScratch scratch;
  std::wstring report = L"before";
  // With nothing to simulate the run fails at once and keeps the caller's text.
  EXPECT_EQ(RunPhysX(d, scratch, Calm(5), 0, 4, 1.0f, TnPhysXCfg(), report), TnRunEnd::failed);
  EXPECT_EQ(report, L"before");
}

}  // namespace
