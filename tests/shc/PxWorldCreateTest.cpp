#include <gtest/gtest.h>

#include <cmath>

#include "platform/DebugOutput.h"
#include "shc/BondFilter.h"
#include "shc/PxBackEnd.h"
#include "shc/PxStartup.h"
#include "shc/PxWorld.h"
#include "tests/shc/EngineScenes.h"

namespace shc {
namespace {

using test::BuildFakeRoad;
using test::ScopedEnv;

TEST(PxWorldCreate, SceneModeTable) {
  struct Case {
    int mode;
    int pieces;
    const char* forceGpu;
    const char* forceCpu;
    bool wanted;
  } cases[] = {
      {0, 512, nullptr, nullptr, true},   {0, 511, nullptr, nullptr, false},
      {0, 511, "", nullptr, true},        {2, 1, nullptr, nullptr, true},
      {1, 5000, nullptr, nullptr, false}, {1, 5000, "1", nullptr, false},
      {0, 5000, nullptr, "1", false},     {2, 5000, nullptr, "1", false},
      {0, 5000, nullptr, "", true},       {2, 5, "1", "", true},
  };
  for (const Case& c : cases) {
    if (c.forceGpu) setenv("SHATTER_FORCE_GPU", c.forceGpu, 1);
    if (c.forceCpu) setenv("SHATTER_FORCE_CPU_SCENE", c.forceCpu, 1);
    EXPECT_EQ(GpuSceneWanted(c.mode, c.pieces), c.wanted)
        << c.mode << " " << c.pieces << " " << (c.forceGpu ? "gpu" : "") << " "
        << (c.forceCpu ? c.forceCpu : "-");
    unsetenv("SHATTER_FORCE_GPU");
    unsetenv("SHATTER_FORCE_CPU_SCENE");
  }
  // Wanted or not, this platform has no GPU context: the scene runs on the CPU.
  WorldSettings s = test::MetreSettings();
  s.sceneMode = 2;
  auto road = BuildFakeRoad(test::Tower(2), s);
  ASSERT_TRUE(road->px);
  EXPECT_FALSE(road->gpuScene);
  EXPECT_FALSE(road->px->gpuScene);
}

TEST(PxWorldCreate, ShapeTable) {
  WorldSettings s;
  struct Case {
    V3 extents;
    int boxMode;
    int ccdMode;
    V3 half;  // zero: not a box
  } cases[] = {
      // A thin slab: the floor of its box applies to the thin axis only.
      {V3(1, 1, 0.004f), 0, 1, V3(0.5f, 0.5f, 0.01f)},
      {V3(1, 1, 0.006f), 0, 1, V3()},
      {V3(0.2f, 0.2f, 0.2f), 0, 1, V3()},
      {V3(0.2f, 0.2f, 0.2f), 0, 0, V3(0.1f, 0.1f, 0.1f)},
      {V3(0.4f, 0.2f, 0.2f), 0, 0, V3()},
      {V3(0.4f, 0.2f, 0.2f), 1, 1, V3(0.2f, 0.1f, 0.1f)},
      {V3(0.2f, 0.2f, 0.2f), 2, 0, V3()},
      // A tiny piece: at least a centimetre of box on every side.
      {V3(0.001f, 0.001f, 0.001f), 1, 1, V3(0.005f, 0.005f, 0.005f)},
  };
  for (const Case& c : cases) {
    s.boxMode = c.boxMode;
    s.ccdMode = c.ccdMode;
    const V3 half = PieceBoxHalf(c.extents, s);
    EXPECT_FLOAT_EQ(half.x, c.half.x) << c.extents.x << " " << c.boxMode;
    EXPECT_FLOAT_EQ(half.y, c.half.y);
    EXPECT_FLOAT_EQ(half.z, c.half.z);
  }
}

TEST(PxWorldCreate, PiecesGetBoxesHullsOrSpheres) {
  FractureResult r = test::Tower(3);
  r.pieces[0] = test::BoxPiece(V3(0, 0, 0.002f), V3(0.5f, 0.5f, 0.002f));  // 4 mm slab
  r.pieces[2].vertices.resize(3);  // too few points to cook a hull
  WorldSettings s = test::MetreSettings();
  auto road = BuildFakeRoad(r, s);
  ASSERT_TRUE(road->px);
  const PxWorld& px = *road->px;
  EXPECT_EQ(px.pieceHull[0], engine::kNone);
  EXPECT_FLOAT_EQ(px.pieceBoxHalf[0].z, 0.01f);
  EXPECT_NE(px.pieceHull[1], engine::kNone);
  EXPECT_EQ(px.pieceBoxHalf[1].x, 0.0f);
  EXPECT_EQ(px.pieceHull[2], engine::kNone);
  // Every piece is in one shape of an actor, the failed hull as a sphere of half its size.
  int spheres = 0, boxes = 0, hulls = 0;
  for (const auto& actor : road->scene->actors) {
    for (const engine::ShapeDesc& shape : actor->shapes) {
      if (shape.userData <= 0) continue;
      spheres += shape.geometry == engine::Geometry::kSphere;
      boxes += shape.geometry == engine::Geometry::kBox;
      hulls += shape.geometry == engine::Geometry::kHull;
      if (shape.geometry == engine::Geometry::kSphere) {
        EXPECT_FLOAT_EQ(shape.radius, 0.5f * px.pieceSize[2]);
      }
    }
  }
  EXPECT_EQ(spheres, 1);
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(hulls, 1);
}

TEST(PxWorldCreate, BondFilter) {
  auto bond = [](int a, int b, float area, float strength) {
    BondC c{};
    c.a = a;
    c.b = b;
    c.area = area;
    c.strength = strength;
    return c;
  };
  // Median of {1, 1, 0.04, 0.04, 1} is 1: the small bonds (4 %) go unless they are the largest
  // of one of their pieces; piece 3 has only the small bond 3.
  const std::vector<BondC> bonds = {bond(0, 1, 1, 10),    bond(1, 2, 1, 20),
                                    bond(0, 2, 0.04f, 5), bond(2, 3, 0.04f, 7),
                                    bond(0, 4, 1, 30),    bond(0, 9, 1, 1)};  // names no piece
  BondFilterResult r = FilterBonds(bonds, 5, 50.0f);
  EXPECT_EQ(r.kept, (std::vector<std::uint8_t>{1, 1, 0, 1, 1, 0}));
  EXPECT_EQ(r.pieceBonds[0], (std::vector<int>{0, 4}));
  EXPECT_EQ(r.pieceBonds[2], (std::vector<int>{1, 3}));
  EXPECT_FLOAT_EQ(r.pieceWeakestBond[3], 7.0f);
  EXPECT_FLOAT_EQ(r.weakestBond, 7.0f);

  // Without bond strength nothing is kept; an empty list has no median and keeps nothing.
  r = FilterBonds(bonds, 5, 0.0f);
  for (std::uint8_t k : r.kept) EXPECT_EQ(k, 0);
  r = FilterBonds({}, 5, 50.0f);
  EXPECT_TRUE(r.kept.empty());
  EXPECT_EQ(r.pieceBonds.size(), 5u);
  EXPECT_EQ(r.weakestBond, 1e30f);
}

TEST(PxWorldCreate, ClustersBecomeActors) {
  FractureResult r = test::Tower(3);
  r.pieces.push_back(test::BoxPiece(V3(5, 0, 0.5f), V3(0.5f, 0.5f, 0.5f)));  // alone
  WorldSettings s = test::MetreSettings();
  auto road = BuildFakeRoad(r, s);
  ASSERT_TRUE(road->px);
  const PxWorld& px = *road->px;
  // The bonded tower stands on its anchored base: one kinematic actor; the loose cube is its
  // own dynamic actor.
  ASSERT_EQ(px.actors.size(), 2u);
  EXPECT_EQ(px.actorPieces[0], (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(px.actorAnchored[0], 1);
  EXPECT_EQ(px.actorAnchored[1], 1);  // on the ground too
  const test::FakeActor& tower = road->scene->Actor(px.actors[0]);
  EXPECT_TRUE(tower.kinematic);
  EXPECT_FALSE(tower.sleeping) << "an anchored cluster is never put to sleep";
  for (const engine::ShapeDesc& shape : tower.shapes) EXPECT_EQ(shape.word0, 1u);
  EXPECT_EQ(road->scene->Actor(px.actors[1]).shapes[0].word0, 0u);
  // Local poses: the cluster's frame is its first piece's.
  EXPECT_FLOAT_EQ(px.pieceLocalPose[2].position.z, 2.0f);

  // A dynamic bonded cluster sleeps from the start, unless sleepBonded is off.
  s.anchorGround = false;
  road = BuildFakeRoad(r, s);
  ASSERT_TRUE(road->px);
  EXPECT_EQ(road->px->actorAnchored[0], 0);
  EXPECT_TRUE(road->scene->Actor(road->px->actors[0]).sleeping);
  EXPECT_FALSE(road->scene->Actor(road->px->actors[1]).sleeping);
  s.sleepBonded = false;
  road = BuildFakeRoad(r, s);
  EXPECT_FALSE(road->scene->Actor(road->px->actors[0]).sleeping);

  // Without bond strength every piece is its own actor.
  s.bondStrengthPerArea = 0.0f;
  road = BuildFakeRoad(r, s);
  EXPECT_EQ(road->px->actors.size(), 4u);
}

TEST(PxWorldCreate, RebarPairsAndSettingsAreTakenOver) {
  WorldSettings s = test::MetreSettings();
  s.rebarStrengthPerArea = 5e7f;
  s.rebarPairs = {{0, 1}, {2, 1}};  // the second is stored the other way round: never matched
  s.rebarAngle = 200.0f;
  s.rebarAngularDamping = -1.0f;
  s.stepTimeLimit = 0.2f;
  s.ccdMode = 2;
  s.density = 0.5f;
  auto road = BuildFakeRoad(test::Tower(3), s);
  ASSERT_TRUE(road->px);
  const PxWorld& px = *road->px;
  EXPECT_EQ(px.bondRebar, (std::vector<std::uint8_t>{1, 0}));
  EXPECT_FLOAT_EQ(px.rebarStrengthPerArea, 3e7f);
  EXPECT_FLOAT_EQ(px.rebarAngle, 170.0f * 3.14159265358979f / 180.0f);
  EXPECT_FLOAT_EQ(px.rebarAngularDamping, 0.0f);
  EXPECT_FLOAT_EQ(px.stepTimeLimit, 1.0f);
  EXPECT_TRUE(px.ccdFixed);
  EXPECT_FLOAT_EQ(px.density, 1.0f);

  // Pairs that match no bond keep the strength; no pairs at all clear it.
  s.rebarPairs = {{5, 6}};
  road = BuildFakeRoad(test::Tower(3), s);
  EXPECT_GT(road->px->rebarStrengthPerArea, 0.0f);
  s.rebarPairs.clear();
  road = BuildFakeRoad(test::Tower(3), s);
  EXPECT_EQ(road->px->rebarStrengthPerArea, 0.0f);
}

TEST(PxWorldCreate, GroundCollidersAndRoofs) {
  WorldSettings s = test::MetreSettings();
  s.groundHeight = 2.0f;
  s.metresPerUnit = 0.5f;
  s.roofs.rows = 2;
  s.roofs.columns = 3;
  s.roofs.cellX = 4.0f;
  s.roofs.cellY = 5.0f;
  s.roofs.origin = V3(1, 2, 0);
  s.roofs.heights = {10, -1, 3, 0, 6.4f, 1};
  // A closed box and a hollow "U" that its hull would fill.
  ColliderMesh box;
  const Piece cube = test::BoxPiece(V3(), V3(1, 1, 1));
  box.vertices = cube.vertices;
  box.triangles = cube.triangles;
  ColliderMesh empty;
  ColliderMesh hollow;
  hollow.vertices = {V3(0, 0, 0), V3(10, 0, 0), V3(10, 10, 0), V3(0, 10, 0), V3(5, 5, 1)};
  hollow.triangles = {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4};  // open: volume 0 against the hull
  auto road = BuildFakeRoad(test::Tower(2), s, {box, empty, hollow});
  ASSERT_TRUE(road->px);
  test::FakeScene& scene = *road->scene;
  EXPECT_TRUE(scene.ground);
  EXPECT_FLOAT_EQ(scene.groundHeight, 1.0f);  // scene units times metres per unit

  const PxWorld& px = *road->px;
  ASSERT_EQ(px.colliderActors.size(), 3u);
  EXPECT_EQ(px.colliderRecord, (std::vector<int>{0, -1, 1}));
  const test::FakeActor& boxActor = scene.Actor(px.colliderActors[0]);
  ASSERT_EQ(boxActor.shapes.size(), 1u);
  EXPECT_EQ(boxActor.shapes[0].geometry, engine::Geometry::kHull);
  EXPECT_FLOAT_EQ(boxActor.shapes[0].scale, 0.5f);
  EXPECT_EQ(boxActor.shapes[0].userData, -1000);
  EXPECT_EQ(boxActor.shapes[0].word1, 1u);
  EXPECT_TRUE(boxActor.kinematic);
  EXPECT_TRUE(scene.Actor(px.colliderActors[1]).shapes.empty());
  EXPECT_TRUE(scene.Actor(px.colliderActors[1]).added);
  const test::FakeActor& hollowActor = scene.Actor(px.colliderActors[2]);
  ASSERT_EQ(hollowActor.shapes.size(), 1u);
  EXPECT_EQ(hollowActor.shapes[0].geometry, engine::Geometry::kTriangleMesh);
  EXPECT_EQ(hollowActor.shapes[0].userData, -1002);
  // Cooked collider data is handed back once attached (the collider hulls come first, the
  // pieces' hulls stay for the rebuilds).
  ASSERT_EQ(scene.hullReleased.size(), 4u);
  EXPECT_EQ(scene.hullReleased[0], 1);
  EXPECT_EQ(scene.hullReleased[1], 1);
  EXPECT_EQ(scene.hullReleased[2], 0);
  for (char released : scene.meshReleased) EXPECT_EQ(released, 1);

  ASSERT_EQ(scene.heightFields.size(), 1u);
  const engine::HeightFieldDesc& field = scene.heightFields[0];
  EXPECT_EQ(field.rows, 2);
  EXPECT_EQ(field.columns, 3);
  EXPECT_FLOAT_EQ(field.heightScale, 11.0f / 32000.0f);
  EXPECT_EQ(field.samples[0], static_cast<std::int16_t>(10.0f / (11.0f / 32000.0f)));
  EXPECT_LT(field.samples[1], 0);
  EXPECT_FLOAT_EQ(field.cellX, 4.0f);
  EXPECT_FLOAT_EQ(field.cellY, 5.0f);
  EXPECT_FLOAT_EQ(field.pose.position.y, 2.0f);

  // A grid of one row, or with a wrong number of heights, makes no height field.
  s.roofs.rows = 1;
  s.roofs.heights = {1, 2, 3};
  road = BuildFakeRoad(test::Tower(2), s);
  EXPECT_TRUE(road->scene->heightFields.empty());
  s.roofs.rows = 2;
  road = BuildFakeRoad(test::Tower(2), s);
  EXPECT_TRUE(road->scene->heightFields.empty());
}

TEST(PxWorldCreate, FailuresAreReportedAndReleaseEverything) {
  World world;
  std::string report;
  const FractureResult tower = test::Tower(2);
  const WorldSettings s = test::MetreSettings();
  ASSERT_TRUE(world.Build(tower, s, {}, FragmentSettings(), report, true));
  bool gpu = true;
  std::string error;

  test::FailFakeScenes(1);
  platform::ClearDebugOutput();
  PxWorld* px = CreatePxWorldWith(test::MakeFakeScene, tower.pieces, s, {}, 1.0f, world,
                                  world.bodyConsts, world.bonds, 0.5f, 0.2f, gpu, error);
  EXPECT_EQ(px, nullptr);
  EXPECT_EQ(error, "PhysX scene could not be created.");
  EXPECT_FALSE(gpu);
  // The engine's own reason goes to the debugger output.
  const std::vector<std::wstring> lines = platform::DebugOutputLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], L"no scene");
  platform::ClearDebugOutput();

  // A start that failed stays failed for the process, even when the cause is gone.
  ResetPhysXStartForTesting(true);
  EXPECT_FALSE(StartPhysX());
  ResetPhysXStartForTesting(false);
  ResetPhysXStartForTesting(true);
  EXPECT_FALSE(StartPhysX());
  {
    // The failure flag only acts on a fresh start: once tried, the answer is kept.
    px = CreatePxWorldWith(test::MakeFakeScene, tower.pieces, s, {}, 1.0f, world, world.bodyConsts,
                           world.bonds, 0.5f, 0.2f, gpu, error);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(error, "PhysX could not start.");
  }
  ResetPhysXStartForTesting(false);
  EXPECT_TRUE(StartPhysX());
  EXPECT_TRUE(StartPhysX());

  // Deleting a world hands back every actor it made and its hulls before the scene goes.
  auto road = BuildFakeRoad(test::Tower(3), s, {ColliderMesh()});
  ASSERT_TRUE(road->px);
  EXPECT_GT(road->scene->LiveActors(), 1);
  road->px.reset();
  const test::SceneEnd& end = test::LastSceneEnd();
  EXPECT_GT(end.actors, 1);
  EXPECT_EQ(end.liveActors, 0);
  EXPECT_EQ(end.liveHulls, 0);
  EXPECT_EQ(end.liveJoints, 0);
  DeletePxWorld(nullptr);
}

}  // namespace
}  // namespace shc

namespace shc {
namespace {

TEST(PxWorldCreate, TheWorldDeletesItsEngineWorldOnRebuildAndAtItsEnd) {
  const int before = test::LiveFakeScenes();
  {
    auto road = test::BuildFakeRoad(test::Tower(2), test::MetreSettings());
    ASSERT_TRUE(road->px);
    road->world.px = road->px.release();
    EXPECT_EQ(test::LiveFakeScenes(), before + 1);
    std::string report;
    ASSERT_TRUE(road->world.Build(test::Tower(2), test::MetreSettings(), {}, FragmentSettings(),
                                  report, true));
    EXPECT_EQ(test::LiveFakeScenes(), before);
    road->world.px = CreatePxWorldWith(test::MakeFakeScene, test::Tower(2).pieces,
                                       test::MetreSettings(), {}, 1.0f, road->world,
                                       road->world.bodyConsts, road->world.bonds, 0.5f, 0.2f,
                                       road->gpuScene, road->error);
    ASSERT_NE(road->world.px, nullptr);
    EXPECT_EQ(test::LiveFakeScenes(), before + 1);
  }
  EXPECT_EQ(test::LiveFakeScenes(), before);
}

}  // namespace
}  // namespace shc
