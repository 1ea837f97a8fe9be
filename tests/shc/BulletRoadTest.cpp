// The engine road on Bullet itself: worlds built by shc::World::Build with the engine back end,
// stepped frame by frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fracture/FractureObject.h"
#include "shc/PxWorld.h"
#include "shc/World.h"
#include "shc/engine/BulletEngine.h"
#include "vortex/WindTimeline.h"
#include "tests/shc/ShcScenes.h"

namespace shc {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer slows every memory access, so the cube is cut into fewer pieces there.
constexpr int kCubePieces = 16;
#else
constexpr int kCubePieces = 80;
#endif

// The calibration scene: a 10 m cube standing 2 m above the ground, cut with seed 7.
FractureResult CutCube(int pieces) {
  FractureMesh mesh;
  const float corners[8][3] = {{0, 0, 2},  {10, 0, 2},  {10, 10, 2},  {0, 10, 2},
                               {0, 0, 12}, {10, 0, 12}, {10, 10, 12}, {0, 10, 12}};
  for (const auto& c : corners) mesh.positions.push_back(V3(c[0], c[1], c[2]));
  // Two triangles per face, wound so that their normals point out of the cube: 0, 2, 1 on the
  // bottom gives a normal along -z.
  mesh.triangles = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                    1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7};
  mesh.faceMaterial.assign(12, 0);
  mesh.faceSmoothing.assign(12, 0);
  FractureSettings settings;
  settings.mode = 0;
  settings.pieceCount = pieces;
  settings.seed = 7;
  FractureResult result;
  std::string error;
  // EXPECT, because gtest's ASSERT macros can't be used in a function that returns a value.
  EXPECT_TRUE(FractureObject(mesh, settings, result, error)) << error;
  return result;
}

// Lets pieces move on their own from the first frame: bonds have no strength, bonded pieces aren't
// put to sleep and the ground anchors nothing.
WorldSettings Loose() {
  WorldSettings s = test::MetreSettings();
  s.bondStrengthPerArea = 0.0f;
  s.sleepBonded = false;
  s.anchorGround = false;
  return s;
}

// Returns void because the ASSERT macros need it. They also make sure that the tests run on the
// engine back end and not on another one.
void BuildOnEngine(World& world, const FractureResult& fracture, const WorldSettings& settings,
                   const std::vector<ColliderMesh>& colliders = {}) {
  std::string report;
  ASSERT_TRUE(world.Build(fracture, settings, colliders, FragmentSettings(), report, false))
      << report;
  ASSERT_NE(world.px, nullptr) << "the engine back end comes first";
  EXPECT_FALSE(world.pxGpuScene);
}

// Piece vertices are relative to the piece's centre, so each is turned and then moved by the body.
// The lowest point of a flat-sided solid is at a vertex, so checking vertices is enough. Body i
// must be piece i.
float LowestPoint(const World& world, const FractureResult& fracture, int i) {
  float lowest = 1e30f;
  for (const V3& v : fracture.pieces[i].vertices) {
    lowest =
        std::fmin(lowest, (V3::Rotate(world.bodies[i].rotation, v) + world.bodies[i].position).z);
  }
  return lowest;
}

// A wall of unit cubes, nx wide and nz high, standing on the ground and bonded to its
// neighbours.
FractureResult Wall(int nx, int nz) {
  FractureResult r;
  for (int k = 0; k < nz; ++k) {
    for (int i = 0; i < nx; ++i) {
      r.pieces.push_back(test::BoxPiece(V3(i + 0.5f, 0, k + 0.5f), V3(0.5f, 0.5f, 0.5f)));
    }
  }
  for (int k = 0; k < nz; ++k) {
    for (int i = 0; i < nx; ++i) {
      // Pieces are stored row by row from the ground. With nx = 6, column 2 of row 1 is piece 8,
      // its right neighbour 9 and the one above 14. Bonding only right and up adds each pair once:
      // 38 bonds for a 6 by 4 wall.
      const int a = k * nx + i;
      const V3 c = r.pieces[a].position;
      if (i + 1 < nx) r.bonds.push_back(PieceBond{a, a + 1, c + V3(0.5f, 0, 0), 1.0f, 1.0f});
      if (k + 1 < nz) r.bonds.push_back(PieceBond{a, a + nx, c + V3(0, 0, 0.5f), 1.0f, 1.0f});
    }
  }
  return r;
}

