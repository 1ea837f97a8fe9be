#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "shc/PxWorld.h"
#include "tests/shc/EngineScenes.h"

namespace shc {
namespace {

using test::BuildFakeRoad;

// Unit cubes of 2400 kg bonded over 1 m^2 with 2400 N; the first piece is fixed.
std::unique_ptr<test::FakeRoad> Anchored(const FractureResult& r) {
  WorldSettings s = test::MetreSettings();
  s.bondStrengthPerArea = 2.4f;
  s.pieceAnchored.assign(r.pieces.size(), 0);
  s.pieceAnchored[0] = 1;
  return BuildFakeRoad(r, s);
}

TEST(StressBreak, VerticalPairBreaksExactlyPastAHundredTimesItsStrength) {
  // Demand G m = 100 x 2400 = 240000 N against a capacity of 100 x factor x 2400 N.
  for (const float factor : {1.0f, std::nextafter(1.0f, 0.0f)}) {
    auto road = Anchored(test::Tower(2));
    ASSERT_TRUE(road->px);
    PxWorld& px = *road->px;
    ASSERT_EQ(px.actors.size(), 1u);
    ASSERT_FLOAT_EQ(road->world.bonds[0].strength, 2400.0f);
    px.StressBreak(road->world.bonds, road->world.broken, factor, 100.0f);
    const bool breaks = factor < 1.0f;
    EXPECT_EQ(road->world.broken[0], breaks ? 1 : 0) << factor;
    // A break splits the cluster: the fixed base stays kinematic, the top falls.
    EXPECT_EQ(px.actors.size(), breaks ? 3u : 1u);
    if (breaks) {
      EXPECT_EQ(px.actors[0], engine::kNone);
      EXPECT_EQ(px.actorAnchored[px.pieceActor[0]], 1);
      EXPECT_EQ(px.actorAnchored[px.pieceActor[1]], 0);
    }
  }
}

TEST(StressBreak, HorizontalPairCarriesFourTimes) {
  // Demand 2400 G against 4 x 2400: the break comes past G = 4.
  for (const float G : {4.0f, 4.001f}) {
    auto road = Anchored(test::SideBySide());
    ASSERT_TRUE(road->px);
    road->px->StressBreak(road->world.bonds, road->world.broken, 1.0f, G);
    EXPECT_EQ(road->world.broken[0], G > 4.0f ? 1 : 0) << G;
  }
}

TEST(StressBreak, ReachPastSixMetresAddsDemand) {
  // A beam of 9 cubes out from the fixed one, each bond as strong as the load it carries
  // (bond k holds the 8 - k cubes beyond it). Without reach every bond would be at G / 4 of
  // its capacity; the cube 8 m out multiplies its bond's demand by 3, the one 7 m out by 2.
  FractureResult r;
  for (int i = 0; i < 9; ++i) {
    r.pieces.push_back(test::BoxPiece(V3(i + 0.5f, 0, 0.5f), V3(0.5f, 0.5f, 0.5f)));
  }
  for (int i = 0; i + 1 < 9; ++i) {
    PieceBond b;
    b.a = i;
    b.b = i + 1;
    b.centroid = V3(i + 1.0f, 0, 0.5f);
    b.area = static_cast<float>(8 - i);
    r.bonds.push_back(b);
  }
  struct Case {
    float G;
    int brokenBonds;
  } cases[] = {{1.2f, 0}, {1.5f, 1}, {2.5f, 2}};
  for (const Case& c : cases) {
    auto road = Anchored(r);
    ASSERT_TRUE(road->px);
    road->px->StressBreak(road->world.bonds, road->world.broken, 1.0f, c.G);
    int count = 0;
    for (int b : road->world.broken) count += b;
    EXPECT_EQ(count, c.brokenBonds) << c.G;
    if (c.brokenBonds > 0) {
      EXPECT_EQ(road->world.broken[7], 1);
    }
  }

  // The largest ratio of the pass is printed on request, then forgotten.
  auto road = Anchored(r);
  setenv("SHC_STRESSMAX", "1", 1);
  testing::internal::CaptureStdout();
  road->px->StressBreak(road->world.bonds, road->world.broken, 1.0f, 1.2f);
  const std::string out = testing::internal::GetCapturedStdout();
  unsetenv("SHC_STRESSMAX");
  EXPECT_EQ(out, "  stress max 0.90 at (8.5 0.0 0.5) reach 8.0 down 0.00, 1 clusters\n");
  EXPECT_EQ(road->px->stressMax, 0.0f);
}

TEST(StressBreak, OnlyAnchoredClustersAndPositiveLoads) {
  WorldSettings s = test::MetreSettings();
  s.bondStrengthPerArea = 0.001f;
  s.anchorGround = false;
  s.sleepBonded = false;
  auto road = BuildFakeRoad(test::Tower(3), s);
  ASSERT_TRUE(road->px);
  road->px->StressBreak(road->world.bonds, road->world.broken, 1.0f, 9.81f);
  for (int b : road->world.broken) EXPECT_EQ(b, 0) << "a dynamic cluster does not break by stress";

  road = Anchored(test::Tower(3));
  road->px->StressBreak(road->world.bonds, road->world.broken, 0.0f, 1e6f);
  road->px->StressBreak(road->world.bonds, road->world.broken, 1.0f, 0.0f);
  for (int b : road->world.broken) EXPECT_EQ(b, 0);

  // Drag loads replace gravity when there is one per piece; no "down" advantage then.
  road->px->pieceDragLoad = {0.0f, 0.0f, 4.0f * 2400.0f + 1.0f};
  road->px->StressBreak(road->world.bonds, road->world.broken, 1.0f, 0.0f);
  EXPECT_EQ(road->world.broken[1], 1);
  EXPECT_EQ(road->world.broken[0], 1);
}

TEST(StressBreak, PiecesCutOffFromTheBaseAreNotExamined) {
  auto road = Anchored(test::Tower(3));
  ASSERT_TRUE(road->px);
  road->world.broken[0] = 1;  // the cluster still holds all three until split
  road->px->StressBreak(road->world.bonds, road->world.broken, 1e-9f, 9.81f);
  EXPECT_EQ(road->world.broken[1], 0);
}

}  // namespace
}  // namespace shc

