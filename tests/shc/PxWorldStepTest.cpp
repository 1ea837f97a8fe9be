#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shc/PxFilter.h"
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

FrameIn Still() {
  FrameIn in;
  in.gravity = V3();
  return in;
}

// A contact pair between two actors' shapes with one point per impulse given.
void QueueContact(test::FakeScene& scene, engine::ActorId a, int userA, engine::ActorId b,
                  int userB, bool newTouch, const std::vector<float>& impulses,
                  const V3& at = V3()) {
  engine::ContactPair pair;
  pair.actor[0] = a;
  pair.actor[1] = b;
  pair.userData[0] = userA;
  pair.userData[1] = userB;
  const engine::ActorId sides[2] = {a, b};
  const int users[2] = {userA, userB};
  for (int k = 0; k < 2; ++k) {
    if (sides[k] < 0) continue;
    const test::FakeActor& actor = scene.Actor(sides[k]);
    pair.kinematic[k] = actor.kinematic;
    for (const engine::ShapeDesc& shape : actor.shapes) {
      if (shape.userData == users[k]) {
        pair.word0[k] = shape.word0;
        pair.word1[k] = shape.word1;
      }
    }
  }
  pair.hasImpulses = !(pair.kinematic[0] && pair.kinematic[1]);
  pair.newTouch = newTouch;
  pair.firstPoint = static_cast<int>(scene.nextPoints.size());
  pair.pointCount = static_cast<int>(impulses.size());
  for (float impulse : impulses) {
    engine::ContactPoint point;
    point.position = at;
    point.impulse = impulse;
    scene.nextPoints.push_back(point);
  }
  scene.nextPairs.push_back(pair);
}

TEST(PxFilter, PairFlagsTable) {
  const ContactSwitches on{false, false}, persist{false, true}, off{true, false};
  const FilterObject piece{false, 0, 0}, cluster{false, 1, 0}, collider{true, 1, 1};
  const FilterObject anchored{true, 1, 0};
  struct Case {
    FilterObject a, b;
    ContactSwitches switches;
    std::uint32_t flags;
  } cases[] = {
      {piece, piece, on, 0x0C01},        {cluster, piece, on, 0x0E05},
      {cluster, piece, persist, 0x0E0D}, {piece, collider, on, 0x0E0D},
      {cluster, cluster, off, 0x0C01},   {collider, anchored, on, 0x060C},
      {collider, anchored, off, 0x060C}, {anchored, anchored, off, 0x060C},
  };
  for (const Case& c : cases) EXPECT_EQ(PxFilterShader(c.a, c.b, c.switches), c.flags);
  EXPECT_TRUE(PairReported(0x0E05, true));
  EXPECT_FALSE(PairReported(0x0E05, false));
  EXPECT_TRUE(PairReported(0x0E0D, false));
  EXPECT_FALSE(PairReported(0x0C01, true));

  // The engine never looks at static against kinematic, nor at two anchored clusters.
  const engine::PairSide ground{true, false, 0, 0}, kinematic{false, true, 1, 0};
  const engine::PairSide mover{false, true, 1, 1}, dynamic{false, false, 1, 0};
  EXPECT_FALSE(PxPairKept(ground, kinematic));
  EXPECT_FALSE(PxPairKept(kinematic, kinematic));
  EXPECT_TRUE(PxPairKept(kinematic, mover));
  EXPECT_TRUE(PxPairKept(ground, dynamic));
  EXPECT_TRUE(PxPairKept(kinematic, dynamic));

  // Which touching pairs the engine hands out at all: those that can reach the callback.
  const engine::PairSide single{false, false, 0, 0};
  if (!StartupContactSwitches().noReport) {
    EXPECT_TRUE(PxPairReportable(dynamic, ground));
    EXPECT_TRUE(PxPairReportable(single, mover));
  }
  EXPECT_FALSE(PxPairReportable(single, single));
  EXPECT_FALSE(PxPairReportable(single, ground));
  EXPECT_TRUE(PxPairReportable(kinematic, mover));

  // The load-time switches do not follow the environment later.
  const ContactSwitches before = StartupContactSwitches();
  setenv("SHC_NOREPORT", "1", 1);
  EXPECT_EQ(StartupContactSwitches().noReport, before.noReport);
  EXPECT_EQ(PxFilterShader(cluster, piece), PxFilterShader(cluster, piece, before));
  unsetenv("SHC_NOREPORT");
}

