#include <gtest/gtest.h>

#include <cmath>

#include "shc/PxWorld.h"
#include "tests/shc/EngineScenes.h"

namespace shc {
namespace {

using test::BuildFakeRoad;

WorldSettings Floating() {
  WorldSettings s = test::MetreSettings();
  s.anchorGround = false;
  s.sleepBonded = false;
  return s;
}

TEST(IslandSplit, HitsBreakBondsWithinTheirRadius) {
  // A floating tower of 6 unit cubes with 50 kN bonds at z = 1, 2, ...; hits on piece 0 at its
  // centre (z = 0.5).
  struct Case {
    float timesMean;
    std::vector<int> broken;
  } cases[] = {
      {0.4f, {0, 0, 0, 0, 0}},  // under half the mean strength: nothing
      // 8 x: radius (1 + 0.5 log2 8) x 1 m = 2.5 m; (1 - r / 2.5)^2 x 400 kN beats 50 kN at
      // r = 0.5 and 1.5, not at 2.5.
      {8.0f, {1, 1, 0, 0, 0}},
      // 1000 x: the radius stops at 4 m; 5e7 x (1 - 3.5/4)^2 still breaks at 3.5 m.
      {1000.0f, {1, 1, 1, 1, 0}},
  };
  for (const Case& c : cases) {
    auto road = BuildFakeRoad(test::Tower(6), Floating());
    ASSERT_TRUE(road->px);
    const float mean = road->world.bonds[0].strength;
    road->px->BreakAtHits(road->world.bonds, road->world.broken, 1.0f,
                          {Hit{0, V3(0, 0, 0.5f), c.timesMean * mean}});
    EXPECT_EQ(road->world.broken, c.broken) << c.timesMean;
  }
}

TEST(IslandSplit, HitTargetsNeedBondsAndAClusterOfTwo) {
  auto road = BuildFakeRoad(test::Tower(3), Floating());
  std::vector<int>& broken = road->world.broken;
  broken[0] = 1;
  // Piece 0's only bond is broken (k = 0): never a target, whatever the force.
  road->px->BreakAtHits(road->world.bonds, broken, 1.0f, {Hit{0, V3(0, 0, 0.5f), 1e12f}});
  EXPECT_EQ(broken[1], 0);
  // Bad pieces are skipped.
  road->px->BreakAtHits(road->world.bonds, broken, 1.0f, {Hit{-1, V3(), 1e12f}, Hit{7, V3(), 1}});
  EXPECT_EQ(broken[1], 0);
}

TEST(IslandSplit, NewActorsCarryThePointVelocities) {
  // Three cubes in a row along x, spinning about z and moving; the bond between 1 and 2 breaks.
  FractureResult r;
  for (int i = 0; i < 3; ++i) {
    r.pieces.push_back(test::BoxPiece(V3(i * 1.0f, 0, 5), V3(0.5f, 0.5f, 0.5f)));
  }
  for (int i = 0; i + 1 < 3; ++i) {
    PieceBond b;
    b.a = i;
    b.b = i + 1;
    b.centroid = V3(i + 0.5f, 0, 5);
    b.area = 1.0f;
    r.bonds.push_back(b);
  }
  auto road = BuildFakeRoad(r, Floating());
  ASSERT_TRUE(road->px);
  PxWorld& px = *road->px;
  ASSERT_EQ(px.actors.size(), 1u);
  const engine::ActorId old = px.actors[0];
  const V3 v(1, 2, 3), w(0, 0, 2);
  road->scene->SetLinearVelocity(old, v);
  road->scene->SetAngularVelocity(old, w);
  const V3 C = engine::Apply(road->scene->GlobalPose(old), road->scene->MassFrame(old).position);
  EXPECT_NEAR(C.x, 1.0f, 1e-5f);

  road->world.broken[1] = 1;
  px.SplitIslands(road->world.bonds, road->world.broken, {0, 0});
  EXPECT_EQ(px.actors[0], engine::kNone);
  EXPECT_TRUE(road->scene->Actor(old).released);
  EXPECT_TRUE(road->scene->Actor(old).releasedWaking);
  ASSERT_EQ(px.actors.size(), 3u);
  EXPECT_EQ(px.actorPieces[1], (std::vector<int>{0, 1}));
  EXPECT_EQ(px.actorPieces[2], (std::vector<int>{2}));
  EXPECT_EQ(px.pieceActor[2], 2);
  for (int a = 1; a <= 2; ++a) {
    const engine::ActorId actor = px.actors[a];
    const V3 c =
        engine::Apply(road->scene->GlobalPose(actor), road->scene->MassFrame(actor).position);
    const V3 expected = v + V3::Cross(w, c - C);
    const V3 got = road->scene->LinearVelocity(actor);
    EXPECT_NEAR(got.x, expected.x, 1e-5f) << a;
    EXPECT_NEAR(got.y, expected.y, 1e-5f) << a;
    EXPECT_NEAR(got.z, expected.z, 1e-5f) << a;
    EXPECT_FLOAT_EQ(road->scene->LinearVelocity(actor).z, 3.0f);
    EXPECT_FLOAT_EQ(road->scene->AngularVelocity(actor).z, 2.0f);
    EXPECT_FALSE(road->scene->Actor(actor).sleeping);
  }
  // The lone piece 2 at x = 2: v + w x (1, 0, 0) = (1, 4, 3).
  EXPECT_NEAR(road->scene->LinearVelocity(px.actors[2]).y, 4.0f, 1e-5f);
  // The piece poses in their actors stay what they were.
  EXPECT_FLOAT_EQ(
      engine::Apply(road->scene->GlobalPose(px.actors[2]), px.pieceLocalPose[2].position).x, 2.0f);
}

TEST(IslandSplit, WholeClustersStayAndReleasedAnchorsBecomeDynamic) {
  FractureResult r = test::Tower(3);
  WorldSettings s = test::MetreSettings();
  auto road = BuildFakeRoad(r, s);
  PxWorld& px = *road->px;
  ASSERT_EQ(px.actorAnchored[0], 1);
  const engine::ActorId before = px.actors[0];
  // Still one cluster with its fixed base: nothing changes.
  px.SplitIslands(road->world.bonds, road->world.broken, {0});
  EXPECT_EQ(px.actors.size(), 1u);
  EXPECT_EQ(px.actors[0], before);
  // The base lets go: the same three pieces become one dynamic actor, woken.
  px.pieceFixed[0] = 0;
  px.SplitIslands(road->world.bonds, road->world.broken, {0});
  ASSERT_EQ(px.actors.size(), 2u);
  EXPECT_EQ(px.actorAnchored[1], 0);
  EXPECT_FALSE(road->scene->Actor(px.actors[1]).kinematic);
  EXPECT_FALSE(road->scene->Actor(px.actors[1]).sleeping);
}

}  // namespace
}  // namespace shc