// A vortex that only carries its translation: a uniform wind of vx near its axis.
tn::VortexParams Gust(float vx) {
  tn::VortexParams p;
  p.maxWind = 0.0f;
  p.mesoWind = 0.0f;
  p.inflow = 0.0f;
  p.updraft = 0.0f;
  p.vx = vx;
  // The middle of the six-cube wall that RunWindWall builds, which spans x = 0 to 6.
  p.x = 3.0f;
  return p;
}

TEST(BulletRoad, CubeOfPiecesLandsAboveTheGround) {
  const FractureResult cube = CutCube(kCubePieces);
  World world;
  BuildOnEngine(world, cube, Loose());
  EXPECT_EQ(world.lastSubsteps, 0);
  // Height energy plus the kinetic energy of straight motion; spin is left out. `kinetic` may be
  // null when only the total is wanted.
  auto energy = [&](double* kinetic) {
    double e = 0.0, k = 0.0;
    for (size_t i = 0; i < world.bodies.size(); ++i) {
      const double m = world.bodyConsts[i].mass;
      const BodyS& b = world.bodies[i];
      k += 0.5 * m * V3::Dot(b.velocity, b.velocity);
      e += m * 9.81 * b.position.z;
    }
    if (kinetic != nullptr) *kinetic = k;
    return e + k;
  };
  const double start = energy(nullptr);
  double last = start, kinetic = 0.0;
  // Three seconds at 24 frames a second. The 2 m gap under the cube takes about 0.64 s, or 15
  // frames, so most of the run is impact and settling.
  for (int frame = 0; frame < 72; ++frame) {
    FrameIn in;
    in.frameIndex = static_cast<float>(frame);
    world.StepFrame(in);
    ASSERT_EQ(world.lastSubsteps, 10);
    for (int i = 0; i < world.bodyCount; ++i) {
      // Contacts may sink in a little; 6 cm is the limit in every frame, not just at the end.
      ASSERT_GT(LowestPoint(world, cube, i), -0.06f) << "piece " << i << " frame " << frame;
    }
    const double now = energy(&kinetic);
    // Compared with the frame before, with a slack of a thousandth of the starting energy, so a
    // sudden push from overlapping pieces fails in the frame where it happens.
    ASSERT_LT(now, last + 1e-3 * start) << "the pile gains no energy, frame " << frame;
    last = now;
  }
  // Every piece came down and the pile has spent the fall: what still moves is a small part
  // of what the impact took.
  for (int i = 0; i < world.bodyCount; ++i) {
    EXPECT_LT(world.bodies[i].position.z, cube.pieces[i].position.z - 1.0f) << i;
  }
  // `start - last` is the energy lost so far, so the motion left must be under a tenth of it.
  EXPECT_LT(kinetic, 0.1 * (start - last));
}

TEST(BulletRoad, AnchoredClustersStandAndUnsupportedOnesFall) {
  World world;
  BuildOnEngine(world, test::Tower(6), test::MetreSettings());
  std::vector<V3> before;
  std::vector<std::array<float, 4>> turns;
  world.GetTransforms(before, turns);
  for (int frame = 0; frame < 48; ++frame) world.StepFrame(FrameIn());
  std::vector<V3> after;
  world.GetTransforms(after, turns);
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_LT(V3::Length(after[i] - before[i]), 1e-4f) << i;
  }
  EXPECT_EQ(world.brokenCount, 0);
  // Standing still isn't enough: the anchored cluster must also be asleep after two seconds.
  EXPECT_EQ(world.awakeCount, 0);

  // The same tower a metre up without anchors falls and lands.
  FractureResult up = test::Tower(6);
  for (Piece& p : up.pieces) p.position.z += 1.0f;
  WorldSettings s = test::MetreSettings();
  s.anchorGround = false;
  s.sleepBonded = false;
  World falling;
  BuildOnEngine(falling, up, s);
  for (int frame = 0; frame < 36; ++frame) falling.StepFrame(FrameIn());
  // Resting on the ground puts the centre of a 1 m block at 0.5. The 1 m drop takes about 0.45 s
  // of the 1.5 s run.
  EXPECT_NEAR(falling.bodies[0].position.z, 0.5f, 0.05f);
}

