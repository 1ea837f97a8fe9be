// The own breaking solver over whole frame ranges: what stands and what falls, where loose pieces
// land, the report, Esc, and the same tracks on every run and at any thread count.
#include "destruction/SolvePieces.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "destruction/SolverState.h"
#include "host/Interface.h"
#include "platform/Keyboard.h"
#include "platform/Text.h"
#include "tests/destruction/PieceScenes.h"
#include "tests/support/TempDir.h"

namespace {

using tn::test::BoxPiece;
using tn::test::CalmTrack;
using tn::test::PassingTrack;

// What one solve gives back beside the pieces, which SolvePieces changes in place: the outcome,
// the highest wind per piece by piece index, and the report text.
struct Solved {
  TnSolveOutcome outcome;
  std::wstring report;
  std::vector<float> peak;
  std::string Report() const { return platform::ToUtf8(report); }
};

// A last of -2 stands for as many frames as the track has: first 100 with 60 entries ends at 159.
// It is not -1, because first 0 with last -1 is a valid way to ask for an empty range.
Solved Solve(TnDestruct& d, const std::vector<tn::VortexParams>& track, const TnSolverCfg& cfg = {},
             int first = 0, int last = -2) {
  Solved r;
  if (last == -2) last = first + static_cast<int>(track.size()) - 1;
  r.outcome = SolvePieces(d, track, first, last, 1.0f, cfg, r.peak, r.report);
  return r;
}

int Broken(const TnDestruct& d) {
  return static_cast<int>(
      std::count_if(d.pieces.begin(), d.pieces.end(), [](const TnPiece& p) { return p.Breaks(); }));
}

// 8 x 5 pieces make the 40 the report must name. The bond count is only bounded from below, so the
// test does not depend on which neighbours get glued.
TEST(SolvePieces, AGluedWallStandsTheWholeRangeWithoutWind) {
  TnDestruct d;
  tn::test::AddWall(d, 8, 5, Point3(-4, 0, 0));
  const auto track = CalmTrack(240);
  tn::test::Strengthen(d, track);
  const Solved r = Solve(d, track);
  EXPECT_EQ(Broken(d), 0);
  for (const TnPiece& p : d.pieces) EXPECT_TRUE(p.track.empty());
  EXPECT_TRUE(d.collapses.empty());
  EXPECT_GT(r.outcome.bonds, 40u);
  EXPECT_NE(r.Report().find("40 glued pieces still standing"), std::string::npos) << r.Report();
  EXPECT_NE(r.Report().find("fell (no support) 0 of which at start 0"), std::string::npos);
}

// The order of the breaks is compared, not their exact frames: the first break among the four
// columns nearest the coming tornado must precede the first among the four farthest.
TEST(SolvePieces, TheWindBreaksAWallFromTheWindwardSide) {
  TnDestruct d;
  // Along the path at 25 m from it; the tornado comes from -x.
  tn::test::AddWall(d, 16, 4, Point3(-8, 25, 0));
  const auto track = PassingTrack(240, -160.0f, 25.0f);
  tn::test::Strengthen(d, track);
  const Solved r = Solve(d, track);
  // More than a quarter of the 64 pieces must break, or the comparison of the sides would say
  // little.
  ASSERT_GT(Broken(d), 16) << r.Report();
  // INT_MAX stays if no piece of a side breaks. If neither side breaks, both are equal and the
  // comparison below fails, as it should.
  int windward = INT_MAX;
  int leeward = INT_MAX;
  for (size_t i = 0; i < d.pieces.size(); ++i) {
    // AddWall lays the pieces row by row from -x, so the remainder is the column: piece 37 is
    // column 5 of row 2.
    const int column = static_cast<int>(i % 16);
    if (column < 4) windward = std::min(windward, d.pieces[i].breakFrame);
    if (column >= 12) leeward = std::min(leeward, d.pieces[i].breakFrame);
  }
  EXPECT_LT(windward, leeward);
  // Tracks start at the break and run to the last frame, 7 floats a frame.
  for (const TnPiece& p : d.pieces) {
    if (!p.Breaks()) continue;
    // A break at frame 100 leaves frames 100 to 239, which is 140 samples or 980 floats.
    EXPECT_EQ(p.track.size(), static_cast<size_t>(240 - p.breakFrame) * kTnTrackStride);
  }
  EXPECT_FALSE(d.collapses.empty());
  // The peak is kept for standing pieces too, not just for those that broke.
  for (size_t i = 0; i < d.pieces.size(); ++i) EXPECT_GT(r.peak[i], 0.0f);
}

// A car let go at the first frame high over (x, y), solved in still air without the funnel's
// suction (which would hold the car up); its last track sample.
Point3 DropCar(float x, float y, const TnRoofGrid* roofs) {
  // One 1 m cube with its centre 30 m up is the whole scene, so nothing but the roof grid or the
  // ground can stop it.
  TnDestruct d;
  d.pieces.push_back(BoxPiece(Point3(x - 0.5f, y - 0.5f, 29.5f), Point3(x + 0.5f, y + 0.5f, 30.5f),
                              kTnPieceLoose));
  SetPieceStatistics(d, 1.0f, TnStrengthSettings());
  // Set after SetPieceStatistics, so that call cannot replace it.
  d.pieces[0].strength = 0.0f;  // the still air reaches it
  TnSolverCfg cfg;
  cfg.roofs = roofs;
  cfg.debrisLift = 0.0f;
  Solve(d, CalmTrack(120), cfg);
  const std::vector<float>& t = d.pieces[0].track;
  EXPECT_EQ(d.pieces[0].breakFrame, 0);
  EXPECT_EQ(t.size(), 120u * kTnTrackStride);
  // The last seven floats are the last sample. Its first three are the position and the other four
  // the rotation: of 840 floats, 833 to 835 are read.
  return Point3(t[t.size() - 7], t[t.size() - 6], t[t.size() - 5]);
}

// The grid spans -10 to 10 m on both axes, so (0, 0) lies over a 12 m roof and (40, 0) outside it.
// The same 0.3 m rest height is expected on the roof and on the ground: only the surface below the
// piece differs.
TEST(SolvePieces, ALoosePieceLandsOnARoofAndOnTheGround) {
  TnRoofGrid roofs;
  roofs.loaded = true;
  roofs.columns = 4;
  roofs.rows = 4;
  roofs.originX = -10.0f;
  roofs.originY = -10.0f;
  roofs.cell = 5.0f;
  roofs.heights.assign(16, 12.0f);
  const Point3 onRoof = DropCar(0.0f, 0.0f, &roofs);
  EXPECT_NEAR(onRoof.z, 12.0f + 0.3f, 0.02f);
  const Point3 beside = DropCar(40.0f, 0.0f, &roofs);
  EXPECT_NEAR(beside.z, 0.3f, 0.02f);  // the ground is the tornado's z, 0
  // The same spot as the first drop but without a grid: a null roofs pointer means the ground
  // alone.
  const Point3 noRoofs = DropCar(0.0f, 0.0f, nullptr);
  EXPECT_NEAR(noRoofs.z, 0.3f, 0.02f);
}

TEST(SolvePieces, AnEmptyRangeSolvesNothingButReports) {
  TnDestruct d;
  tn::test::AddWall(d, 3, 2, Point3(0, 0, 0));
  const auto track = PassingTrack(10, -20.0f, 20.0f);
  tn::test::Strengthen(d, track);
  // Last is one below first, so no frame is solved. The glue is still built and reported, with all
  // 3 x 2 pieces standing.
  const Solved r = Solve(d, track, {}, 5, 4);
  EXPECT_EQ(Broken(d), 0);
  EXPECT_NE(r.Report().find("\nglue: "), std::string::npos);
  EXPECT_NE(r.Report().find("6 glued pieces still standing"), std::string::npos);
}

// The whole report is compared, so a changed word or line order shows here. The two boxes share
// the face x = 1; the zero bonds therefore come from their kinds, not from a gap between them.
TEST(SolvePieces, ReportWithoutGluedPieces) {
  TnDestruct d;
  d.pieces.push_back(BoxPiece(Point3(0, 0, 0), Point3(1, 1, 1), kTnPieceLoose));
  d.pieces.push_back(BoxPiece(Point3(1, 0, 0), Point3(2, 1, 1), kTnPieceTree));
  SetPieceStatistics(d, 1.0f, TnStrengthSettings());
  TnRoofGrid roofs;
  // With a loaded grid the expected report includes the City roofs line.
  roofs.loaded = true;
  roofs.columns = roofs.rows = 1;
  roofs.heights.assign(1, 0.0f);
  TnSolverCfg cfg;
  cfg.roofs = &roofs;
  const Solved r = Solve(d, CalmTrack(5), cfg);
  EXPECT_EQ(r.outcome.bonds, 0u);
  EXPECT_EQ(r.Report(),
            "\nglue: 0 bonds; 0 remnant anchors; 0 collisions, 0 pieces knocked loose by debris; 0 "
            "glued pieces still standing\nCity roofs: 0 debris strikes on standing buildings\n"
            "anchors 0, bonds broken at start 0, fell (no support) 0 of which at start 0");
}

// The same scene runs calm and windy. Calm shows that lack of support alone does not drop the
// block; windy shows that the hold is not permanent.
TEST(SolvePieces, AClusterWithoutABaseIsHeldUntilTheWindBreaksIt) {
  for (const bool windy : {false, true}) {
    TnDestruct d;
    // A stay piece on the ground sets the node's bottom; the glued block floats 5 m above.
    d.pieces.push_back(BoxPiece(Point3(-3, 0, 0), Point3(3, 1, 1)));
    // The stay piece must not break in either run, or the scene would lose the low point that
    // makes the block float.
    d.pieces.back().strengthFactor = kTnUnbreakableFactor;
    tn::test::AddWall(d, 3, 2, Point3(-1.5f, 0, 5));
    const auto track = windy ? PassingTrack(120, -60.0f, 20.0f) : CalmTrack(120);
    tn::test::Strengthen(d, track);
    const Solved r = Solve(d, track);
    // The stay piece stands on the ground and still does not count as an anchor.
    EXPECT_NE(r.Report().find("anchors 0,"), std::string::npos) << r.Report();
    EXPECT_FALSE(d.pieces[0].Breaks());
    if (!windy) {
      EXPECT_EQ(Broken(d), 0) << r.Report();
    } else {
      EXPECT_GT(Broken(d), 0) << r.Report();
    }
  }
}

// The chance is driven to its two ends so that no random draw decides: with factor 2, remnants 1
// gives min(1, 1.6) = 1, and remnants 0 gives 0. The same wind then leaves the first piece
// standing and takes the second.
TEST(SolvePieces, ARemnantNeverLosesItsAnchorToTheWind) {
  struct Case {
    float remnants;
    bool stands;
  };
  for (const Case& c : {Case{1.0f, true}, Case{0.0f, false}}) {
    TnDestruct d;
    d.pieces.push_back(BoxPiece(Point3(-0.5f, -0.5f, 0), Point3(0.5f, 0.5f, 1)));
    d.pieces[0].strengthFactor = 2.0f;  // remnant chance min(1, 1.6 x remnants)
    SetPieceStatistics(d, 1.0f, TnStrengthSettings());
    // Weak on purpose, and set after the statistics so it is not overwritten: without the
    // remnant's hold the wind takes the piece.
    d.pieces[0].strength = 10.0f;
    TnSolverCfg cfg;
    cfg.remnants = c.remnants;
    const Solved r = Solve(d, PassingTrack(48, -20.0f, 20.0f), cfg);
    EXPECT_EQ(r.outcome.remnants, c.stands ? 1u : 0u);
    EXPECT_EQ(!d.pieces[0].Breaks(), c.stands) << r.Report();
  }
}

// All three kinds are tried, since building, loose and tree pieces could each be let go in their
// own way.
TEST(SolvePieces, StayPiecesAreNeitherGluedNorReleased) {
  TnDestruct d;
  for (const int kind : {kTnPieceBuilding, kTnPieceLoose, kTnPieceTree}) {
    d.pieces.push_back(BoxPiece(Point3(kind * 2.0f, 0, 0), Point3(kind * 2.0f + 1, 1, 1), kind));
    d.pieces.back().strengthFactor = kTnStayFactor;
  }
  SetPieceStatistics(d, 1.0f, TnStrengthSettings());
  // A strength of 1 m/s would give way at once in this wind, so only the stay factor can keep the
  // pieces in place.
  for (TnPiece& p : d.pieces) p.strength = 1.0f;
  const Solved r = Solve(d, PassingTrack(48, -20.0f, 20.0f));
  EXPECT_EQ(Broken(d), 0);
  EXPECT_EQ(r.outcome.bonds, 0u);
}

TEST(SolvePieces, BondsBrokenOnTheFirstFrameAreCounted) {
  TnDestruct d;
  tn::test::AddWall(d, 6, 3, Point3(-3, 10, 0));
  const auto track = PassingTrack(4, 0.0f, 10.0f);
  tn::test::Strengthen(d, track);
  TnSolverCfg cfg;
  // Bonds this weak give way on the first frame, whatever strength the pieces have.
  cfg.bondStrength = 1e-6f;
  const Solved r = Solve(d, track, cfg);
  const std::string text = r.Report();
  const size_t at = text.find("bonds broken at start ");
  ASSERT_NE(at, std::string::npos);
  // 22 is the length of the searched words, so atoi starts at the number and stops at the comma
  // after it.
  EXPECT_GT(std::atoi(text.c_str() + at + 22), 0) << text;
}

// The frames start at 100, which tells a scene frame from a count of solved frames in
// stoppedFrame.
TEST(SolvePieces, EscStopsTheSolveAndNothingIsToBeStored) {
  TnDestruct d;
  tn::test::AddWall(d, 4, 2, Point3(-2, 0, 0));
  const auto track = PassingTrack(60, -40.0f, 20.0f);
  tn::test::Strengthen(d, track);
  // Five polls answer no and the sixth yes. With one poll a frame from 100 on, the sixth falls on
  // frame 105.
  platform::SetEscAfterPolls(5);
  const Solved r = Solve(d, track, {}, 100);
  const int polls = platform::EscPollCount();
  // The hook belongs to the process: left in place it could stop the second solve below and those
  // of later tests.
  platform::SetEscHook({});
  EXPECT_TRUE(r.outcome.stopped);
  EXPECT_EQ(r.outcome.stoppedFrame, 105);
  EXPECT_EQ(polls, 6) << "once a frame";
  EXPECT_NE(r.Report().find("stopped"), std::string::npos) << r.Report();
  // The closing lines are left out of a stopped solve's report, so it cannot be taken for a
  // finished one.
  EXPECT_EQ(r.Report().find("glue:"), std::string::npos);

  // A new wall is needed, since the stopped solve may have changed the first one's pieces.
  TnDestruct again;
  tn::test::AddWall(again, 4, 2, Point3(-2, 0, 0));
  tn::test::Strengthen(again, track);
  const Solved whole = Solve(again, track, {}, 100);
  EXPECT_FALSE(whole.outcome.stopped);
}

TEST(SolvePieces, TheBondCountGoesToTheDestructionLogAndProgressToThePrompt) {
  tn::test::TempDir dir;
  const std::string log = dir.File("destroy.log").string();
  // The log's path comes from the environment. It is unset again after the solve, before the
  // temporary folder goes away.
  setenv("QTN_LOG", log.c_str(), 1);
  TnDestruct d;
  tn::test::AddWall(d, 3, 1, Point3(0, 0, 0));
  tn::test::Strengthen(d, CalmTrack(20));
  // The prompt log is shared and only read from this size on, so prompts of earlier tests do not
  // count.
  const size_t prompts = GetCOREInterface()->PromptLog().size();
  // 20 track entries from frame 3 give the last frame 22 seen in the prompts.
  Solve(d, CalmTrack(20), {}, 3);
  unsetenv("QTN_LOG");
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  // Three pieces in a row have two joints, hence 2 bonds.
  EXPECT_NE(text.str().find("  solver: 2 bonds built\n"), std::string::npos) << text.str();
  std::vector<std::wstring> shown;
  const auto& events = GetCOREInterface()->PromptLog();
  for (size_t i = prompts; i < events.size(); ++i) shown.push_back(events[i].text);
  // Frames 3, 11 and 19 of 3-22.
  ASSERT_EQ(shown.size(), 3u);
  // A prompt comes every eighth frame counted from the first one, not on multiples of 8.
  EXPECT_EQ(shown[0], L"QuorvaneTornado: breaking frame 3 / 22  (0 flying)");
  EXPECT_EQ(shown[2], L"QuorvaneTornado: breaking frame 19 / 22  (0 flying)");
}

// A wall, a row of cars and loose trees in a strong tornado passing through them.
TnDestruct Town() {
  // Each call builds an equal town from fixed numbers, so solves of separate copies can be
  // compared. Walls, cars and trees together give glued, loose and tree pieces in one solve.
  TnDestruct d;
  tn::test::AddWall(d, 12, 5, Point3(-6, 8, 0), 1.0f, 0.5f, 1);
  tn::test::AddWall(d, 6, 4, Point3(10, -12, 0), 1.5f, 0.4f, 2);
  for (int i = 0; i < 6; ++i) {
    d.pieces.push_back(BoxPiece(Point3(-20.0f + 6 * i, -4, 0), Point3(-16.0f + 6 * i, -2, 1.5f),
                                kTnPieceLoose, 10 + i));
    d.pieces.push_back(BoxPiece(Point3(-18.0f + 6 * i, 4, 0), Point3(-17.5f + 6 * i, 4.5f, 6),
                                kTnPieceTree, 20 + i));
  }
  // The same wind as the test below solves with; change both together.
  tn::test::Strengthen(d, PassingTrack(120, -80.0f, 20.0f));
  return d;
}

// Tracks are compared bit by bit, without a tolerance: even 0 and -0 count as different. Of the
// collapses only the number is compared.
bool SameTracks(const TnDestruct& a, const TnDestruct& b) {
  if (a.pieces.size() != b.pieces.size() || a.collapses.size() != b.collapses.size()) return false;
  for (size_t i = 0; i < a.pieces.size(); ++i) {
    const TnPiece& p = a.pieces[i];
    const TnPiece& q = b.pieces[i];
    if (p.breakFrame != q.breakFrame || p.track.size() != q.track.size()) return false;
    // An empty track may have a null data pointer, which memcmp must not be given even for zero
    // bytes.
    if (!p.track.empty() &&
        std::memcmp(p.track.data(), q.track.data(), p.track.size() * sizeof(float)) != 0)
      return false;
  }
  return true;
}

TEST(SolvePieces, TracksAreTheSameOnEveryRunAndAtAnyThreadCount) {
  const auto track = PassingTrack(120, -80.0f, 20.0f);
  TnDestruct first = Town();
  TnDestruct second = Town();
  TnDestruct one = Town();
  TnDestruct eight = Town();
  Solve(first, track);
  Solve(second, track);
  // The arenas limit how many threads may work on a solve. One thread and eight must add up forces
  // in the same order, or rounding would drive the tracks apart.
  tbb::task_arena(1).execute([&] { Solve(one, track); });
  tbb::task_arena(8).execute([&] { Solve(eight, track); });
  // Guards the comparisons below: towns in which little breaks or flies would be equal for no good
  // reason.
  ASSERT_GT(Broken(first), 20);
  int flown = 0;
  for (const TnPiece& p : first.pieces) flown += p.TrackFrames() > 0 ? 1 : 0;
  EXPECT_GT(flown, 20);
  EXPECT_TRUE(SameTracks(first, second));
  EXPECT_TRUE(SameTracks(first, one));
  EXPECT_TRUE(SameTracks(one, eight));
}

}  // namespace