namespace shc {
namespace {

TEST(StressBreak, BondsBesideAPieceAddToWhatItsSupportsCarry) {
  // Two columns of two cubes on fixed bases, their tops bonded side by side: each top leans on
  // its neighbour as well, so its bond down holds 1.5 times as much, past G = 150, not 100.
  FractureResult r;
  const V3 half(0.5f, 0.5f, 0.5f);
  for (const V3& at : {V3(0, 0, 0.5f), V3(0, 0, 1.5f), V3(1, 0, 0.5f), V3(1, 0, 1.5f)}) {
    r.pieces.push_back(test::BoxPiece(at, half));
  }
  for (const auto& [a, b, centroid] :
       {std::tuple{0, 1, V3(0, 0, 1)}, std::tuple{2, 3, V3(1, 0, 1)},
        std::tuple{1, 3, V3(0.5f, 0, 1.5f)}}) {
    PieceBond bond;
    bond.a = a;
    bond.b = b;
    bond.centroid = centroid;
    bond.area = 1.0f;
    r.bonds.push_back(bond);
  }
  for (const float G : {120.0f, 150.0f, 151.0f}) {
    WorldSettings s = test::MetreSettings();
    s.bondStrengthPerArea = 2.4f;
    s.pieceAnchored = {1, 0, 1, 0};
    auto road = BuildFakeRoad(r, s);
    ASSERT_TRUE(road->px);
    ASSERT_EQ(road->px->actors.size(), 1u);
    road->px->StressBreak(road->world.bonds, road->world.broken, 1.0f, G);
    const int expected = G > 150.0f ? 1 : 0;
    EXPECT_EQ(road->world.broken, (std::vector<int>{expected, expected, 0})) << G;
  }
}

}  // namespace
}  // namespace shc