// A wall of light blocks (100 kg each) that the wind tears down, frame after frame, as the
// gust grows to 80 m/s: a drag of 0.66 x 80^2 = 4.2 kN against 1 kN of weight.
void RunWindWall(World& world, int frames) {
  WorldSettings s = test::MetreSettings();
  const FractureResult wall = Wall(6, 4);
  s.pieceAnchored.assign(wall.pieces.size(), 1);
  // Blocks of 1 cubic metre, so a density of 100 gives the 100 kg; one entry per piece, in the
  // order of the wall's pieces.
  s.pieceDensity.assign(wall.pieces.size(), 100.0f);
  BuildOnEngine(world, wall, s);
  std::vector<tn::VortexParams> track;
  // Rises evenly from 0 to exactly 80 m/s on the last frame, whatever the length: a 30-frame run
  // ramps faster than a 72-frame one. `frames` must be at least 2, or this divides by zero.
  for (int f = 0; f < frames; ++f) track.push_back(Gust(80.0f * f / (frames - 1)));
  TnWindTimeline wind;
  wind.frames = track;
  wind.frameCount = frames;
  for (int f = 0; f < frames; ++f) {
    FrameIn in;
    in.wind = &wind;
    in.frameIndex = static_cast<float>(f);
    world.StepFrame(in);
  }
}

TEST(BulletRoad, WindTearsPiecesLooseAndTheyFly) {
  World world;
  RunWindWall(world, 72);
  EXPECT_EQ(world.brokenCount, world.bondCount);
  int flown = 0;
  float fastest = 0.0f;
  for (const BodyS& body : world.bodies) {
    // Two metres past the wall's downwind end at x = 6, so a piece that merely toppled over nearby
    // doesn't count.
    if (body.position.x > 8.0f) ++flown;
    fastest = std::fmax(fastest, body.velocity.x);
  }
  EXPECT_GE(flown, 12) << "the torn pieces are carried away downwind";
  EXPECT_GT(fastest, 5.0f);
  EXPECT_GT(world.fragmentCount, 0) << "breaks leave debris";
}

TEST(BulletRoad, ResultsAreReproducible) {
  World a, b;
  RunWindWall(a, 30);
  RunWindWall(b, 30);
  ASSERT_EQ(a.bodies.size(), b.bodies.size());
  // Compares bytes, so a difference in the last bit of any float fails. Fragments are compared by
  // number only.
  EXPECT_EQ(std::memcmp(a.bodies.data(), b.bodies.data(), a.bodies.size() * sizeof(BodyS)), 0);
  EXPECT_EQ(a.broken, b.broken);
  ASSERT_EQ(a.fragments.size(), b.fragments.size());
}

