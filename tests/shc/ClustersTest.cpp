/*
 * Checks how bonded pieces are grouped into clusters and how a cluster becomes an actor with
 * shapes, mass and tuning. The cluster tests build a small rigid world, make the engine world over
 * the fake scene and read back what that scene recorded, so they compare the values handed to the
 * engine. The mass test at the end calls ClusterMass directly with hand-made parts. A road owns
 * its scene through the PxWorld, so an actor reference is good only while its road lives.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "shc/ClusterMass.h"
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

TEST(Clusters, ConnectedOnlyThroughListedPieces) {
  auto road = BuildFakeRoad(test::Tower(5), Floating());
  ASSERT_TRUE(road->px);
  PxWorld& px = *road->px;
  // One entry per piece, all -1 on entry. The call puts the entries back to -1, so the same buffer
  // serves the second call below.
  std::vector<int> scratch(5, -1);
  // One flag per bond: five stacked pieces have four bonds, bond k joining pieces k and k + 1.
  std::vector<int> broken(4, 0);
  // 0 and 2 are bonded only through 1, which is not in the list.
  auto clusters = px.ConnectedClusters({0, 2, 3}, road->world.bonds, broken, scratch);
  ASSERT_EQ(clusters.size(), 2u);
  EXPECT_EQ(clusters[0], (std::vector<int>{0}));
  EXPECT_EQ(clusters[1], (std::vector<int>{2, 3}));
  // A broken bond splits; the order within a cluster is the order reached.
  broken[2] = 1;
  // The list order picks the seeds. Piece 4 reaches 3 and stops at broken bond 2 (between 2 and
  // 3); then 2 starts the next cluster and reaches 1 and 0.
  clusters = px.ConnectedClusters({4, 3, 2, 1, 0}, road->world.bonds, broken, scratch);
  ASSERT_EQ(clusters.size(), 2u);
  EXPECT_EQ(clusters[0], (std::vector<int>{4, 3}));
  EXPECT_EQ(clusters[1], (std::vector<int>{2, 1, 0}));
  for (int v : scratch) EXPECT_EQ(v, -1) << "the scratch is left as it was";
}

TEST(Clusters, ActorShapesMassAndTuning) {
  FractureResult r = test::SideBySide();
  r.pieces[1] = test::BoxPiece(V3(1.5f, 0, 0.5f), V3(0.5f, 0.5f, 0.5f));
  WorldSettings s = Floating();
  s.pieceDensity = {1000.0f, 3000.0f};
  auto road = BuildFakeRoad(r, s);
  ASSERT_TRUE(road->px);
  const PxWorld& px = *road->px;
  ASSERT_EQ(px.actors.size(), 1u);
  const test::FakeActor& actor = road->scene->Actor(px.actors[0]);
  ASSERT_EQ(actor.shapes.size(), 2u);
  const engine::ShapeDesc& second = actor.shapes[1];
  EXPECT_EQ(second.userData, 2);
  EXPECT_EQ(second.word0, 1u);
  EXPECT_FLOAT_EQ(second.contactOffset, 0.02f);  // 0.15 x 1 m, capped
  // The actor's frame sits at piece 0, at x = 0.5, so piece 1 at x = 1.5 is 1.0 away from it.
  EXPECT_FLOAT_EQ(second.localPose.position.x, 1.0f);
  // Mass from the pieces' own integrals with their densities: 1000 + 3000 kg, the centre of
  // mass three quarters of the way to the heavier cube.
  ASSERT_TRUE(actor.massSet);
  EXPECT_FLOAT_EQ(actor.mass.mass, 4000.0f);
  EXPECT_NEAR(actor.mass.massFrame.position.x, 0.75f, 1e-6f);
  // Principal moments: along the line 4000/6; across it 4000/6 + 1000 0.75^2 + 3000 0.25^2.
  std::vector<float> moments = {actor.mass.inertia.x, actor.mass.inertia.y, actor.mass.inertia.z};
  // The order of the principal axes is not fixed, so the moments are compared sorted. The two
  // across the line are equal: 562.5 + 187.5 = 750 is added to each.
  std::sort(moments.begin(), moments.end());
  EXPECT_NEAR(moments[0], 4000.0f / 6.0f, 1e-2f);
  EXPECT_NEAR(moments[1], 4000.0f / 6.0f + 750.0f, 1e-2f);
  EXPECT_NEAR(moments[2], 4000.0f / 6.0f + 750.0f, 1e-2f);
  EXPECT_TRUE(actor.ccd);
  EXPECT_FLOAT_EQ(actor.tuning.linearDamping, 0.05f);
  EXPECT_FLOAT_EQ(actor.tuning.angularDamping, 0.2f);
  EXPECT_FLOAT_EQ(actor.tuning.sleepThreshold,
                  0.01f * (0.5f + HashFraction(0u * 0x9e3779b9u ^ 0xab6a9b88u)));
  EXPECT_EQ(actor.tuning.positionIterations, 8);
  EXPECT_EQ(actor.tuning.velocityIterations, 2);
  EXPECT_FLOAT_EQ(actor.tuning.maxLinearVelocity, 80.0f);
  EXPECT_FLOAT_EQ(actor.tuning.maxAngularVelocity, 60.0f);
  EXPECT_FLOAT_EQ(actor.tuning.maxDepenetrationVelocity, 2.0f);

  // The switches read at every actor creation.
  test::ScopedEnv noSleep("SHC_NOSLEEP", "");
  test::ScopedEnv noCcd("SHC_NOCCD", "1");
  test::ScopedEnv moreIterations("SHC_RITER", "1");
  // The new road is built before the old one is destroyed. From here on px, actor and second refer
  // to freed objects and must not be read.
  road = BuildFakeRoad(r, s);
  const test::FakeActor& again = road->scene->Actor(road->px->actors[0]);
  EXPECT_EQ(again.tuning.sleepThreshold, 0.0f);
  EXPECT_FALSE(again.ccd);
  // Both iteration counts are three times those of the first build: 8 becomes 24 and 2 becomes 6.
  EXPECT_EQ(again.tuning.positionIterations, 24);
  EXPECT_EQ(again.tuning.velocityIterations, 6);
}

TEST(Clusters, ShapeThatCannotBeMadeFallsBackToTheDefaultDensity) {
  FractureResult r = test::SideBySide();
  WorldSettings s = Floating();
  s.pieceDensity = {1000.0f, 3000.0f};
  // The test needs hull shapes: the fake AttachShape refuses a shape only for a hull id out of
  // range, so a box would attach whatever pieceHull holds.
  s.boxMode = 2;
  auto road = BuildFakeRoad(r, s);
  ASSERT_TRUE(road->px);
  PxWorld& px = *road->px;
  // Piece 1 gets a hull that the scene no longer holds: its shape cannot be attached.
  px.pieceHull[1] = 99;
  const engine::ActorId actor = px.CreateActor(engine::Pose(), {0, 1}, false);
  const test::FakeActor& made = road->scene->Actor(actor);
  EXPECT_EQ(made.shapes.size(), 1u);
  // The cube left is piece 0, whose own density is 1000. A mass of 2400 shows that one failed
  // shape drops the listed densities for the whole actor.
  EXPECT_FLOAT_EQ(made.mass.mass, 2400.0f) << "one cube at the default density";
}

TEST(Clusters, KinematicActorKeepsTuningWithoutMass) {
  FractureResult r = test::Tower(1);
  r.pieces[0].fixed = 1;
  auto road = BuildFakeRoad(r, test::MetreSettings());
  ASSERT_TRUE(road->px);
  const test::FakeActor& actor = road->scene->Actor(road->px->actors[0]);
  EXPECT_TRUE(actor.kinematic);
  EXPECT_FALSE(actor.massSet);
  EXPECT_FALSE(actor.ccd);
  EXPECT_FLOAT_EQ(actor.tuning.maxLinearVelocity, 80.0f);
  EXPECT_EQ(actor.shapes[0].word0, 0u) << "a single piece reports only through its partner";
}

TEST(ClusterMass, EmptyAndRotatedParts) {
  // An empty list gives a tiny positive mass instead of zero, so dividing by it stays finite.
  engine::MassProperties none = ClusterMass({});
  EXPECT_FLOAT_EQ(none.mass, 1e-6f);

  // One box turned a quarter about z keeps its own frame and moments.
  MassPart part;
  part.frame.position = V3(1, 2, 3);
  // The quaternion is stored w first. With cos 45 = sin 45 = 0.7071 at w and z, it turns 90
  // degrees about z and lays the box's x axis along the world's y.
  const float h = std::sqrt(0.5f);
  part.frame.rotation[0] = h;
  part.frame.rotation[3] = h;
  part.density = 2.0f;
  part.volume = 6.0f;
  part.inertia = V3(1, 2, 3);
  engine::MassProperties one = ClusterMass({part});
  EXPECT_FLOAT_EQ(one.mass, 12.0f);
  EXPECT_FLOAT_EQ(one.massFrame.position.y, 2.0f);
  // The part's inertia is for unit density and is scaled by it: 2 x 3 = 6, as the mass is 2 x 6 =
  // 12.
  EXPECT_FLOAT_EQ(one.inertia.z, 6.0f);

  // Two of them: the principal axes of the pair are the world's again.
  MassPart other = part;
  other.frame.position = V3(3, 2, 3);
  // Each 12 kg box lies 1 from the common centre at x = 2, which adds 12 + 12 = 24 to the moments
  // about y and z and nothing about x.
  engine::MassProperties two = ClusterMass({part, other});
  EXPECT_FLOAT_EQ(two.mass, 24.0f);
  EXPECT_NEAR(two.massFrame.position.x, 2.0f, 1e-6f);
  const V3 x = V3::Rotate(two.massFrame.rotation, V3(1, 0, 0));
  const V3 y = V3::Rotate(two.massFrame.rotation, V3(0, 1, 0));
  const V3 z = V3::Rotate(two.massFrame.rotation, V3(0, 0, 1));
  // Moments about the world axes: x 2 (2 2) = 8, y 2 (2 1) + 24 = 28, z 2 (2 3) + 24 = 36.
  auto moment = [&](const V3& axis) {
    // Principal axes may come out in any order and with either sign, so the moment is found by the
    // axis parallel to the one asked for. With no match the result stays 0 and the check fails.
    float best = 0.0f;
    const V3 axes[3] = {x, y, z};
    const float values[3] = {two.inertia.x, two.inertia.y, two.inertia.z};
    for (int k = 0; k < 3; ++k) {
      if (std::fabs(std::fabs(V3::Dot(axes[k], axis)) - 1.0f) < 1e-4f) best = values[k];
    }
    return best;
  };
  EXPECT_NEAR(moment(V3(1, 0, 0)), 8.0f, 1e-3f);
  EXPECT_NEAR(moment(V3(0, 1, 0)), 28.0f, 1e-3f);
  EXPECT_NEAR(moment(V3(0, 0, 1)), 36.0f, 1e-3f);
  EXPECT_NEAR(V3::Dot(V3::Cross(x, y), z), 1.0f, 1e-5f) << "a rotation, not a reflection";
}

}  // namespace
}  // namespace shc
