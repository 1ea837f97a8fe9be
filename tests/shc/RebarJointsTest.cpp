/*
 * Builds small box towers over a fake engine scene, breaks bonds by hand and checks the joints
 * that then hold the freed pieces. A tower's settings name the rebar pairs and the strength;
 * BreakAndSplit flags a bond and splits its cluster, and the resulting joint appears in the
 * scene's list. UpdateRebarJoints can be run again later to keep, release or retire it. World and
 * scene are tied by rebarJoints, keyed by bond, whose entries hold an index into that list.
 * Released joints stay in the list, so earlier indices remain valid.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "shc/PxWorld.h"
#include "tests/shc/EngineScenes.h"

namespace shc {
namespace {

using test::BuildFakeRoad;

constexpr float kPi = 3.14159265358979f;

// A tower of unit cubes on a fixed base, every bond a rebar pair.
std::unique_ptr<test::FakeRoad> RebarTower(int count, float strengthPerArea = 1e6f) {
  // Needs a count of at least 1, since piece 0 is always anchored. Tower puts bond i between
  // pieces i and i + 1, so rebar pair i and bond i name the same two pieces.
  WorldSettings s = test::MetreSettings();
  s.pieceAnchored.assign(count, 0);
  s.pieceAnchored[0] = 1;
  s.rebarStrengthPerArea = strengthPerArea;
  for (int i = 0; i + 1 < count; ++i) s.rebarPairs.push_back({i, i + 1});
  return BuildFakeRoad(test::Tower(count), s);
}

// The flag must be set before the split, which reads it to find the islands. The cluster is looked
// up through the piece numbered like the bond; this works because in these scenes bond i starts at
// piece i.
void BreakAndSplit(test::FakeRoad& road, int bond) {
  road.world.broken[bond] = 1;
  road.px->SplitIslands(road.world.bonds, road.world.broken, {road.px->pieceActor[bond]});
}

TEST(RebarJoints, JointParametersFollowTheSettings) {
  auto road = RebarTower(2);
  ASSERT_TRUE(road->px);
  BreakAndSplit(*road, 0);
  const PxWorld& px = *road->px;
  ASSERT_EQ(road->scene->joints.size(), 1u);
  const engine::JointDesc& d = road->scene->joints[0].desc;
  EXPECT_EQ(d.actor0, px.actors[px.pieceActor[0]]);
  EXPECT_EQ(d.actor1, px.actors[px.pieceActor[1]]);
  // The frames sit at the bond point (z = 1) with the world's axes.
  EXPECT_FLOAT_EQ(engine::Apply(road->scene->GlobalPose(d.actor0), d.frame0.position).z, 1.0f);
  EXPECT_FLOAT_EQ(engine::Apply(road->scene->GlobalPose(d.actor1), d.frame1.position).z, 1.0f);
  // Springs from the only dynamic actor's mass (2400 kg) at 6 rad/s, slack 5 % of 1 m.
  const float m = 2400.0f, I = m / 6.0f;
  EXPECT_FLOAT_EQ(d.linearLimit, 0.05f);
  // The stiffness is rate squared times mass, 36 x 2400 = 86400 N/m, and the damping 2 x 2400 x 6
  // = 28800 is critical for that spring.
  EXPECT_FLOAT_EQ(d.linearStiffness, 36.0f * m);
  EXPECT_FLOAT_EQ(d.linearDamping, 2.0f * m * 6.0f);
  EXPECT_FALSE(d.linearLocked);
  EXPECT_FLOAT_EQ(d.swingLimit, 25.0f * kPi / 180.0f);
  // The twist range is 25 degrees in total, half to each side, while the swing limit is 25 degrees
  // by itself.
  EXPECT_FLOAT_EQ(d.twistLow, -12.5f * kPi / 180.0f);
  EXPECT_FLOAT_EQ(d.twistHigh, 12.5f * kPi / 180.0f);
  // The same spring rule with inertia in place of mass: a unit cube has I = 2400 / 6 = 400, so
  // 14400 and 4800.
  EXPECT_FLOAT_EQ(d.angularStiffness, 36.0f * I);
  EXPECT_FLOAT_EQ(d.angularDamping, 2.0f * I * 6.0f);
  EXPECT_FALSE(d.angularFree);
  // 1e6 per square metre over a 1 m^2 bond. The torque is the force times the piece size, here 1
  // m, so the two numbers agree.
  EXPECT_FLOAT_EQ(d.breakForce, 1e6f);
  EXPECT_FLOAT_EQ(d.breakTorque, 1e6f);
  const RebarJoint& entry = px.rebarJoints.at(0);
  EXPECT_EQ(entry.joint, 0);
  EXPECT_FALSE(entry.snapped);

  // An update with nothing changed keeps the joint.
  road->px->UpdateRebarJoints(road->world.bonds, road->world.broken);
  // A remade joint would lengthen the list and release the old one, so both checks together show
  // that it was left alone.
  EXPECT_EQ(road->scene->joints.size(), 1u);
  EXPECT_FALSE(road->scene->joints[0].released);
}

TEST(RebarJoints, SwitchesAtCreation) {
  test::ScopedEnv rom("SHC_ROM", "12");
  test::ScopedEnv slack("SHC_RSLACK", "0.5");
  test::ScopedEnv lock("SHC_RLOCK", "");
  test::ScopedEnv free("SHC_RFREEANG", "1");
  // The variables are already set here, as the split below makes the joint and fills in the
  // descriptor under test.
  auto road = RebarTower(2);
  BreakAndSplit(*road, 0);
  ASSERT_EQ(road->scene->joints.size(), 1u);
  const engine::JointDesc& d = road->scene->joints[0].desc;
  // Stiffness grows with the square of the rate and damping linearly: from 6 to 12 rad/s gives
  // factors of 4 and 2.
  EXPECT_FLOAT_EQ(d.linearStiffness, 144.0f * 2400.0f) << "four times the stiffness";
  EXPECT_FLOAT_EQ(d.linearDamping, 2.0f * 2400.0f * 12.0f) << "twice the damping";
  EXPECT_FLOAT_EQ(d.linearLimit, 0.5f);
  EXPECT_TRUE(d.linearLocked);
  EXPECT_TRUE(d.angularFree);
}

TEST(RebarJoints, NotANumberKeepsTheDefault) {
  test::ScopedEnv rom("SHC_ROM", "fast");
  auto road = RebarTower(2);
  BreakAndSplit(*road, 0);
  ASSERT_EQ(road->scene->joints.size(), 1u);
  // Text that does not parse leaves the rate at 6 rad/s, hence 36, and not at zero, which would
  // give a joint without a spring.
  EXPECT_FLOAT_EQ(road->scene->joints[0].desc.linearStiffness, 36.0f * 2400.0f);
}

TEST(RebarJoints, RebuiltBetweenTheNewActorsAfterASplit) {
  auto road = RebarTower(3);
  ASSERT_TRUE(road->px);
  BreakAndSplit(*road, 0);
  ASSERT_EQ(road->scene->joints.size(), 1u);
  // Kept as a copy, because the second split replaces this actor and the old id is needed for the
  // comparison below.
  const engine::ActorId upper = road->scene->joints[0].desc.actor1;
  // The upper pair splits: piece 1 moves to a new actor, so its joint is made again.
  BreakAndSplit(*road, 1);
  const PxWorld& px = *road->px;
  ASSERT_GE(road->scene->joints.size(), 2u);
  EXPECT_TRUE(road->scene->joints[0].released);
  const engine::JointDesc& again = road->scene->joints[1].desc;
  EXPECT_EQ(again.actor0, px.actors[px.pieceActor[0]]);
  EXPECT_EQ(again.actor1, px.actors[px.pieceActor[1]]);
  EXPECT_NE(again.actor1, upper);
  // And the new broken bond between pieces 1 and 2 got its own joint.
  ASSERT_EQ(road->scene->joints.size(), 3u);
  EXPECT_EQ(road->scene->joints[2].desc.actor0, px.actors[px.pieceActor[1]]);
  EXPECT_EQ(road->scene->joints[2].desc.actor1, px.actors[px.pieceActor[2]]);
  // Bond 0's entry has moved on from joint 0 to its replacement, and bond 1 points at the joint
  // made after it.
  EXPECT_EQ(px.rebarJoints.at(0).joint, 1);
  EXPECT_EQ(px.rebarJoints.at(1).joint, 2);
}

TEST(RebarJoints, SnappedJointsStaySnapped) {
  auto road = RebarTower(2);
  BreakAndSplit(*road, 0);
  ASSERT_EQ(road->scene->joints.size(), 1u);
  // Plays the engine's part: the joint gave way under load, and the next update has to notice it.
  road->scene->joints[0].broken = true;
  road->px->UpdateRebarJoints(road->world.bonds, road->world.broken);
  EXPECT_TRUE(road->scene->joints[0].released);
  EXPECT_TRUE(road->px->rebarJoints.at(0).snapped);
  // The bond is still broken and its pieces are still apart, so the snapped entry must outlast the
  // first update to prevent a new joint.
  road->px->UpdateRebarJoints(road->world.bonds, road->world.broken);
  EXPECT_EQ(road->scene->joints.size(), 1u) << "never made again";
}

TEST(RebarJoints, NoneWithoutStrengthOrBetweenTwoAnchors) {
  auto road = RebarTower(2, 0.0f);
  BreakAndSplit(*road, 0);
  EXPECT_TRUE(road->scene->joints.empty());

  WorldSettings s = test::MetreSettings();
  // With both pieces fixed there is no moving body for a joint to hold, even though strength and
  // pair are given.
  s.pieceAnchored = {1, 1};
  s.rebarStrengthPerArea = 1e6f;
  s.rebarPairs = {{0, 1}};
  road = BuildFakeRoad(test::Tower(2), s);
  road->world.broken[0] = 1;
  road->px->SplitIslands(road->world.bonds, road->world.broken, {0});
  EXPECT_TRUE(road->scene->joints.empty());
  // The bond was examined and keeps an empty entry for later.
  EXPECT_EQ(road->px->rebarJoints.count(0), 1u);
  EXPECT_FALSE(road->px->rebarJoints.at(0).snapped);
}

TEST(RebarJoints, SmallestPieceSetsTheSizeAndAreaHasAFloor) {
  FractureResult r;
  r.pieces.push_back(test::BoxPiece(V3(0, 0, 0.25f), V3(0.25f, 0.25f, 0.25f)));  // 0.5 m
  r.pieces.push_back(test::BoxPiece(V3(0, 0, 0.55f), V3(0.05f, 0.05f, 0.05f)));  // 0.1 m
  PieceBond b;
  b.a = 0;
  b.b = 1;
  b.centroid = V3(0, 0, 0.5f);
  // A zero area would give a joint that breaks at no load. The floor of 1e-4 m^2 gives 1e-4 x 2e6
  // = 200 N instead.
  b.area = 0.0f;
  r.bonds.push_back(b);
  WorldSettings s = test::MetreSettings();
  s.pieceAnchored = {1, 0};
  s.rebarStrengthPerArea = 2e6f;
  s.rebarPairs = {{0, 1}};
  auto road = BuildFakeRoad(r, s);
  BreakAndSplit(*road, 0);
  ASSERT_EQ(road->scene->joints.size(), 1u);
  const engine::JointDesc& d = road->scene->joints[0].desc;
  // Slack is 5 % of the smaller piece's 0.1 m, not of the fixed piece's 0.5 m; the torque uses
  // that size too, 0.1 x 200 = 20.
  EXPECT_NEAR(d.linearLimit, 0.005f, 1e-6f);
  EXPECT_FLOAT_EQ(d.breakForce, 1e-4f * 2e6f);
  EXPECT_NEAR(d.breakTorque, 0.1f * d.breakForce, 1e-3f);
}

}  // namespace
}  // namespace shc
