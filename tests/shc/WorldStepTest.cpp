/*
 * Steps small worlds and checks what a frame does to bodies, bonds, contacts, fragments, colliders
 * and bad input. Most tests build a scene on the own solver, change a flag, pose or frame input by
 * hand, call StepFrame and read the public state of World. Two go below that: one calls CpuSubstep
 * with its own parameters, the other BodyElement for a single body. The later tests repeat some
 * cases on the engine road, where World::px is set, and compare worlds byte for byte where thread
 * count or contact search must not change the result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "shc/SolverPhases.h"
#include "shc/ThreadPool.h"
#include "shc/World.h"
#include "tests/shc/ShcScenes.h"

namespace shc {
namespace {

// Sets an environment variable for the scope of a test.
class ScopedEnv {
 public:
  // The variable belongs to the whole process, and the destructor removes it without bringing back
  // an earlier value. Only the pointer to the name is kept, so the name must outlive the object; a
  // string literal does.
  ScopedEnv(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
  ~ScopedEnv() { unsetenv(name_); }

 private:
  const char* name_;
};

// Builds on the own solver (the last argument). ASSERT_TRUE needs a void function and returns from
// this helper alone: after a failed build the calling test is marked failed but goes on.
void Build(World& w, const FractureResult& r, const WorldSettings& s,
           const std::vector<ColliderMesh>& colliders = {},
           const FragmentSettings& f = FragmentSettings()) {
  std::string report;
  ASSERT_TRUE(w.Build(r, s, colliders, f, report, true)) << report;
}

FrameIn Frame() {
  return FrameIn();
}

TEST(WorldStep, SubstepCountOfASleepingWorld) {
  World w;
  Build(w, test::Tower(3, 0.2f), test::MetreSettings());
  ASSERT_EQ(w.awakeCount, 0);
  // The cubes are 0.2 m wide, with centres at 0.1, 0.3 and 0.5 m, and the smallest sphere radius
  // is a quarter of that width.
  EXPECT_NEAR(w.smallestRadius, 0.05f, 1e-6f);
  w.StepFrame(Frame());
  EXPECT_EQ(w.lastSubsteps, 8);
  EXPECT_EQ(w.frameCount, 1);
  EXPECT_EQ(w.awakeCount, 0);
  // Asleep bodies hold still.
  EXPECT_FLOAT_EQ(w.bodies[2].position.z, 0.5f);
  FrameIn in = Frame();
  // A request for one substep is raised to two.
  in.substeps = 1;
  w.StepFrame(in);
  EXPECT_EQ(w.lastSubsteps, 2);
}

TEST(WorldStep, ExplicitSubstepsAreCapped) {
  World w;
  WorldSettings s = test::MetreSettings();
  s.spheresPerPiece = 1;
  Build(w, test::Tower(1), s);
  FrameIn in = Frame();
  in.substeps = 500000;
  // With so short a frame even 100000 substeps cover just a millisecond.
  in.frameTime = 0.001f;
  w.StepFrame(in);
  EXPECT_EQ(w.lastSubsteps, 100000);
}

TEST(WorldStep, BondedBodiesDoNotCollideUntilTheBondBreaks) {
  FractureResult r;
  // The centres are 0.9 m apart and the cubes 1 m wide, so they overlap by 0.1 m from the start
  // and would collide if the bond did not prevent it.
  r.pieces = {test::BoxPiece(V3(0, 0, 5), V3(0.5f, 0.5f, 0.5f)),
              test::BoxPiece(V3(0.9f, 0, 5), V3(0.5f, 0.5f, 0.5f))};
  PieceBond bond;
  bond.a = 0;
  bond.b = 1;
  bond.centroid = V3(0.45f, 0, 5);
  bond.area = 1.0f;
  r.bonds = {bond};
  WorldSettings s = test::MetreSettings();
  s.groundPlane = false;
  World w;
  Build(w, r, s);
  ASSERT_EQ(w.awakeCount, 2);  // nothing anchors them
  // CpuSubstep is called without StepFrame, so the parameters are filled in here; those not named
  // stay zero.
  SimP p{};
  p.dt = 1.0f / 240.0f;
  p.friction = 0.5f;
  p.restitution = 0.2f;
  p.contactStiffness = 1.0f;
  p.bondStiffness = 0.5f;
  p.strengthFactor = 1.0f;
  p.frameTime = 1.0f / 24.0f;
  p.maxSpeed = 200.0f;
  const float cell = 2.0f * w.largestRadius;
  w.CpuSubstep(p, cell, 1023);
  float load = 0.0f;
  for (float l : w.sphereLoad) load += l;
  // No load at all in spite of the overlap: contacts between the two are left out while their bond
  // holds.
  EXPECT_EQ(load, 0.0f);
  EXPECT_EQ(w.broken[0], 0);
  // Setting the flag by hand stands in for a break; the next substep already finds the contact,
  // and load can go on from its earlier sum of 0.
  w.broken[0] = 1;
  w.CpuSubstep(p, cell, 1023);
  for (float l : w.sphereLoad) load += l;
  EXPECT_GT(load, 0.0f);
  // The overlap now pushes them apart.
  w.CpuSubstep(p, cell, 1023);
  EXPECT_LT(w.bodies[0].velocity.x, 0.0f);
  EXPECT_GT(w.bodies[1].velocity.x, 0.0f);
}

// Two cubes bonded side by side, the second twisted about the axis through both: the bond holds
// no load, only a moment.
World& TwistedPair(World& w) {
  FractureResult r;
  r.pieces = {test::BoxPiece(V3(0, 0, 5), V3(0.5f, 0.5f, 0.5f)),
              test::BoxPiece(V3(1, 0, 5), V3(0.5f, 0.5f, 0.5f))};
  PieceBond bond;
  bond.a = 0;
  bond.b = 1;
  bond.centroid = V3(0.5f, 0, 5);
  bond.area = 1.0f;
  r.bonds = {bond};
  WorldSettings s = test::MetreSettings();
  s.groundPlane = false;
  s.bondStrengthPerArea = 1.0f;
  Build(w, r, s);
  // A quaternion holds half the angle: a twist of 0.35 rad about x is (cos 0.175, sin 0.175, 0,
  // 0), scalar first.
  const float half = 0.5f * 0.35f;
  // The pose is changed after the build, so the bond still has the untwisted pose as its rest
  // state. The bond point lies on the twist axis and does not move, which leaves no pull or shear.
  float* q = w.bodies[1].rotation;
  q[0] = std::cos(half);
  q[1] = std::sin(half);
  q[2] = q[3] = 0.0f;
  return w;
}

TEST(WorldStep, MomentBreaksUnlessTorqueBreakingIsOff) {
  FrameIn in = Frame();
  // Without gravity the twist is the one thing that loads the bond.
  in.gravity = V3();
  in.substeps = 2;
  {
    World w;
    TwistedPair(w).StepFrame(in);
    EXPECT_EQ(w.broken[0], 1);
    EXPECT_EQ(w.brokenCount, 1);
  }
  {
    // Set before the world is built and kept until after the step, so that it holds in both.
    ScopedEnv env("SHC_NOTORQUE", "1");
    World w;
    TwistedPair(w).StepFrame(in);
    EXPECT_EQ(w.broken[0], 0);
  }
}

TEST(WorldStep, SleepingBodiesWakeByLoadOrBrokenBondFixedOnesNever) {
  // All parameters are zero, the time step included, so a case can change the flags but not move
  // the body.
  SimP p{};
  // One body with two spheres, whose loads are added up, and one bond, whose broken flag each case
  // supplies.
  const BodyC consts[1] = {{V3(1, 1, 1), 1.0f, 0, 2, 0, 1}};
  const BondC bonds[1] = {};
  const int list[1] = {0};
  const V3 zero[2] = {};
  struct Case {
    int flags;
    float load0, load1;
    int broken;
    int expected;
  } cases[] = {
      {0, 3.0f, 3.0f, 0, 0},                                   // 6 N is not above 6 N
      {0, 3.0f, 3.5f, 0, kBodyAwake},                          // the sum counts
      {0, 0.0f, 0.0f, 1, kBodyAwake},                          // a broken bond wakes
      {kBodyAnchor, 0.0f, 9.0f, 0, kBodyAnchor | kBodyAwake},  // anchors wake too
      {kBodyAnchor | kBodyFixed, 100.0f, 100.0f, 1, kBodyAnchor | kBodyFixed},
  };
  for (const Case& c : cases) {
    BodyS body{};
    body.rotation[0] = 1;
    body.flags = c.flags;
    body.wakeThreshold = 6.0f;
    body.invMass = 1.0f;
    const float loads[2] = {c.load0, c.load1};
    BodyS next{};
    BodyElement(0, &body, &next, consts, bonds, list, &c.broken, zero, zero, loads, p);
    // The state is read from body and written to next, so the result has to be looked up in next.
    EXPECT_EQ(next.flags, c.expected) << c.flags << " " << c.load0 + c.load1;
    EXPECT_EQ(next.position.z, 0.0f);
  }
}

TEST(WorldStep, GroupWakesWhenItsLastBondToTheBaseBreaks) {
  World w;
  Build(w, test::Tower(4), test::MetreSettings());
  ASSERT_EQ(w.awakeCount, 0);
  // Bond 1 cuts the tower in half. Body 3 still has its own bond to body 2 intact, so it wakes
  // only if support is followed through the whole group and not just over its own bonds.
  w.broken[1] = 1;  // between bodies 1 and 2
  w.StepFrame(Frame());
  EXPECT_NE(w.bodies[3].flags & kBodyAwake, 0);  // held only through the broken bond
  EXPECT_NE(w.bodies[2].flags & kBodyAwake, 0);
  EXPECT_EQ(w.brokenCount, 1);
}

// Two cubes, the lower one anchored, with a bond so weak that a kick breaks it: 1e-3 kN per m^2 on
// 1 m^2 is 1 N.
World& ImpulsePair(World& w, float area, const FragmentSettings& f = FragmentSettings()) {
  FractureResult r = test::Tower(2);
  r.bonds[0].area = area;
  WorldSettings s = test::MetreSettings();
  s.bondStrengthPerArea = 1e-3f;
  Build(w, r, s, {}, f);
  return w;
}

FrameIn Kick() {
  FrameIn in;
  Impulse kick;
  // The centre of the upper cube; the lower cube's centre is 1 m away, outside the 0.6 m radius.
  kick.centre = V3(0, 0, 1.5f);
  kick.radius = 0.6f;
  kick.direction = V3(1, 0, 0);
  kick.strength = 3.0f;
  in.impulses = {kick};
  return in;
}

TEST(WorldStep, BreaksSpawnFragmentsByBondSize) {
  struct Case {
    float area;
    float strengthFactor;
    // The large bond gives 3 chunks and 4 dust, the tiny one 1 of each. With a strength factor of
    // 0 the bond still breaks but spawns nothing.
    int chunks, dust;
  } cases[] = {{1.0f, 1.0f, 3, 4}, {1e-4f, 1.0f, 1, 1}, {1.0f, 0.0f, 0, 0}};
  for (const Case& c : cases) {
    World w;
    ImpulsePair(w, c.area);
    ASSERT_FLOAT_EQ(w.largestRadius, 0.25f);
    FrameIn in = Kick();
    in.strengthFactor = c.strengthFactor;
    w.StepFrame(in);
    ASSERT_EQ(w.brokenCount, 1) << c.area;
    int chunks = 0, dust = 0;
    // The conditional picks the counter itself, so one statement adds to either dust or chunks.
    for (const Fragment& f : w.fragments) (f.dust ? dust : chunks) += 1;
    EXPECT_EQ(chunks, c.chunks) << c.area;
    EXPECT_EQ(dust, c.dust) << c.area;
    EXPECT_EQ(w.fragmentCount, c.chunks + c.dust);
    // Ids count up from 0 in the order of spawning, and no fragment has expired yet, so id and
    // index agree.
    for (size_t i = 0; i < w.fragments.size(); ++i) EXPECT_EQ(w.fragments[i].id, int(i));
  }
}

TEST(WorldStep, FragmentLimitAndLifetimes) {
  FragmentSettings f;
  f.limit = 5;
  World w;
  ImpulsePair(w, 1.0f, f);
  w.StepFrame(Kick());
  ASSERT_EQ(w.fragmentCount, 5);  // 3 chunks, then only 2 of the 4 dust
  EXPECT_EQ(w.fragmentSerial, 5);
  // Dust lives 1.2 to 2.8 s; chunks on the ground stay.
  for (int frame = 0; frame < 72; ++frame) w.StepFrame(Frame());
  EXPECT_EQ(w.fragmentCount, 3);
  for (const Fragment& frag : w.fragments) {
    EXPECT_FALSE(frag.dust);
    EXPECT_NEAR(frag.position.z, frag.size * 0.5f, 1e-3f);
  }
}

TEST(WorldStep, CollidersHoldBodiesAndAMissingEndMeansStill) {
  ColliderMesh slab;
  // Half sizes of 3, 3 and 0.5 m put the top face at z = 0.5. The body's underside starts at 0.75,
  // so it falls 0.25 m and should rest with its centre near 0.75.
  const Piece box = test::BoxPiece(V3(), V3(3, 3, 0.5f));
  slab.vertices = box.vertices;
  slab.triangles = box.triangles;
  slab.resolution = 16;
  WorldSettings s = test::MetreSettings();
  s.groundPlane = false;
  FractureResult r;
  r.pieces = {test::BoxPiece(V3(0, 0, 1.0f), V3(0.25f, 0.25f, 0.25f))};
  World w;
  Build(w, r, s, {slab, slab});
  ASSERT_EQ(w.colliders.size(), 2u);
  FrameIn in = Frame();
  // Nine numbers for the axes, here the identity, then the position in elements 9 to 11.
  Transform start = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  Transform away = start;
  away[9] = 50.0f;  // the second collider is far off and moving
  Transform awayEnd = away;
  awayEnd[10] = 1.0f;
  in.colliderStart = {start, away};
  // One end for two colliders: the second must take its start as its end, or it would have no
  // defined motion.
  in.colliderEnd = {start};
  for (int frame = 0; frame < 24; ++frame) w.StepFrame(in);
  EXPECT_EQ(std::memcmp(w.colliders[1].start, w.colliders[1].end, sizeof(float) * 12), 0);
  // The body rests on the top face at z = 0.5 (bottom of the body's spheres).
  EXPECT_GT(w.bodies[0].position.z, 0.6f);
  EXPECT_LT(w.bodies[0].position.z, 0.8f);
  // With both ends given the second collider moves again, by 1 m in y, so the earlier stillness
  // did not stick.
  in.colliderEnd = {start, awayEnd};
  w.StepFrame(in);
  EXPECT_FLOAT_EQ(w.colliders[1].end[10], 1.0f);
}

TEST(WorldStep, TransformsAreInSceneUnits) {
  WorldSettings s;
  s.metresPerUnit = 0.01f;
  FractureResult r;
  r.pieces = {test::BoxPiece(V3(10, 20, 300), V3(50, 50, 50))};
  // Scalar 0 and last element 1 is a half turn about z; it would come back changed if the order of
  // the four numbers were mixed up on the way.
  r.pieces[0].rotation[0] = 0.0f;
  r.pieces[0].rotation[3] = 1.0f;
  World w;
  Build(w, r, s);
  // 300 units at 0.01 m per unit are 3 m inside the world; GetTransforms turns them back into 300.
  EXPECT_FLOAT_EQ(w.bodies[0].position.z, 3.0f);
  std::vector<V3> positions;
  std::vector<std::array<float, 4>> rotations;
  w.GetTransforms(positions, rotations);
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_FLOAT_EQ(positions[0].y, 20.0f);
  EXPECT_FLOAT_EQ(positions[0].z, 300.0f);
  EXPECT_EQ(rotations[0][3], 1.0f);
}

// Bonded rows of boxes falling onto each other and the ground: every phase has enough elements
// to run in chunks on the workers.
FractureResult BondedPile() {
  // 8 x 8 x 9 = 576 boxes. Each layer gets 7 x 8 bonds along x and as many along y, 112 in all,
  // which makes 1008 over nine layers.
  FractureResult r = test::Pile(8, 8, 9, 1.0f, 0.1f, 0.02f);
  for (int k = 0; k < 9; ++k) {
    for (int j = 0; j < 8; ++j) {
      for (int i = 0; i < 8; ++i) {
        const int at = (k * 8 + j) * 8 + i;
        // Looks only forward, to the next box in x (+1) and in y (+8), so that no pair is bonded
        // twice; -1 marks the end of a row. Layers are not bonded to each other.
        for (int other : {i + 1 < 8 ? at + 1 : -1, j + 1 < 8 ? at + 8 : -1}) {
          if (other < 0) continue;
          PieceBond b;
          b.a = at;
          b.b = other;
          b.centroid = (r.pieces[at].position + r.pieces[other].position) * 0.5f;
          b.area = 0.2f;
          r.bonds.push_back(b);
        }
      }
    }
  }
  return r;
}

TEST(WorldStep, ResultsAreBitwiseEqualOnOneAndManyWorkers) {
  const FractureResult pile = BondedPile();
  WorldSettings s = test::MetreSettings();
  s.spheresPerPiece = 1;
  s.bondStrengthPerArea = 0.05f;
  s.anchorGround = false;
  // The worlds keep pointers to the pools, so the pools are declared first and destroyed last.
  ThreadPool none(0), many(7);
  World a, b;
  a.SetThreadPool(&none);
  b.SetThreadPool(&many);
  Build(a, pile, s);
  Build(b, pile, s);
  // From 512 elements on ParallelFor can split a range; with fewer, both worlds would run inline
  // and the comparison would show nothing.
  ASSERT_GE(a.bodyCount, 512);
  ASSERT_GE(a.bondCount, 512);
  ASSERT_EQ(a.sphereCount, b.sphereCount);
  for (int frame = 0; frame < 8; ++frame) {
    a.StepFrame(Frame());
    b.StepFrame(Frame());
  }
  // Bonds have to break during the run, or the equality would not cover the breaking of bonds.
  EXPECT_GT(a.brokenCount, 0);
  EXPECT_EQ(a.brokenCount, b.brokenCount);
  EXPECT_EQ(a.broken, b.broken);
  ASSERT_EQ(a.bodies.size(), b.bodies.size());
  // Compares bytes, not values: a difference in the last bit of a float counts as a failure.
  EXPECT_EQ(std::memcmp(a.bodies.data(), b.bodies.data(), a.bodies.size() * sizeof(BodyS)), 0);
  EXPECT_EQ(a.fragmentCount, b.fragmentCount);
}

}  // namespace
}  // namespace shc

namespace shc {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A bonded tower of three cubes on its anchored base and a loose cube falling beside it, on the
// own solver or on the engine road.
void TowerAndFaller(World& w, bool ownRoad) {
  FractureResult r = test::Tower(3);
  r.pieces.push_back(test::BoxPiece(V3(3, 0, 2), V3(0.5f, 0.5f, 0.5f)));
  WorldSettings s = test::MetreSettings();
  s.bondStrengthPerArea = 5.0f;
  std::string report;
  ASSERT_TRUE(w.Build(r, s, {}, FragmentSettings(), report, ownRoad)) << report;
  // A null px marks the own solver, so this confirms that the build took the road that was asked
  // for.
  ASSERT_EQ(w.px == nullptr, ownRoad);
}

// A cube resting on the ground has its centre at 0.5 m; the limit of 0.2 leaves room for some
// sinking but catches a fall through the plane.
void ExpectFiniteAboveTheGround(const World& w, const char* row) {
  for (size_t i = 0; i < w.bodies.size(); ++i) {
    const BodyS& b = w.bodies[i];
    EXPECT_TRUE(BodyIsFinite(b)) << row << " body " << i;
    EXPECT_GT(b.position.z, 0.2f) << row << " body " << i;
  }
}

TEST(WorldStep, BadFrameInputsAreRefusedOrSkippedOnBothRoads) {
  // A valid impulse on the top cube; each bad impulse below is a copy of it with one field
  // spoiled.
  Impulse onTop;
  onTop.centre = V3(0, 0, 2.5f);
  onTop.radius = 1.0f;
  onTop.strength = 2.0f;
  struct Row {
    const char* name;
    FrameIn in;
    bool stepped;
  };
  std::vector<Row> rows;
  // stepped is the expected answer of StepFrame. A bad frame value refuses the whole step, while a
  // bad impulse is dropped and the rest of the frame still runs; both leave a report.
  auto add = [&](const char* name, bool stepped, auto change) {
    Row row{name, FrameIn(), stepped};
    change(row.in);
    rows.push_back(row);
  };
  add("NaN frame time", false, [](FrameIn& in) { in.frameTime = kNaN; });
  add("infinite frame time", false, [](FrameIn& in) { in.frameTime = kInf; });
  add("negative frame time", false, [](FrameIn& in) { in.frameTime = -1.0f / 24.0f; });
  add("zero frame time", false, [](FrameIn& in) { in.frameTime = 0.0f; });
  add("NaN gravity", false, [](FrameIn& in) { in.gravity.y = kNaN; });
  add("infinite gravity", false, [](FrameIn& in) { in.gravity.z = -kInf; });
  add("NaN strength factor", false, [](FrameIn& in) { in.strengthFactor = kNaN; });
  add("NaN impulse", true, [&](FrameIn& in) {
    Impulse bad = onTop;
    bad.strength = kNaN;
    in.impulses = {bad};
  });
  add("infinite impulse centre", true, [&](FrameIn& in) {
    Impulse bad = onTop;
    bad.centre.x = kInf;
    in.impulses = {bad};
  });
  add("NaN impulse direction", true, [&](FrameIn& in) {
    Impulse bad = onTop;
    bad.direction = V3(kNaN, 0, 1);
    in.impulses = {bad};
  });
  add("infinite impulse radius", true, [&](FrameIn& in) {
    Impulse bad = onTop;
    bad.radius = kInf;
    in.impulses = {bad};
  });
  for (const bool ownRoad : {true, false}) {
    for (const Row& row : rows) {
      const std::string name = std::string(row.name) + (ownRoad ? " (own)" : " (engine)");
      World w;
      TowerAndFaller(w, ownRoad);
      const std::vector<BodyS> before = w.bodies;
      std::string report;
      EXPECT_EQ(w.StepFrame(row.in, &report), row.stepped) << name;
      EXPECT_FALSE(report.empty()) << name;
      if (!row.stepped) {
        // A refused step must leave no trace: the frame is not counted and the bodies keep every
        // byte.
        EXPECT_EQ(w.frameCount, 0) << name;
        EXPECT_EQ(std::memcmp(before.data(), w.bodies.data(), before.size() * sizeof(BodyS)), 0)
            << name;
      }
      for (int frame = 0; frame < 12; ++frame) {
        // Refused inputs give way to a plain frame, to show that the world still steps; a bad
        // impulse is sent again in each of the 12 frames.
        FrameIn again = row.in;
        if (!row.stepped) again = FrameIn();
        w.StepFrame(again);
      }
      ExpectFiniteAboveTheGround(w, name.c_str());
      EXPECT_EQ(w.brokenCount, 0) << name;
    }
  }
}

TEST(WorldStep, ABodyWhoseNumbersStopBeingFiniteIsFrozenAndReported) {
  World w;
  TowerAndFaller(w, true);
  w.StepFrame(FrameIn());
  // A copy of the falling cube from before the NaN goes in, used below as the last good pose.
  const BodyS held = w.bodies[3];
  w.bodies[3].velocity.x = kNaN;
  std::string report;
  EXPECT_TRUE(w.StepFrame(FrameIn(), &report));
  EXPECT_NE(report.find("1 piece(s) frozen"), std::string::npos) << report;
  EXPECT_EQ(w.frozenCount, 1);
  const BodyS& frozen = w.bodies[3];
  // The mask includes the awake bit, so the comparison also demands that it has been cleared.
  EXPECT_EQ(frozen.flags & (kBodyFrozen | kBodyFixed | kBodyAwake), kBodyFrozen | kBodyFixed);
  EXPECT_EQ(frozen.position.z, held.position.z);
  EXPECT_EQ(V3::Length(frozen.velocity), 0.0f);
  for (int frame = 0; frame < 10; ++frame) w.StepFrame(FrameIn(), &report);
  // The freeze is reported in the frame where it happens; later steps leave the report empty
  // although the body stays frozen.
  EXPECT_TRUE(report.empty()) << report;
  for (const BodyS& b : w.bodies) EXPECT_TRUE(BodyIsFinite(b));
}

TEST(WorldStep, NoStrengthLeftBreaksEveryBondAnAwakeBodyHolds) {
  for (const float factor : {0.0f, -1.0f}) {
    FractureResult r = test::Tower(3);
    r.bonds[0].strength = kInf;  // as strong as a float holds, and still broken
    WorldSettings s = test::MetreSettings();
    s.anchorGround = false;
    // Keeps the bodies awake, since the rule is about bonds that an awake body holds.
    s.sleepBonded = false;
    World w;
    Build(w, r, s);
    FrameIn in;
    // The bonds carry no load, so they break through the strength factor alone and not because a
    // load passes their strength.
    in.gravity = V3();
    in.strengthFactor = factor;
    w.StepFrame(in);
    EXPECT_EQ(w.broken, (std::vector<int>{1, 1})) << factor;
  }
}

TEST(WorldStep, ImpulsesLeaveFixedBodiesAlone) {
  FractureResult r = test::Pile(2, 1, 1, 1.0f, 1.0f, 0.0f);
  r.pieces[0].fixed = 1;
  World w;
  Build(w, r, test::MetreSettings());
  FrameIn in;
  Impulse kick;
  kick.centre = V3(1, 0.5f, 0.5f);
  kick.radius = 4.0f;
  kick.strength = 3.0f;
  in.impulses = {kick};
  // A copy, since a reference would show the state after the step.
  const BodyS before = w.bodies[0];
  w.StepFrame(in);
  EXPECT_EQ(w.bodies[0].flags, before.flags);
  EXPECT_EQ(w.bodies[0].position.x, before.position.x);
  EXPECT_EQ(V3::Length(w.bodies[0].velocity), 0.0f);
  EXPECT_GT(V3::Length(w.bodies[1].velocity), 0.5f);
}

TEST(WorldStep, AnAwakeAnchorHoldsNothing) {
  World w;
  Build(w, test::Tower(3), test::MetreSettings());
  ASSERT_EQ(w.awakeCount, 0);
  w.bodies[0].flags |= kBodyAwake;  // the base knocked loose
  // Called directly, with no bond broken: an anchor supports others only while it sleeps, so the
  // two cubes above lose their hold.
  w.WakeUnsupported();
  for (int i = 1; i < 3; ++i) EXPECT_NE(w.bodies[i].flags & kBodyAwake, 0) << i;
}

TEST(WorldStep, AFailedRebuildLeavesAnEmptyWorldThatDoesNotStep) {
  for (const bool ownRoad : {true, false}) {
    World w;
    TowerAndFaller(w, ownRoad);
    w.StepFrame(FrameIn());
    std::string report;
    // The second build uses the other road and fails on an empty fracture. It must still clear
    // what the first build left, the engine world in px included.
    EXPECT_FALSE(w.Build(FractureResult(), test::MetreSettings(), {}, FragmentSettings(), report,
                         !ownRoad));
    EXPECT_EQ(report, "Nothing to simulate: fracture the object first.");
    EXPECT_EQ(w.bodyCount, 0);
    EXPECT_TRUE(w.bodies.empty());
    EXPECT_TRUE(w.bonds.empty());
    EXPECT_EQ(w.px, nullptr);
    // Stepping an empty world counts as success but does not advance the frame count.
    EXPECT_TRUE(w.StepFrame(FrameIn()));
    EXPECT_EQ(w.frameCount, 0);
    std::vector<V3> positions;
    std::vector<std::array<float, 4>> rotations;
    w.GetTransforms(positions, rotations);
    EXPECT_TRUE(positions.empty());
  }
}

}  // namespace
}  // namespace shc

namespace shc {
namespace {

TEST(WorldStep, LargePiecesChangeHowContactsAreFoundNotWhatTheySum) {
  // Small boxes falling onto a 4 m block (looked at by every sphere) and two 1 m blocks (entered
  // in the cells they reach) that lean on each other: the same bits as the plain search.
  FractureResult r = test::Pile(10, 10, 2, 0.25f, 0.05f, 4.01f);
  r.pieces.push_back(test::BoxPiece(V3(2, 2, 2), V3(2, 2, 2)));
  r.pieces.push_back(test::BoxPiece(V3(-1.2f, 0.5f, 0.5f), V3(0.5f, 0.5f, 0.5f)));
  r.pieces.push_back(test::BoxPiece(V3(-0.75f, 0.6f, 1.49f), V3(0.5f, 0.5f, 0.5f)));
  // Shifts of 0 to 0.03 m by index keep the boxes from lining up exactly in x.
  for (size_t i = 0; i < r.pieces.size(); ++i) r.pieces[i].position.x += 0.01f * (i % 4);
  WorldSettings s = test::MetreSettings();
  s.anchorGround = false;
  World grid, plain;
  Build(grid, r, s);
  Build(plain, r, s);
  // Makes sure the block is large enough next to the common radius for the separate treatment of
  // large pieces to be in play.
  ASSERT_GT(grid.largestRadius, 8.0f * grid.commonRadius);
  // Changed after Build, which would otherwise set the radius again.
  plain.commonRadius = plain.largestRadius;  // the search over cells of twice the largest radius
  for (int frame = 0; frame < 4; ++frame) {
    grid.StepFrame(Frame());
    plain.StepFrame(Frame());
  }
  // Float sums depend on their order, so equal bytes mean that both searches add the same contacts
  // in an equivalent order.
  EXPECT_EQ(std::memcmp(grid.bodies.data(), plain.bodies.data(),
                        grid.bodies.size() * sizeof(BodyS)),
            0);
  // The boxes have come down onto the blocks.
  float lowest = 1e30f;
  // The 10 x 10 x 2 small boxes come first in the list; the three blocks after them are left out.
  for (int i = 0; i < 200; ++i) lowest = std::fmin(lowest, grid.bodies[i].position.z);
  EXPECT_LT(lowest, 4.1f);
}

}  // namespace
}  // namespace shc