TEST(PxWorldStep, SubstepsGravityAndReadBack) {
  FractureResult r = test::Tower(1);
  r.pieces.push_back(test::BoxPiece(V3(3, 0, 10), V3(0.5f, 0.5f, 0.5f)));
  auto road = BuildFakeRoad(r, test::MetreSettings());
  ASSERT_TRUE(road->px);
  FrameIn in;
  in.frameTime = 0.1f;
  in.gravity = V3(0, 0, -10);
  road->Step(in, 0);  // treated as one substep
  EXPECT_EQ(road->scene->simulateCalls, 1);
  EXPECT_FLOAT_EQ(road->scene->lastDt, 0.1f);
  EXPECT_FLOAT_EQ(road->scene->gravity.z, -10.0f);
  road->Step(in, 4);
  EXPECT_EQ(road->scene->simulateCalls, 5);
  EXPECT_FLOAT_EQ(road->px->substep, 0.025f);
  const BodyS& falling = road->world.bodies[1];
  EXPECT_LT(falling.position.z, 10.0f);
  EXPECT_LT(falling.velocity.z, -1.0f);
  EXPECT_NE(falling.flags & kBodyAwake, 0);
  // The anchored piece reads back still and not awake; its other flags stay.
  EXPECT_EQ(road->world.bodies[0].flags, kBodyAnchor);
  EXPECT_FLOAT_EQ(road->world.bodies[0].position.z, 0.5f);
}

TEST(PxWorldStep, ImpulsesPushRadiallyAndBreak) {
  FractureResult r = test::Pile(2, 1, 1, 1.0f, 1.0f, 5.0f);  // cubes at x = 0 and 2
  auto road = BuildFakeRoad(r, Floating());
  ASSERT_TRUE(road->px);
  FrameIn in = Still();
  Impulse radial;
  radial.centre = V3(0, 0, 5.5f);
  radial.radius = 4.0f;
  radial.strength = 8.0f;
  in.impulses = {radial};
  road->Step(in, 1);
  const V3 v0 = road->scene->LinearVelocity(road->px->actors[0]);
  const V3 v1 = road->scene->LinearVelocity(road->px->actors[1]);
  EXPECT_FLOAT_EQ(v0.z, 8.0f) << "at the centre: straight up";
  EXPECT_FLOAT_EQ(v1.x, 8.0f * 0.5f) << "radially, falling off with the distance";
  EXPECT_FLOAT_EQ(v1.z, 0.0f);

  // A directed impulse breaks a weak bond through its hit.
  FractureResult tower = test::Tower(2);
  WorldSettings weak = Floating();
  weak.bondStrengthPerArea = 0.001f;  // 1 N
  road = BuildFakeRoad(tower, weak);
  Impulse up;
  up.centre = V3(0, 0, 0.5f);
  up.radius = 1.0f;
  up.direction = V3(0, 0, 3);
  up.strength = 1.0f;
  in.impulses = {up};
  road->Step(in, 1);
  EXPECT_EQ(road->world.broken[0], 1);
  for (size_t a = 0; a < road->px->actors.size(); ++a) {
    if (road->px->actors[a] == engine::kNone) continue;
    const V3 v = road->scene->LinearVelocity(road->px->actors[a]);
    EXPECT_FLOAT_EQ(v.x, 0.0f);
    EXPECT_GE(v.z, 0.0f);
  }
}

TEST(PxWorldStep, ContactHitsFromImpulsesAndFromMovingColliders) {
  FractureResult r = test::Tower(2);
  WorldSettings s = test::MetreSettings();
  s.pieceAnchored = {1, 0};
  s.bondStrengthPerArea = 1.0f;  // 1 kN bonds
  ColliderMesh slab;
  const Piece box = test::BoxPiece(V3(), V3(0.5f, 0.5f, 0.5f));
  slab.vertices = box.vertices;
  slab.triangles = box.triangles;
  auto road = BuildFakeRoad(r, s, {slab});
  ASSERT_TRUE(road->px);
  PxWorld& px = *road->px;
  ASSERT_EQ(road->world.colliders.size(), 1u);
  CollC& c = road->world.colliders[0];
  // The collider slides 0.5 m along x in a frame of 0.1 s, two substeps.
  const float start[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 3, 0, 0.5f};
  for (int k = 0; k < 12; ++k) c.start[k] = c.end[k] = start[k];
  c.end[9] = 3.5f;
  FrameIn in = Still();
  in.frameTime = 0.1f;
  const engine::ActorId collider = px.colliderActors[0];
  const engine::ActorId tower = px.actors[0];
  // The collider touches the anchored tower's top piece: no impulses between two kinematic
  // actors, so the hit is the collider's speed times the piece's mass over the substep.
  QueueContact(*road->scene, collider, -1000, tower, 2, true, {0.0f});
  road->Step(in, 2);
  EXPECT_FLOAT_EQ(px.colliderVelocity[0].x, 5.0f);
  EXPECT_TRUE(road->scene->Actor(collider).hasTarget);
  EXPECT_FLOAT_EQ(road->scene->Actor(collider).target.position.x, 3.5f);
  EXPECT_EQ(px.hitCount, 1) << "the collider side is no piece";
  EXPECT_EQ(road->world.broken[0], 1) << "5 m/s x 2400 kg / 0.05 s is far past 1 kN";
}