TEST(BulletRoad, RebarHoldsAHangingPieceUntilItSnaps) {
  // The same scene with a joint far stronger than the hanging piece's weight and with one too weak
  // for it.
  for (const float strength : {1e6f, 1000.0f}) {
    FractureResult r;
    r.pieces.push_back(test::BoxPiece(V3(0.5f, 0, 5.5f), V3(0.5f, 0.5f, 0.5f)));
    r.pieces.push_back(test::BoxPiece(V3(1.5f, 0, 5.5f), V3(0.5f, 0.5f, 0.5f)));
    r.bonds.push_back(PieceBond{0, 1, V3(1.0f, 0, 5.5f), 1.0f, 1.0f});
    WorldSettings s = test::MetreSettings();
    s.pieceAnchored = {1, 0};
    s.rebarPairs = {{0, 1}};
    s.rebarStrengthPerArea = strength;
    World world;
    BuildOnEngine(world, r, s);
    FrameIn cut;
    cut.strengthFactor = 0.0f;  // every bond goes: the rebar takes over
    world.StepFrame(cut);
    ASSERT_EQ(world.brokenCount, 1);
    // Default frames bring the normal bond strength back, but the broken bond stays broken, so
    // only the rebar can carry the piece. Falling 5 m takes about 1 s of these 2 s.
    for (int frame = 0; frame < 48; ++frame) world.StepFrame(FrameIn());
    const float z = world.bodies[1].position.z;
    if (strength > 1e5f) {
      // The piece starts at 5.5, so the joint may sag by up to 0.7 m.
      EXPECT_GT(z, 4.8f) << "held by its joint";
      EXPECT_FALSE(world.px->rebarJoints.at(0).snapped);
    } else {
      EXPECT_LT(z, 1.0f) << "a joint weaker than the weight snaps and the piece falls";
      // The engine has broken it; the next update of the joints retires it for good.
      const RebarJoint& entry = world.px->rebarJoints.at(0);
      EXPECT_TRUE(entry.snapped || world.px->scene->JointBroken(entry.joint));
      world.px->UpdateRebarJoints(world.bonds, world.broken);
      EXPECT_TRUE(world.px->rebarJoints.at(0).snapped);
    }
  }
}

TEST(BulletRoad, ALandingBlockBreaksTheBondsItHits) {
  WorldSettings s = test::MetreSettings();
  s.bondStrengthPerArea = 5.0f;  // 5 kN bonds
  FractureResult r = test::Tower(3);
  // Added without a bond, so it falls freely onto the tower. One second of stepping allows up to
  // 4.9 m of fall.
  r.pieces.push_back(test::BoxPiece(V3(0, 0, 5.5f), V3(0.5f, 0.5f, 0.5f)));
  World world;
  BuildOnEngine(world, r, s);
  for (int frame = 0; frame < 24; ++frame) world.StepFrame(FrameIn());
  EXPECT_GT(world.brokenCount, 0);
  // Shows that the engine reported impacts, so the breaks aren't put down to the tower's own
  // weight alone.
  EXPECT_GT(world.px->hitCount, 0);
}

TEST(BulletRoad, FrictionIsTheAverageOfBothSides) {
  // A cube sliding at 5 m/s on friction 0.5 stops after v^2 / (2 mu g) = 2.55 m; Bullet's own
  // product of both sides (0.25) would let it slide twice as far.
  World world;
  BuildOnEngine(world, test::Tower(1), Loose());
  FrameIn push;
  Impulse kick;
  kick.centre = V3(0, 0, 0.5f);
  // Wide enough to take in the whole cube, so the kick gives it the 5 m/s that the distance above
  // is based on.
  kick.radius = 100.0f;
  kick.direction = V3(1, 0, 0);
  kick.strength = 5.0f;
  push.impulses = {kick};
  world.StepFrame(push);
  // Stopping takes v / (mu g) = 1.02 s, about 25 frames, so the cube is at rest when its position
  // is read.
  for (int frame = 0; frame < 48; ++frame) world.StepFrame(FrameIn());
  // The product rule would give about 5.1 m, far outside this tolerance.
  EXPECT_NEAR(world.bodies[0].position.x, 2.55f, 0.35f);
  EXPECT_NEAR(world.bodies[0].position.z, 0.5f, 0.01f);
}

