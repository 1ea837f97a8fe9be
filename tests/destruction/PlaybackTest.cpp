// Playback of the hand-built destruction: which pieces show at a frame and where their tracks
// put them, the map coordinates beside the corners, the same output at any thread count, and
// the spark arcs' frames and shape.
#include "destruction/Playback.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <cstring>
#include <random>

#include "tests/destruction/DestructFixture.h"

namespace tn::test {
namespace {

struct Played {
  std::vector<Point3> corners;
  std::vector<uint16_t> ids;
  std::vector<Point3> uvw;
};

Played Play(const TnDestruct& d, int frame, const Matrix3& toObject = Matrix3()) {
  Played p;
  AppendPiecesAtFrame(d, PlaybackFrame(d, frame * GetTicksPerFrame()), toObject, p.corners,
                      p.ids, p.uvw);
  return p;
}

// Corner c of a piece resting at `rest`, turned by angle about z and moved to `at`.
Point3 Posed(const Point3& c, const Point3& rest, float angle, const Point3& at) {
  const Point3 v = c - rest;
  const float s = std::sin(angle), co = std::cos(angle);
  return Point3(v.x * co - v.y * s, v.x * s + v.y * co, v.z) + at;
}

void ExpectNear(const Point3& a, const Point3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST(Playback, PiecesShowFromTheirNodesFirstBreakAndTimesClampToTheRange) {
  const DestructFixture f = MakeDestructFixture();
  const TnDestruct& d = *f.destruct;
  struct Row {
    int frame;
    size_t corners;  // pieces 0 and 1 from frame 5, piece 2 from frame 10; never 3 or 4
  } rows[] = {{-30, 0}, {0, 0}, {4, 0}, {5, 9}, {9, 9}, {10, 12}, {20, 12}, {400, 12}};
  for (const Row& r : rows) {
    const Played p = Play(d, r.frame);
    EXPECT_EQ(p.corners.size(), r.corners) << r.frame;
    EXPECT_EQ(p.ids.size(), r.corners / 3) << r.frame;
    EXPECT_EQ(p.uvw.size(), p.corners.size()) << r.frame;
  }
  // Before the range plays as its first frame, after it as its last.
  EXPECT_EQ(PlaybackFrame(d, -30 * GetTicksPerFrame()), 0);
  EXPECT_EQ(PlaybackFrame(d, 400 * GetTicksPerFrame()), 20);
  const Played last = Play(d, 20), after = Play(d, 400);
  EXPECT_EQ(std::memcmp(last.corners.data(), after.corners.data(), 12 * last.corners.size()), 0);
  EXPECT_EQ(Play(d, 10).ids, (std::vector<uint16_t>{10, 11, 12, 13}));
}

TEST(Playback, TracksPlaceThePiecesAndTheLastSampleHolds) {
  const DestructFixture f = MakeDestructFixture();
  const TnDestruct& d = *f.destruct;
  const TnPiece& p0 = d.pieces[0];
  const TnPiece& p1 = d.pieces[1];
  const TnPiece& p2 = d.pieces[2];
  // Sample k of piece 0 stands at (11 + k, 0.5, 0.5 + 2k), turned 0.4 k about z.
  for (int frame : {5, 7, 8, 15}) {
    const int k = std::min(frame - 5, 3);
    const Played p = Play(d, frame);
    const Point3 at(11.0f + k, 0.5f, 0.5f + 2.0f * k);
    for (size_t i = 0; i < p0.corners.size(); ++i)
      ExpectNear(p.corners[i], Posed(p0.corners[i], p0.restPosition, 0.4f * k, at));
    // A piece of a broken node that never breaks itself stays at rest.
    for (size_t i = 0; i < p1.corners.size(); ++i) ExpectNear(p.corners[6 + i], p1.corners[i]);
  }
  // Piece 2 breaks at 10 with an empty track: at rest after its break frame.
  const Played p = Play(d, 18);
  for (size_t i = 0; i < p2.corners.size(); ++i) ExpectNear(p.corners[9 + i], p2.corners[i]);
}

TEST(Playback, MapCoordinatesRunBesideTheCornersWithZerosForPiecesWithout) {
  const DestructFixture f = MakeDestructFixture();
  const Played p = Play(*f.destruct, 12);
  ASSERT_EQ(p.uvw.size(), 12u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(p.uvw[i].x, f.destruct->pieces[0].cornerUvw[i].x);
  for (size_t i = 6; i < 9; ++i) EXPECT_TRUE(p.uvw[i] == Point3(0, 0, 0)) << i;
  for (size_t i = 9; i < 12; ++i) EXPECT_EQ(p.uvw[i].y, 0.5f);
}

TEST(Playback, OutputIsAppendedAndTakenIntoTheObjectsSpace) {
  const DestructFixture f = MakeDestructFixture();
  Played p;
  p.corners.assign(4, Point3(7, 7, 7));
  p.ids.assign(2, 99);
  p.uvw.assign(4, Point3(1, 1, 1));
  const Matrix3 toObject = Inverse(TransMatrix(Point3(100, -50, 2)));
  AppendPiecesAtFrame(*f.destruct, 6, toObject, p.corners, p.ids, p.uvw);
  ASSERT_EQ(p.corners.size(), 4u + 9u);
  EXPECT_TRUE(p.corners[3] == Point3(7, 7, 7));
  EXPECT_EQ(p.ids[1], 99);
  EXPECT_EQ(p.ids[2], 10);
  EXPECT_EQ(p.uvw.size(), p.corners.size());
  const Played world = Play(*f.destruct, 6);
  for (size_t i = 0; i < world.corners.size(); ++i)
    ExpectNear(p.corners[4 + i], world.corners[i] - Point3(100, -50, 2));
}

TEST(Playback, TheSameAtAnyThreadCount) {
  // Many pieces of many nodes with tracks of random length.
  TnDestruct d;
  d.firstFrame = 0;
  d.lastFrame = 60;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int i = 0; i < 3000; ++i) {
    TnPiece p = FixturePiece(uint32_t(i % 40), Point3(u(rng) * 50, u(rng) * 50, 0), 1 + i % 7,
                             10, i % 3 != 0);
    if (i % 5 != 0) {
      p.breakFrame = 10 + i % 30;
      for (int k = 0; k < i % 20; ++k)
        AppendSample(p.track, Point3(u(rng), u(rng), u(rng)) * 30.0f, u(rng) * 3.0f);
    }
    d.pieces.push_back(std::move(p));
  }
  for (uint32_t n = 0; n < 40; ++n) d.firstBreak[n] = int32_t(5 + n);
  const Matrix3 toObject = Inverse(RotateZMatrix(0.3f) * TransMatrix(Point3(3, 4, 5)));
  Played one, eight;
  {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
    one = Play(d, 33, toObject);
  }
  {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 8);
    eight = Play(d, 33, toObject);
  }
  ASSERT_EQ(one.corners.size(), eight.corners.size());
  ASSERT_GT(one.corners.size(), 1000u);
  EXPECT_EQ(std::memcmp(one.corners.data(), eight.corners.data(), 12 * one.corners.size()), 0);
  EXPECT_EQ(one.ids, eight.ids);
  EXPECT_EQ(std::memcmp(one.uvw.data(), eight.uvw.data(), 12 * one.uvw.size()), 0);
}

std::vector<TnArcSegment> Arcs(const std::vector<TnSparkArc>& arcs, int frame) {
  std::vector<TnArcSegment> s;
  AppendSparkArcs(arcs, frame, s);
  return s;
}

TEST(SparkArcs, BothEndFramesAreIncludedAndAboutAThirdOfTheFramesAreDark) {
  TnSparkArc arc;
  arc.startFrame = 0;
  arc.endFrame = 999;
  arc.a = Point3(0, 0, 10);
  arc.b = Point3(5, 0, 0);
  arc.piece = 7;
  int dark = 0, lit = -1;
  for (int f = 0; f <= 999; ++f) {
    const size_t n = Arcs({arc}, f).size();
    EXPECT_TRUE(n == 0 || n == 10) << f;
    if (n == 0) ++dark;
    if (n == 10 && lit < 0 && f > 0) lit = f;
  }
  EXPECT_GT(dark, 300);
  EXPECT_LT(dark, 400);
  ASSERT_GT(lit, 0);
  // An arc of one lit frame: drawn at its start (= end) frame, not a frame either side.
  arc.startFrame = arc.endFrame = lit;
  EXPECT_EQ(Arcs({arc}, lit).size(), 10u);
  EXPECT_TRUE(Arcs({arc}, lit - 1).empty());
  EXPECT_TRUE(Arcs({arc}, lit + 1).empty());
}

TEST(SparkArcs, TenJoinedSegmentsFromAToExactlyBTheSameEveryTime) {
  TnSparkArc arc;
  arc.startFrame = 0;
  arc.endFrame = 200;
  arc.a = Point3(1.3f, -7.1f, 12.9f);
  arc.b = Point3(4.7f, 3.3f, 0.1f);
  arc.piece = 3;
  int drawn = 0;
  for (int f = 0; f <= 200; ++f) {
    const std::vector<TnArcSegment> s = Arcs({arc}, f);
    if (s.empty()) continue;
    ++drawn;
    ASSERT_EQ(s.size(), 10u);
    EXPECT_EQ(s[0].a.x, arc.a.x);
    EXPECT_EQ(s[9].b.x, arc.b.x);
    EXPECT_EQ(s[9].b.y, arc.b.y);
    EXPECT_EQ(s[9].b.z, arc.b.z);
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(s[i].width, 0.08f);
      EXPECT_EQ(s[i].brightness, s[0].brightness);
      if (i < 9) {
        EXPECT_EQ(std::memcmp(&s[i].b, &s[i + 1].a, 12), 0);
        const float t = float(i + 1) / 10.0f;
        EXPECT_LE(std::fabs(s[i].b.x - (arc.a.x + (arc.b.x - arc.a.x) * t)), 0.9f);
        EXPECT_LE(std::fabs(s[i].b.z - (arc.a.z + (arc.b.z - arc.a.z) * t)), 0.9f);
      }
    }
    EXPECT_GE(s[0].brightness, 0.6f);
    EXPECT_LT(s[0].brightness, 1.4f);
    const std::vector<TnArcSegment> again = Arcs({arc}, f);
    EXPECT_EQ(std::memcmp(s.data(), again.data(), s.size() * sizeof(TnArcSegment)), 0);
  }
  EXPECT_GT(drawn, 100);
}

}  // namespace
}  // namespace tn::test