TEST(PxWorldStep, ReportsFollowTheFilter) {
  // A dynamic two-piece cluster touching the ground: reported on the first touch only, with
  // the impulses over the substep as the force.
  WorldSettings s = Floating();
  s.bondStrengthPerArea = 1.0f;
  auto road = BuildFakeRoad(test::Tower(2), s);
  PxWorld& px = *road->px;
  const engine::ActorId cluster = px.actors[0];
  FrameIn in = Still();
  in.frameTime = 0.01f;
  QueueContact(*road->scene, cluster, 1, engine::kNone, 0, false, {1e9f});
  road->Step(in, 1);
  EXPECT_EQ(px.hitCount, 0) << "a persisting touch of a cluster is not reported";
  // 10 N s over 0.01 s: 1000 N at the piece's centre, a radius of 1 m, so the bond 0.5 m away
  // sees a quarter of it: not past its 1 kN. Ten times the force is.
  QueueContact(*road->scene, cluster, 1, engine::kNone, 0, true, {4.0f, 6.0f}, V3(0, 0, 0.5f));
  road->Step(in, 1);
  EXPECT_EQ(px.hitCount, 1);
  EXPECT_EQ(road->world.broken[0], 0);
  QueueContact(*road->scene, cluster, 1, engine::kNone, 0, true, {40.0f, 60.0f}, V3(0, 0, 0.5f));
  road->Step(in, 1);
  EXPECT_EQ(road->world.broken[0], 1);

  // Two single dynamic pieces never report each other.
  s.bondStrengthPerArea = 0.0f;
  road = BuildFakeRoad(test::Tower(2), s);
  QueueContact(*road->scene, road->px->actors[0], 1, road->px->actors[1], 2, true, {1e9f});
  road->Step(in, 1);
  EXPECT_EQ(road->px->hitCount, 0);

  // With reports switched off at load, a cluster's contacts break nothing.
  const ContactSwitches saved = StartupContactSwitches();
  SetContactSwitchesForTesting({true, false});
  s.bondStrengthPerArea = 1.0f;
  road = BuildFakeRoad(test::Tower(2), s);
  QueueContact(*road->scene, road->px->actors[0], 1, engine::kNone, 0, true, {1e9f});
  road->Step(in, 1);
  EXPECT_EQ(road->px->hitCount, 0);
  EXPECT_EQ(road->world.broken[0], 0);
  SetContactSwitchesForTesting(saved);
}

TEST(PxWorldStep, AtMostThirtyTwoPointsCount) {
  auto road = BuildFakeRoad(test::Tower(2), Floating());
  PxWorld& px = *road->px;
  px.substep = 1.0f;
  engine::ContactPair pair;
  pair.userData[0] = 1;
  pair.hasImpulses = true;
  pair.pointCount = 40;
  std::vector<engine::ContactPoint> points(40);
  for (int i = 0; i < 40; ++i) {
    points[i].impulse = 1.0f;
    points[i].position = V3(i < 32 ? 1.0f : 100.0f, 0, 0);
  }
  px.onContact(pair, points.data());
  ASSERT_EQ(px.hits.size(), 1u);
  EXPECT_FLOAT_EQ(px.hits[0].force, 32.0f);
  EXPECT_FLOAT_EQ(px.hits[0].position.x, 1.0f);
  EXPECT_EQ(px.hits[0].piece, 0);
}

TEST(PxWorldStep, WatchdogStopsTheWorldAndSaysSo) {
  WorldSettings s = Floating();
  s.stepTimeLimit = 0.5f;  // used as at least 1 s
  auto road = BuildFakeRoad(test::Tower(2), s);
  PxWorld& px = *road->px;
  road->scene->stepSeconds = 1.5f;
  testing::internal::CaptureStdout();
  road->Step(Still(), 3);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "PhysX: a step took over 1 s - the simulation is stopped\n");
  EXPECT_TRUE(px.stopped);
  EXPECT_EQ(road->scene->simulateCalls, 1);
  road->world.px = road->px.get();
  EXPECT_TRUE(EngineStopped(road->world));
  road->world.px = nullptr;

  // Later frames still break by stress and the like but move nothing.
  const BodyS before = road->world.bodies[1];
  road->Step(Still(), 3, 0.0f);
  EXPECT_EQ(road->scene->simulateCalls, 1);
  EXPECT_EQ(road->world.broken[0], 1);
  EXPECT_EQ(road->world.bodies[1].position.z, before.position.z);
}