TEST(BulletRoad, RoofsHoldWhatFallsOnThem) {
  WorldSettings s = Loose();
  s.roofs.rows = 4;
  s.roofs.columns = 5;
  s.roofs.cellX = 2.0f;
  s.roofs.cellY = 2.0f;
  s.roofs.origin = V3(-3, -3, 0);
  // One height per cell, 4 rows of 5, all 3 m.
  s.roofs.heights.assign(20, 3.0f);
  FractureResult r;
  r.pieces.push_back(test::BoxPiece(V3(4.5f, 2.5f, 6.0f), V3(0.5f, 0.5f, 0.5f)));  // over a roof
  r.pieces.push_back(test::BoxPiece(V3(20, 0, 2.0f), V3(0.5f, 0.5f, 0.5f)));       // beside
  World world;
  BuildOnEngine(world, r, s);
  for (int frame = 0; frame < 48; ++frame) world.StepFrame(FrameIn());
  // The roof's 3 m plus half the block. The second block lies beyond the grid and must reach the
  // ground, which shows that roofs don't extend past their cells.
  EXPECT_NEAR(world.bodies[0].position.z, 3.5f, 0.05f);
  EXPECT_NEAR(world.bodies[1].position.z, 0.5f, 0.05f);
}

TEST(BulletRoad, MovingCollidersPushPieces) {
  ColliderMesh box;
  const Piece shape = test::BoxPiece(V3(), V3(0.5f, 1.0f, 1.0f));
  box.vertices = shape.vertices;
  box.triangles = shape.triangles;
  World world;
  BuildOnEngine(world, test::Tower(1), Loose(), {box});
  // The collider moves from x = -3 to x = 3 over a second.
  for (int frame = 0; frame < 24; ++frame) {
    FrameIn in;
    // Nine rotation entries, here the identity, and then the position. With a half height of 1, z
    // = 1 stands the box on the ground.
    Transform start = {1, 0, 0, 0, 1, 0, 0, 0, 1, -3.0f + 0.25f * frame, 0, 1.0f};
    Transform end = start;
    // Each frame ends where the next one starts, so the collider moves without jumps, at 0.25 m a
    // frame or 6 m/s.
    end[9] += 0.25f;
    in.colliderStart = {start};
    in.colliderEnd = {end};
    world.StepFrame(in);
  }
  EXPECT_GT(world.bodies[0].position.x, 1.0f);
}

TEST(BulletEngine, HullsOfPoints) {
  std::string error;
  std::unique_ptr<engine::Scene> scene = engine::CreateBulletScene(engine::SceneDesc(), error);
  ASSERT_TRUE(scene);
  const Piece cube = test::BoxPiece(V3(), V3(0.5f, 0.5f, 0.5f));
  std::vector<V3> points = cube.vertices;
  points.push_back(V3(0.1f, 0.2f, 0.0f));  // inside: not a corner
  const engine::HullId hull = scene->CookHull(points, 255);
  ASSERT_NE(hull, engine::kNone);
  // The inner point must not change the unit cube's volume.
  EXPECT_NEAR(scene->HullVolume(hull), 1.0f, 1e-5f);
  // Four points in one plane enclose no volume, so no hull can be made; the two points further
  // down fail in the same way.
  EXPECT_EQ(scene->CookHull({V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(1, 1, 0)}, 255),
            engine::kNone)
      << "flat";
  EXPECT_EQ(scene->CookHull({V3(0, 0, 0), V3(1, 0, 0)}, 255), engine::kNone);
  // A ball of 400 points cooks into at most the corners asked for.
  std::vector<V3> ball;
  for (int i = 0; i < 400; ++i) {
    // Steps by the golden angle while z falls evenly from 0.9975 to -0.9975, which spreads the
    // points almost evenly over a unit sphere.
    const float t = 2.399963f * i, z = 1.0f - 2.0f * (i + 0.5f) / 400.0f;
    const float r = std::sqrt(1.0f - z * z);
    ball.push_back(V3(r * std::cos(t), r * std::sin(t), z));
  }
  const engine::HullId small = scene->CookHull(ball, 64);
  ASSERT_NE(small, engine::kNone);
  EXPECT_GT(scene->HullVolume(small), 3.0f);
  // A hull with its corners on the unit sphere can't exceed the ball's 4 pi / 3 = 4.189. The lower
  // bound catches a reduction that drops a whole side of the ball.
  EXPECT_LT(scene->HullVolume(small), 4.19f);
}

}  // namespace
}  // namespace shc
