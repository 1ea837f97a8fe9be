// Mass, drag area and strength of pieces: the statistics by kind, the hashed and height-dependent
// strength with its cap, and the peak wind along the path that decides what breaks.
#include "destruction/PieceStrength.h"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/destruction/PieceScenes.h"

namespace {

using tn::test::BoxPiece;

TEST(PieceStrength, StatisticsFollowTheBoxAndTheKind) {
  struct Case {
    int kind;
    float massFactor;  // kind's factor x its weight parameter at the defaults
  };
  const Case cases[] = {
      {0, 1.0f}, {1, 60.0f}, {2, 4.0f * 0.5f}, {3, 8.0f * 0.7f}, {7, 8.0f * 0.7f}};
  for (const Case& c : cases) {
    TnDestruct d;
    // 2 x 1 x 0.1 m in centimetres.
    d.pieces.push_back(BoxPiece(Point3(100, 0, 0), Point3(300, 100, 10), c.kind));
    SetPieceStatistics(d, 100.0f, TnStrengthSettings());
    const TnPiece& p = d.pieces[0];
    EXPECT_EQ(p.restPosition, Point3(200, 50, 5)) << c.kind;
    EXPECT_FLOAT_EQ(p.size, 2.0f);
    // The thin side counts as 0.3 m for the mass.
    EXPECT_FLOAT_EQ(p.mass, 2.0f * 1.0f * 0.3f * 12.0f * c.massFactor) << c.kind;
    EXPECT_FLOAT_EQ(p.dragArea, (0.1f * 1.0f + 1.0f * 2.0f + 0.1f * 2.0f) / 3.0f);
    EXPECT_TRUE(p.bounds.pmin.Equals(Point3(1, 0, 0)) && p.bounds.pmax.Equals(Point3(3, 1, 0.1f)));
  }
}

TEST(PieceStrength, SmallPiecesKeepTheFloorsAndOwnNodesUseTheirBox) {
  TnDestruct d;
  d.pieces.push_back(BoxPiece(Point3(0, 0, 0), Point3(0.01f, 0.01f, 0.01f)));
  TnPiece own;
  own.ownNode = true;
  own.kind = kTnPieceLoose;
  own.nodeBox = Box3(Point3(0, 0, 0), Point3(4, 2, 1.5f));
  d.pieces.push_back(own);
  SetPieceStatistics(d, 1.0f, TnStrengthSettings());
  EXPECT_FLOAT_EQ(d.pieces[0].size, 0.3f);
  EXPECT_FLOAT_EQ(d.pieces[0].mass, 0.05f * 12.0f);
  EXPECT_FLOAT_EQ(d.pieces[0].dragArea, 0.1f);
  EXPECT_EQ(d.pieces[1].restPosition, Point3(2, 1, 0.75f));
  EXPECT_FLOAT_EQ(d.pieces[1].size, 4.0f);
  EXPECT_FLOAT_EQ(d.pieces[1].mass, 4.0f * 2.0f * 1.5f * 12.0f * 60.0f);
}

TEST(PieceStrength, StrengthIsCappedByTheFunnelAndFallsWithHeight) {
  TnDestruct d;
  // One node, one group, so the hash is the same: only the height differs.
  for (int z = 0; z < 10; z += 3) {
    d.pieces.push_back(BoxPiece(Point3(0, 0, z), Point3(1, 1, z + 1)));
    d.pieces.back().group = 77;
  }
  TnStrengthSettings s;
  s.maxWind = 1000.0f;  // no cap
  SetPieceStatistics(d, 1.0f, s);
  SetPieceStrengths(d, 1.0f, s);
  for (size_t i = 1; i < d.pieces.size(); ++i)
    EXPECT_LT(d.pieces[i].strength, d.pieces[i - 1].strength) << i;
  // rel 0.05 at the bottom and 0.95 at the top of a 10 m node.
  EXPECT_NEAR(d.pieces.front().strength / d.pieces.back().strength,
              (0.95f * 0.35f + 1.0f) / (0.05f * 0.35f + 1.0f), 1e-5f);

  struct Cap {
    float factor;
    float cap;
  };
  TnStrengthSettings strong;
  strong.damageWind = 100.0f;  // above every cap
  for (const Cap& c : {Cap{1.0f, 0.55f * 70.0f}, Cap{2.5f, 0.55f * 70.0f * 1.6f}}) {
    TnDestruct one;
    one.pieces.push_back(BoxPiece(Point3(0, 0, 0), Point3(1, 1, 1)));
    one.pieces[0].strengthFactor = c.factor;
    SetPieceStatistics(one, 1.0f, strong);
    SetPieceStrengths(one, 1.0f, strong);
    EXPECT_FLOAT_EQ(one.pieces[0].strength, c.cap) << c.factor;
  }
}

TEST(PieceStrength, PeakWindDecidesWhatBreaks) {
  struct Case {
    const char* name;
    float factor;
    int kind;
    float peak;
    float before;
    float lo;  // expected range of the strength after
    float hi;
  };
  // The strongest wind any piece meets is 100 m/s (the first case).
  const Case cases[] = {
      {"strongest", 1.0f, 0, 100.0f, 500.0f, 70.0f, 95.0f},
      {"far, weak stays whole", 1.0f, 0, 40.0f, 10.0f, 45.0f, 45.0f},
      {"far, strong keeps its own", 1.0f, 0, 40.0f, 60.0f, 60.0f, 60.0f},
      {"near breaks below its peak", 1.0f, 0, 50.0f, 200.0f, 35.0f, 47.5f},
      {"near and already weak", 1.0f, 0, 50.0f, 5.0f, 5.0f, 5.0f},
      {"weak factor breaks sooner", 0.25f, 0, 50.0f, 200.0f, 0.35f * 50.0f, 0.475f * 50.0f},
      {"car spread", 1.0f, 1, 50.0f, 200.0f, 35.0f * 0.7f, 47.5f * 2.3f},
      {"factor 100000 still counts", 100000.0f, 0, 50.0f, 1e9f, 35.0f, 47.5f},
      {"factor 1e6 left alone", 1000000.0f, 0, 50.0f, 3.2e7f, 3.2e7f, 3.2e7f},
  };
  TnDestruct d;
  std::vector<float> peak;
  for (const Case& c : cases) {
    d.pieces.push_back(BoxPiece(Point3(0, 0, 0), Point3(1, 1, 1), c.kind));
    d.pieces.back().strengthFactor = c.factor;
    d.pieces.back().strength = c.before;
    peak.push_back(c.peak);
  }
  ApplyPeakWind(d, peak);
  for (size_t i = 0; i < d.pieces.size(); ++i) {
    EXPECT_GE(d.pieces[i].strength, cases[i].lo) << cases[i].name;
    EXPECT_LE(d.pieces[i].strength, cases[i].hi) << cases[i].name;
  }
  EXPECT_FLOAT_EQ(d.pieces[1].strength, 1.1f * 40.0f + 1.0f);
}

TEST(PieceStrength, AStayPieceKeepsItsHugeStrength) {
  TnDestruct d;
  tn::test::AddWall(d, 4, 2, Point3(-2, 0, 0));
  d.pieces[0].strengthFactor = kTnUnbreakableFactor;
  tn::test::Strengthen(d, tn::test::PassingTrack(48, -30.0f, 20.0f));
  const float damage = TnStrengthSettings().damageWind;
  EXPECT_GE(d.pieces[0].strength, kTnUnbreakableFactor * damage * 0.75f);
  EXPECT_LE(d.pieces[0].strength, kTnUnbreakableFactor * damage * 1.25f * 1.35f);
  for (size_t i = 1; i < d.pieces.size(); ++i) EXPECT_LT(d.pieces[i].strength, 100.0f);
}

TEST(PieceStrength, StrengthsAndAxesAreTheSameOnEveryBuild) {
  const auto build = [] {
    TnDestruct d;
    tn::test::AddWall(d, 6, 3, Point3(-3, 20, 0));
    d.pieces[4].kind = kTnPieceTree;
    tn::test::Strengthen(d, tn::test::PassingTrack(60, -60.0f, 25.0f));
    return d;
  };
  const TnDestruct a = build();
  const TnDestruct b = build();
  for (size_t i = 0; i < a.pieces.size(); ++i) {
    EXPECT_EQ(a.pieces[i].strength, b.pieces[i].strength) << i;
    EXPECT_EQ(a.pieces[i].axis, b.pieces[i].axis) << i;
    EXPECT_NEAR(a.pieces[i].axis.Length(), 1.0f, 1e-5f) << i;
    EXPECT_GT(a.pieces[i].strength, 0.0f);
  }
  // Pieces differ by their hash.
  EXPECT_NE(a.pieces[0].axis, a.pieces[1].axis);
}

TEST(PieceStrength, PeakWindIsTheSameAtAnyThreadCount) {
  TnDestruct d;
  for (int i = 0; i < 300; ++i)
    d.pieces.push_back(
        BoxPiece(Point3(i * 0.7f - 100.0f, (i % 17) * 3.0f, 0), Point3(i * 0.7f - 99.0f, 1, 2)));
  SetPieceStatistics(d, 1.0f, TnStrengthSettings());
  const auto track = tn::test::PassingTrack(40, -80.0f, 30.0f);
  std::vector<float> one, eight;
  tbb::task_arena(1).execute([&] { one = PeakWindAtPieces(d, track, 0, 39, 1.0f); });
  tbb::task_arena(8).execute([&] { eight = PeakWindAtPieces(d, track, 0, 39, 1.0f); });
  ASSERT_EQ(one.size(), d.pieces.size());
  EXPECT_EQ(std::memcmp(one.data(), eight.data(), one.size() * sizeof(float)), 0);
  // The largest |WindAt| over the frames, as the vortex record itself answers it.
  for (size_t i = 0; i < d.pieces.size(); i += 37) {
    float best = 0.0f;
    for (const tn::VortexParams& v : track) {
      float w[3];
      const Point3& p = d.pieces[i].restPosition;
      v.WindAt(p.x, p.y, p.z, w);
      best = std::max(best, std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]));
    }
    EXPECT_FLOAT_EQ(one[i], best) << i;
  }
  // A range past the track's end stops at its last record; an empty range meets no wind.
  EXPECT_EQ(PeakWindAtPieces(d, track, 0, 1000, 1.0f), one);
  EXPECT_EQ(PeakWindAtPieces(d, track, 5, 4, 1.0f), std::vector<float>(d.pieces.size(), 0.0f));
}

}  // namespace
