#include <gtest/gtest.h>

#include <cmath>

#include "shc/FlowGrid.h"
#include "shc/PxWorld.h"
#include "vortex/WindTimeline.h"
#include "tests/shc/EngineScenes.h"

namespace shc {
namespace {

using test::BuildFakeRoad;

// A vortex without swirl, inflow or updraft whose translation carries the given wind at its
// axis: the wind at a point on the axis is (vx, 0, 0) to within 1e-8.
tn::VortexParams Carrying(float vx, const V3& at) {
  tn::VortexParams p;
  p.x = at.x;
  p.y = at.y;
  p.z = 0.0f;
  p.maxWind = 0.0f;
  p.mesoWind = 0.0f;
  p.inflow = 0.0f;
  p.updraft = 0.0f;
  p.suctionCount = 0;
  p.vx = vx;
  p.vy = 0.0f;
  return p;
}

TnWindTimeline Timeline(const std::vector<tn::VortexParams>& frames) {
  TnWindTimeline t;
  t.frames = frames;
  t.frameCount = static_cast<int>(frames.size());
  t.firstFrame = 0;
  t.scale = 1.0f;
  return t;
}

WorldSettings Loose() {
  WorldSettings s = test::MetreSettings();
  s.anchorGround = false;
  s.sleepBonded = false;
  return s;
}

TEST(WindLoad, ThresholdsFromThePeakWindOfTheRun) {
  FractureResult r = test::Tower(2);
  WorldSettings s = test::MetreSettings();
  auto road = BuildFakeRoad(r, s);
  ASSERT_TRUE(road->px);
  PxWorld& px = *road->px;
  const V3 at = V3(0, 0, 0.5f);
  // The peak at piece 0 is 40 m/s (the second frame), at piece 1 too (its axis point is 1 m
  // above, still on the axis).
  const TnWindTimeline wind = Timeline({Carrying(10.0f, at), Carrying(40.0f, at)});
  FrameIn in;
  in.frameIndex = 0.0f;
  px.WindBreak(wind, in, 1.0f, road->world.bonds, road->world.broken);
  ASSERT_EQ(px.windThreshold.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const float u = HashFraction(static_cast<std::uint32_t>(i) * 0x9e3779b9u ^ 0x16b89616u);
    EXPECT_NEAR(px.windThreshold[i], std::fmax(25.0f, 40.0f * 0.6f * (0.75f + 0.5f * u)), 1e-3f);
    EXPECT_GE(px.windThreshold[i], 25.0f);
    EXPECT_LE(px.windThreshold[i], 30.0f);
  }
  EXPECT_EQ(px.windThresholdSource, &wind);
  // 10 m/s now: below every threshold, nothing breaks.
  for (int b : road->world.broken) EXPECT_EQ(b, 0);

  // Per-piece values: the piece's own threshold and strength count.
  s.pieceWindThreshold = {50.0f, 0.0f};
  s.pieceStrength = {1.0f, 3.0f};
  road = BuildFakeRoad(r, s);
  road->px->WindBreak(wind, in, 1.0f, road->world.bonds, road->world.broken);
  EXPECT_FLOAT_EQ(road->px->windThreshold[0], 50.0f);
  const float u1 = HashFraction(1u * 0x9e3779b9u ^ 0x16b89616u);
  EXPECT_NEAR(road->px->windThreshold[1], 40.0f * 0.6f * 3.0f * (0.75f + 0.5f * u1), 1e-3f);
}

TEST(WindLoad, WindAtOrAboveTheThresholdTearsLoose) {
  // A single fixed piece is tested (its actor is anchored) and becomes dynamic; a single
  // dynamic piece is never tested.
  FractureResult r = test::Tower(1);
  r.pieces.push_back(test::BoxPiece(V3(3, 0, 5), V3(0.5f, 0.5f, 0.5f)));
  WorldSettings s = test::MetreSettings();
  auto road = BuildFakeRoad(r, s);
  ASSERT_TRUE(road->px);
  PxWorld& px = *road->px;
  ASSERT_EQ(px.actorAnchored[0], 1);
  ASSERT_EQ(px.actorAnchored[1], 0);
  const TnWindTimeline wind = Timeline({Carrying(30.0f, V3(0, 0, 0))});
  FrameIn in;
  px.WindBreak(wind, in, 1.0f, road->world.bonds, road->world.broken);
  EXPECT_EQ(px.pieceFixed[0], 0);
  EXPECT_EQ(px.actors[0], engine::kNone);
  EXPECT_EQ(px.actorAnchored[px.pieceActor[0]], 0);
  EXPECT_EQ(px.pieceActor[1], 1) << "the dynamic piece keeps its actor";
}

TEST(WindLoad, GroupsTearAsAWhole) {
  // Five cubes in a row bonded, grouped with a radius that makes two or three groups; a wind
  // above every threshold breaks exactly the bonds between groups.
  FractureResult r;
  for (int i = 0; i < 5; ++i) {
    r.pieces.push_back(test::BoxPiece(V3(i * 1.0f, 0, 5), V3(0.5f, 0.5f, 0.5f)));
  }
  for (int i = 0; i + 1 < 5; ++i) {
    PieceBond b;
    b.a = i;
    b.b = i + 1;
    b.centroid = V3(i + 0.5f, 0, 5);
    b.area = 1.0f;
    r.bonds.push_back(b);
  }
  WorldSettings s = test::MetreSettings();
  s.pieceAnchored.assign(5, 1);
  s.groupRadius = 1.5f;
  auto road = BuildFakeRoad(r, s);
  ASSERT_TRUE(road->px);
  PxWorld& px = *road->px;
  ASSERT_EQ(px.pieceGroup.size(), 5u);
  ASSERT_GE(px.groupPieces.size(), 2u);
  const TnWindTimeline wind = Timeline({Carrying(100.0f, V3(2, 0, 0))});
  px.windThreshold.clear();
  FrameIn in;
  px.WindBreak(wind, in, 1.0f, road->world.bonds, road->world.broken);
  for (int k = 0; k < 4; ++k) {
    const bool across = px.pieceGroup[k] != px.pieceGroup[k + 1];
    EXPECT_EQ(road->world.broken[k], across ? 1 : 0) << k;
  }
  for (std::uint8_t torn : px.groupBroken) EXPECT_EQ(torn, 1);
  for (std::uint8_t fixed : px.pieceFixed) EXPECT_EQ(fixed, 0);
}

TEST(WindLoad, DragOnAUnitCube) {
  auto road = BuildFakeRoad(test::Pile(1, 1, 1, 1.0f, 0.0f, 3.0f), Loose());
  ASSERT_TRUE(road->px);
  PxWorld& px = *road->px;
  const engine::ActorId actor = px.actors[0];
  const test::FakeActor& fake = road->scene->Actor(actor);
  px.pieceWind.assign(1, V3(10, 0, 0));
  px.WindDrag(1.0f, 1.0f / 240.0f);
  ASSERT_EQ(fake.forces.size(), 1u);
  EXPECT_FLOAT_EQ(fake.forces[0].x, 66.0f);
  EXPECT_FLOAT_EQ(fake.forces[0].y, 0.0f);
  EXPECT_FLOAT_EQ(fake.forces[0].z, 0.0f);
  ASSERT_EQ(fake.torques.size(), 1u);
  EXPECT_NEAR(V3::Length(fake.torques[0]), 0.0f, 1e-4f);

  // The factor scales it; a relative wind under 0.5 m/s gives nothing.
  px.WindDrag(0.5f, 1.0f / 240.0f);
  EXPECT_FLOAT_EQ(fake.forces.back().x, 33.0f);
  px.pieceWind.assign(1, V3(0.4f, 0, 0));
  px.WindDrag(1.0f, 1.0f / 240.0f);
  EXPECT_EQ(fake.forces.size(), 2u);

  // Asleep: 2 m/s leaves it so, 3 m/s wakes and pushes it.
  road->scene->PutToSleep(actor);
  px.pieceWind.assign(1, V3(2, 0, 0));
  px.WindDrag(1.0f, 1.0f / 240.0f);
  EXPECT_TRUE(fake.sleeping);
  EXPECT_EQ(fake.forces.size(), 2u);
  px.pieceWind.assign(1, V3(3, 0, 0));
  px.WindDrag(1.0f, 1.0f / 240.0f);
  EXPECT_FALSE(fake.sleeping);
  ASSERT_EQ(fake.forces.size(), 3u);
  EXPECT_FLOAT_EQ(fake.forces.back().x, 0.66f * 9.0f);

  // The drag never pushes past the wind's speed in one substep: a long step caps it.
  px.pieceWind.assign(1, V3(10, 0, 0));
  px.WindDrag(1.0f, 1000.0f);
  EXPECT_FLOAT_EQ(fake.forces.back().x, 2400.0f * 10.0f / 1000.0f);
}

TEST(WindLoad, DragOnAMovingTurnedBoxAndItsTorque) {
  auto road = BuildFakeRoad(test::Pile(1, 1, 1, 1.0f, 0.0f, 3.0f), Loose());
  PxWorld& px = *road->px;
  const engine::ActorId actor = px.actors[0];
  // Moving with 4 m/s into a 10 m/s wind: 6 m/s relative.
  road->scene->SetLinearVelocity(actor, V3(4, 0, 0));
  px.pieceWind.assign(1, V3(10, 0, 0));
  px.WindDrag(1.0f, 1.0f / 240.0f);
  EXPECT_FLOAT_EQ(road->scene->Actor(actor).forces.back().x, 0.66f * 36.0f);
  // A wind across a face at 45 degrees in the xy plane: two faces see 10 / sqrt 2 each.
  road->scene->SetLinearVelocity(actor, V3());
  px.pieceWind.assign(1, V3(10, 10, 0));
  px.WindDrag(1.0f, 1.0f / 240.0f);
  const V3 f = road->scene->Actor(actor).forces.back();
  EXPECT_FLOAT_EQ(f.x, 66.0f);
  EXPECT_FLOAT_EQ(f.y, 66.0f);
  // The tangential part shifts each face's point of action: equal and opposite here, so the
  // torques about z cancel.
  EXPECT_NEAR(road->scene->Actor(actor).torques.back().z, 0.0f, 1e-3f);
}

TEST(WindLoad, SampleWindAtBoxCentresOfDynamicActors) {
  FractureResult r = test::Tower(1);  // anchored on the ground
  r.pieces.push_back(test::BoxPiece(V3(0, 0, 5), V3(0.5f, 0.5f, 0.5f)));
  auto road = BuildFakeRoad(r, test::MetreSettings());
  PxWorld& px = *road->px;
  const TnWindTimeline wind = Timeline({Carrying(10.0f, V3()), Carrying(20.0f, V3())});
  px.SampleWind(wind, 0.5f, 1.0f);
  ASSERT_EQ(px.pieceWind.size(), 2u);
  EXPECT_EQ(px.pieceWind[0].x, 0.0f) << "anchored pieces keep their old value";
  EXPECT_NEAR(px.pieceWind[1].x, 15.0f, 1e-3f) << "frames mixed by the fraction of the time";
  // Times outside the run clamp to its ends; no frames give no wind.
  EXPECT_NEAR(PxWorld::WindAt(wind, V3(), -5.0f, 1.0f).x, 10.0f, 1e-3f);
  EXPECT_NEAR(PxWorld::WindAt(wind, V3(), 50.0f, 1.0f).x, 20.0f, 1e-3f);
  EXPECT_EQ(V3::Length(PxWorld::WindAt(TnWindTimeline(), V3(), 0.0f, 1.0f)), 0.0f);
  // The timeline's scale: scene units per metre, met through the world's metres per unit.
  TnWindTimeline scaled = Timeline({Carrying(10.0f, V3(1, 0, 0))});
  scaled.scale = 100.0f;
  EXPECT_NEAR(PxWorld::WindAt(scaled, V3(1, 0, 0), 0.0f, 0.01f).x, 10.0f, 1e-3f);
  scaled.scale = 1.0f;
  EXPECT_LT(PxWorld::WindAt(scaled, V3(1, 0, 0), 0.0f, 0.01f).x, 9.99f) << "100 m off the axis";
}

TEST(WindLoad, FlowGridSampleAndDrag) {
  FlowGrid grid;
  grid.origin = V3(0, 0, 0);
  grid.cell = 1.0f;
  grid.nx = 2;
  grid.ny = 2;
  grid.nz = 2;
  grid.weights.assign(8, 1.0f);
  grid.velocities.assign(8, V3(2, 0, 0));
  grid.weights[1] = 0.0f;
  float w = 0.0f;
  V3 v;
  EXPECT_TRUE(grid.Sample(V3(0.5f, 0.5f, 0.5f), &w, &v));
  EXPECT_FALSE(grid.Sample(V3(1.5f, 0.5f, 0.5f), &w, &v)) << "weight 0";
  EXPECT_FALSE(grid.Sample(V3(2.0f, 0.5f, 0.5f), &w, &v)) << "the upper face is outside";
  EXPECT_FALSE(grid.Sample(V3(-0.01f, 0.5f, 0.5f), &w, &v));
  EXPECT_FALSE(grid.Sample(V3(std::nanf(""), 0.5f, 0.5f), &w, &v));
  FlowGrid none;
  EXPECT_FALSE(none.Sample(V3(), &w, &v));

  // A 1 m cube of 2400 kg/m^3 in water moving at 2 m/s: buoyancy 9810 N up, drag
  // 1000 x 0.5 x 2 x 2 x 1 = 2000 N along x.
  grid.weights.assign(8, 1.0f);
  grid.cell = 4.0f;
  auto road = BuildFakeRoad(test::Pile(1, 1, 1, 1.0f, 0.0f, 1.0f), Loose());
  PxWorld& px = *road->px;
  px.FlowDrag(grid, 1.0f, nullptr);
  const test::FakeActor& actor = road->scene->Actor(px.actors[0]);
  ASSERT_EQ(actor.forces.size(), 1u);
  EXPECT_NEAR(actor.forces[0].x, 2000.0f, 1e-2f);
  EXPECT_NEAR(actor.forces[0].z, 9810.0f, 1e-1f);
  // With a hit list it only records: a single-piece actor gives no hit, but its drag load.
  std::vector<Hit> hits;
  px.pieceDragLoad.assign(1, 0.0f);
  px.FlowDrag(grid, 1.0f, &hits);
  EXPECT_TRUE(hits.empty());
  EXPECT_NEAR(px.pieceDragLoad[0], 2000.0f, 1e-2f);
  EXPECT_EQ(actor.forces.size(), 1u);
}

}  // namespace
}  // namespace shc