TEST(PxWorldStep, JumpGuardPutsRunawaysBack) {
  auto road = BuildFakeRoad(test::Pile(1, 1, 1, 1.0f, 0.0f, 5.0f), Floating());
  PxWorld& px = *road->px;
  const engine::ActorId actor = px.actors[0];
  road->scene->SetLinearVelocity(actor, V3(600, 0, 0));  // 6 m in 0.01 s
  px.rebarJoints[0] = RebarJoint{road->scene->CreateJoint(engine::JointDesc()), actor, 99, false};
  FrameIn in = Still();
  in.frameTime = 0.01f;
  road->Step(in, 1);
  EXPECT_EQ(px.jumpCount, 1);
  EXPECT_FLOAT_EQ(road->scene->GlobalPose(actor).position.x, 0.0f);
  EXPECT_EQ(V3::Length(road->scene->LinearVelocity(actor)), 0.0f);
  EXPECT_TRUE(px.rebarJoints[0].snapped);
  EXPECT_TRUE(road->scene->joints[0].released);
  // 4 m in a substep is allowed.
  road->scene->SetLinearVelocity(actor, V3(400, 0, 0));
  road->Step(in, 1);
  EXPECT_EQ(px.jumpCount, 1);
  EXPECT_FLOAT_EQ(road->world.bodies[0].position.x, 4.0f);
}

TEST(PxWorldStep, ZeroStrengthBreaksEveryKeptBond) {
  WorldSettings s = test::MetreSettings();
  auto road = BuildFakeRoad(test::Tower(3), s);
  road->Step(Still(), 1, 0.0f);
  EXPECT_EQ(road->world.broken, (std::vector<int>{1, 1}));
  int live = 0;
  for (engine::ActorId a : road->px->actors) live += a != engine::kNone;
  EXPECT_EQ(live, 3);
}

TEST(PxWorldStep, ContinuousCollisionFollowsSizeAndSpeed) {
  FractureResult r = test::Pile(2, 1, 1, 0.04f, 1.0f, 5.0f);  // 4 cm cubes: always wanted
  r.pieces.push_back(test::BoxPiece(V3(5, 0, 5), V3(0.5f, 0.5f, 0.5f)));
  WorldSettings s = Floating();
  s.boxMode = 2;
  auto road = BuildFakeRoad(r, s);
  PxWorld& px = *road->px;
  const engine::ActorId big = px.actors[2];
  FrameIn in = Still();
  in.frameTime = 0.01f;
  road->Step(in, 1);
  EXPECT_EQ(px.actorCcd, (std::vector<std::uint8_t>{1, 1, 0}));
  EXPECT_FALSE(road->scene->Actor(big).ccd);
  // Fast enough to cross half its size in a substep: switched on again.
  road->scene->SetLinearVelocity(big, V3(60, 0, 0));
  road->Step(in, 1);
  EXPECT_EQ(px.actorCcd[2], 1);
  EXPECT_TRUE(road->scene->Actor(big).ccd);
  // SHC_ALLCCD leaves every actor as it is.
  test::ScopedEnv all("SHC_ALLCCD", "1");
  road->scene->SetLinearVelocity(big, V3());
  road->Step(in, 1);
  EXPECT_EQ(px.actorCcd[2], 1);
}

}  // namespace
}  // namespace shc

namespace shc {
namespace {

TEST(PxWorldStep, JumpGuardPutsBackAClusterWhosePoseIsNotFinite) {
  // A NaN turn with the position still in place moves nothing, yet the cluster is lost.
  auto road = BuildFakeRoad(test::Pile(1, 1, 1, 1.0f, 0.0f, 5.0f), Floating());
  PxWorld& px = *road->px;
  const engine::ActorId actor = px.actors[0];
  road->scene->spoilRotation = {actor};
  FrameIn in = Still();
  in.frameTime = 0.01f;
  road->Step(in, 1);
  EXPECT_EQ(px.jumpCount, 1);
  EXPECT_TRUE(engine::IsFinite(road->scene->GlobalPose(actor)));
  for (float q : road->world.bodies[0].rotation) EXPECT_TRUE(std::isfinite(q));
}

TEST(PxWorldStep, ImpulsesThatAreNotFiniteAreSkipped) {
  auto road = BuildFakeRoad(test::Pile(1, 1, 1, 1.0f, 0.0f, 5.0f), Floating());
  FrameIn in = Still();
  Impulse bad;
  bad.centre = V3(0, 0, 5.5f);
  bad.radius = 3.0f;
  bad.strength = std::nanf("");
  in.impulses = {bad};
  bad.strength = 1.0f;
  bad.direction = V3(std::numeric_limits<float>::infinity(), 0, 0);
  in.impulses.push_back(bad);
  road->Step(in, 1);
  EXPECT_TRUE(road->scene->Actor(road->px->actors[0]).forces.empty());
  EXPECT_TRUE(std::isfinite(road->world.bodies[0].velocity.x));
}

}  // namespace
}  // namespace shc
