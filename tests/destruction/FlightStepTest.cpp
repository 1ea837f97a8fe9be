// The flight step on loose pieces set up by hand: the wind's hold time, the funnel's suction by
// mass, bonds that stretch and tear, collisions and knocks, and landing on roofs and the ground.
#include "destruction/FlightStep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "destruction/GlueBonds.h"
#include "destruction/SolverSettings.h"
#include "tests/destruction/PieceScenes.h"

namespace {

using tn::test::BoxPiece;
using tn::test::CalmVortex;

// Step sizes at 24 frames a second; expected velocities below are worked out per substep.
constexpr float kDt = 1.0f / 24.0f;
constexpr float kDtSub = kDt / kTnSubsteps;

// A state over pieces d with mass, size and a strength of 30 m/s; every piece rests.
struct Scene {
  TnDestruct d;
  TnSolverCfg cfg;
  // The state works on d and cfg in place: tests change a mass or the bounce after Start and the
  // step follows. The scene must therefore outlive it and stay where it is. Declared last, the
  // state is destroyed first.
  std::unique_ptr<TnSolverState> s;

  // Pieces must be added before this call, because the state is built over the list as it stands.
  // Statistics come first; the fixed strength then replaces the computed one before the state is
  // made.
  void Start() {
    SetPieceStatistics(d, 1.0f, TnStrengthSettings());
    for (TnPiece& p : d.pieces) p.strength = 30.0f;
    s = std::make_unique<TnSolverState>(d, cfg, 1.0f);
    SetAnchors(*s, {});
  }
  // A piece flies only with its resting mark cleared, and the break frame tells how long it has
  // been loose. Both are set together so that piece and state agree.
  void Loose(uint32_t i, int breakFrame = 0) {
    s->resting[i] = 0;
    d.pieces[i].breakFrame = breakFrame;
  }
  // Tests change resting marks and bonds by hand between steps, so the flying set and the loose
  // bonds are rebuilt each time before the step uses them.
  void Step(const tn::VortexParams& v, int frame, int substep) {
    s->BuildFlyingSet();
    s->BuildLooseBonds();
    FlightStep(*s, v, frame, substep);
  }
};

TEST(FlightStep, TheWindLetsGoAfterTheHoldTime) {
  struct Case {
    int framesSinceBreak;
    bool carried;
  };
  tn::VortexParams v;  // a default tornado at the origin
  // The second case is 174 frames, or 7.25 s at 24 frames a second.
  for (const Case& c : {Case{0, true}, Case{24 * 6 + 30, false}}) {
    Scene sc;
    // Without this lift the late piece has nothing but gravity acting on it, which allows an exact
    // comparison.
    sc.cfg.debrisLift = 0.0f;
    sc.d.pieces.push_back(BoxPiece(Point3(60, 0, 100), Point3(61, 1, 101)));
    sc.Start();
    sc.Loose(0, 0);
    // The piece broke at frame 0, so the frame number passed here is also its time in the air.
    sc.Step(v, c.framesSinceBreak, 0);
    const Point3 vel = sc.s->velocity[0];
    if (c.carried) {
      EXPECT_GT(std::hypot(vel.x, vel.y), 0.01f);
    } else {
      // Past the hold time and one more second: only gravity.
      EXPECT_EQ(vel.x, 0.0f);
      EXPECT_EQ(vel.y, 0.0f);
      // One substep of gravity from rest.
      EXPECT_FLOAT_EQ(vel.z, -9.81f * kDtSub);
    }
  }
}

TEST(FlightStep, HeavyCarsFeelLessOfTheSuction) {
  struct Case {
    int kind;
    float mass;
    float share;
  };
  // Only the heavy loose piece gets a reduced share. The building piece of the same mass shows
  // that the kind matters as well as the weight.
  const Case cases[] = {{kTnPieceLoose, 2000.0f, 0.4f},
                        {kTnPieceLoose, 400.0f, 1.0f},
                        {kTnPieceLoose, 50.0f, 1.0f},
                        {kTnPieceBuilding, 2000.0f, 1.0f}};
  const tn::VortexParams v = CalmVortex();
  float full = 0.0f;
  for (const Case& c : cases) {
    Scene sc;
    sc.d.pieces.push_back(BoxPiece(Point3(30, 0, 50), Point3(31, 1, 51), c.kind));
    sc.Start();
    // Set after Start, which would otherwise overwrite it with the mass worked out from the box.
    sc.d.pieces[0].mass = c.mass;
    sc.Loose(0);
    sc.Step(v, 0, 0);
    // Still air: everything but gravity is the suction's lift.
    const float lift = sc.s->velocity[0].z / kDtSub + 9.81f;
    EXPECT_GT(lift, 0.0f);
    // The first case sets the scale for the others: a lift of 2 there would make the full lift 2 /
    // 0.4 = 5. It passes by construction, so the real checks are the three after it.
    if (full == 0.0f) full = lift / c.share;
    EXPECT_NEAR(lift / full, c.share, 1e-4f) << c.kind << " " << c.mass;
  }
}

TEST(FlightStep, ABondHoldsUntilItStretchesThirtyPercentPlusFifteenCentimetres) {
  struct Case {
    float length;  // m between the two pieces' centres; rest 2 m
    bool holds;
  };
  // With a rest length of 2 the limit is 0.75. The cases lie 0.02 on either side of it: 2.73 and
  // 1.27 hold, 2.77 and 1.23 tear, so squeezing counts like stretching.
  const float limit = 0.3f * 2.0f + 0.15f;
  const Case cases[] = {{2.0f + limit - 0.02f, true},
                        {2.0f + limit + 0.02f, false},
                        {2.0f - limit + 0.02f, true},
                        {2.0f - limit - 0.02f, false}};
  const tn::VortexParams v = CalmVortex(5000.0f);
  for (const Case& c : cases) {
    Scene sc;
    // Collisions are off so that only the bond can move the pieces.
    sc.cfg.collisions = false;
    sc.d.pieces.push_back(BoxPiece(Point3(0, 0, 50), Point3(1, 1, 51)));
    sc.d.pieces.push_back(BoxPiece(Point3(2, 0, 50), Point3(3, 1, 51)));
    sc.Start();
    // The gap of 1 m is too wide for glue, so the bond made by hand below is the only one.
    BuildGlueBonds(*sc.s);
    ASSERT_TRUE(sc.s->bonds.empty());
    TnGlueBond bond;
    bond.a = 0;
    bond.b = 1;
    bond.restLength = 2.0f;
    sc.s->bonds.push_back(bond);
    // The bond must be entered at both pieces, with list, list size and count in agreement.
    for (uint32_t i : {0u, 1u}) {
      sc.s->bondList[i][0] = 0;
      sc.s->bondListSize[i] = 1;
      sc.s->bondCount[i] = 1;
    }
    // The stretch comes from moving piece 1; the rest length stays at 2.
    sc.s->position[1].x = sc.s->position[0].x + c.length;
    sc.Loose(0);
    sc.Loose(1);
    sc.Step(v, 0, 0);
    EXPECT_EQ(sc.s->bonds[0].alive, c.holds) << c.length;
    // A living bond restores its length within a single step, while a torn one leaves the distance
    // as it was set.
    const float after = (sc.s->position[1] - sc.s->position[0]).Length();
    if (c.holds)
      EXPECT_NEAR(after, 2.0f, 1e-4f) << "pulled back to its rest length";
    else
      EXPECT_NEAR(after, c.length, 1e-4f);
  }
}

// Piece 0 flies at speed into piece 1, which rests, its break force set to force.
struct Hit {
  Scene sc;
  // The constructor runs the whole experiment, so a test only reads the outcome. The boxes overlap
  // by 0.4 from the start and the collision happens in this one step.
  Hit(float speed, float force, bool remnant, bool collisions = true) {
    sc.cfg.collisions = collisions;
    sc.cfg.bounce = 0.0f;
    sc.cfg.friction = 0.0f;
    sc.d.pieces.push_back(BoxPiece(Point3(0, 0, 50), Point3(1, 1, 51)));
    sc.d.pieces.push_back(BoxPiece(Point3(0.6f, 0, 50), Point3(1.6f, 1, 51)));
    sc.Start();
    // Force and anchor replace the values Start worked out, so they have to be set after it. A
    // remnant carries a special anchor value in place of its force.
    sc.s->breakForce[1] = force;
    sc.s->anchor[1] = remnant ? kTnRemnantAnchor : force;
    sc.Loose(0);
    sc.s->velocity[0] = Point3(speed, 0, 0);
    // The tests that expect a collision all step the last substep of a frame. Frame 10 reappears
    // as the break frame of a piece that is knocked loose.
    sc.Step(CalmVortex(5000.0f), 10, kTnSubsteps - 1);
  }
  // Speed times the mass of the flying piece; the other one is at rest.
  float Impulse(float speed) const { return speed * sc.d.pieces[0].mass; }
};

TEST(FlightStep, AKnockNeedsFiveMetresASecondAndAQuarterOfTheBreakForce) {
  struct Case {
    const char* name;
    float speed;
    float forceShare;  // the break force as a share of the impulse
    bool remnant;
    bool knocked;
  };
  // The share is written as 1 over the ratio of impulse to force. 1 / 0.3 means the impulse is 30
  // % of the break force, above the quarter needed, and 1 / 0.2 means 20 %, below it. A remnant
  // needs twice its force, hence 1.9 and 2.1.
  const Case cases[] = {
      {"hard hit", 5.0f, 1.0f / 0.3f, false, true},
      {"weak impulse", 5.0f, 1.0f / 0.2f, false, false},
      {"too slow", 3.9f, 1.0f / 0.3f, false, false},
      {"remnant below twice its force", 5.0f, 1.0f / 1.9f, true, false},
      {"remnant at twice its force", 5.0f, 1.0f / 2.1f, true, true},
  };
  for (const Case& c : cases) {
    // The first run only supplies the mass for the impulse; its outcome is ignored. The second run
    // then gets a break force matched to that impulse.
    Hit probe(c.speed, 1.0f, c.remnant);
    Hit hit(c.speed, probe.Impulse(c.speed) * c.forceShare, c.remnant);
    const TnSolverState& s = *hit.sc.s;
    // The contact counts as a collision even if it is too weak to knock the piece loose.
    EXPECT_EQ(s.collisions, 1) << c.name;
    EXPECT_EQ(s.knocks, c.knocked ? 1 : 0) << c.name;
    EXPECT_EQ(!s.resting[1], c.knocked) << c.name;
    EXPECT_EQ(hit.sc.d.pieces[1].breakFrame, c.knocked ? 10 : kTnNeverBreaks) << c.name;
    EXPECT_EQ(hit.sc.d.collapses.size(), c.knocked ? 1u : 0u) << c.name;
    if (c.knocked) {
      EXPECT_EQ(s.anchor[1], 0.0f);
      EXPECT_GT(s.velocity[1].x, 0.0f) << "pushed on along the hit";
    }
  }
}

TEST(FlightStep, WithoutCollisionsNothingIsHitOrWoken) {
  // A break force of 1 is small enough for a knock, so only the switched-off collisions keep piece
  // 1 at rest.
  Hit hit(8.0f, 1.0f, false, false);
  EXPECT_EQ(hit.sc.s->collisions, 0);
  EXPECT_EQ(hit.sc.s->knocks, 0);
  EXPECT_TRUE(hit.sc.s->resting[1]);

  // Now both pieces are loose and piece 1 has settled. The two runs differ only in the switch, so
  // any waking comes from the collision.
  for (const bool collisions : {false, true}) {
    Scene sc;
    sc.cfg.collisions = collisions;
    sc.d.pieces.push_back(BoxPiece(Point3(0, 0, 50), Point3(1, 1, 51)));
    sc.d.pieces.push_back(BoxPiece(Point3(0.6f, 0, 50), Point3(1.6f, 1, 51)));
    sc.Start();
    sc.Loose(0);
    sc.Loose(1);
    sc.s->settled[1] = 1;
    sc.s->velocity[0] = Point3(6, 0, 0);
    sc.Step(CalmVortex(5000.0f), 3, kTnSubsteps - 1);
    EXPECT_EQ(sc.s->settled[1] == 0, collisions) << "woken only by a collision";
  }
}

TEST(FlightStep, BondedPiecesNeverCollide) {
  // Both runs have the same positions and speeds; only the bond differs, so it alone explains the
  // missing collision.
  for (const bool keepBond : {true, false}) {
    Scene sc;
    // 2 m pieces overlapping by 1 m: bonded, and their spheres overlap at rest.
    sc.d.pieces.push_back(BoxPiece(Point3(0, 0, 50), Point3(2, 2, 52)));
    sc.d.pieces.push_back(BoxPiece(Point3(1, 0, 50), Point3(3, 2, 52)));
    sc.Start();
    BuildGlueBonds(*sc.s);
    ASSERT_EQ(sc.s->bonds.size(), 1u);
    // Broken before the step, so the loose bonds are collected without it.
    if (!keepBond) sc.s->BreakBond(0);
    sc.Loose(0);
    sc.Loose(1);
    sc.s->velocity[1] = Point3(-3, 0, 0);
    sc.Step(CalmVortex(5000.0f), 0, kTnSubsteps - 1);
    EXPECT_EQ(sc.s->collisions, keepBond ? 0 : 1);
  }
}

// A square grid of 5 m cells centred on the origin, roofs of one height, identity placement.
TnRoofGrid Roofs(int cells = 4, float height = 10.0f) {
  TnRoofGrid g;
  g.loaded = true;
  g.columns = cells;
  g.rows = cells;
  // Half the width of the grid: 4 cells reach from -10 to 10, and 12 cells from -30 to 30.
  g.originX = -2.5f * cells;
  g.originY = -2.5f * cells;
  g.cell = 5.0f;
  g.heights.assign(static_cast<size_t>(cells * cells), height);
  return g;
}

TEST(FlightStep, APieceLandsOnARoofAtItsHeight) {
  TnRoofGrid roofs = Roofs();
  Scene sc;
  sc.cfg.roofs = &roofs;
  // The centre starts at 9.5, only just under the roof at 10, so the piece is lifted onto it. The
  // next test starts far below its roof and is pushed sideways instead.
  sc.d.pieces.push_back(BoxPiece(Point3(0, 0, 9), Point3(1, 1, 10)));
  sc.Start();
  sc.Loose(0);
  sc.s->velocity[0] = Point3(0, 0, -3);
  sc.Step(CalmVortex(5000.0f), 0, 0);
  // The centre comes to rest 0.3 above the surface, the same offset as on the ground.
  EXPECT_FLOAT_EQ(sc.s->position[0].z, 10.0f + 0.3f);
  EXPECT_GE(sc.s->velocity[0].z, 0.0f);
  EXPECT_EQ(sc.s->roofStrikes, 1);
}

TEST(FlightStep, APieceInsideABuildingIsPushedToTheNearestOpenCell) {
  struct Case {
    const char* name;
    int openColumn;  // the one open cell of the piece's row, -1 none inside the grid
    float startX;
    float endX;
  };
  // 12 x 12 cells from -30 m; the piece starts in row 5, far below the roofs.
  const Case cases[] = {
      {"open cell two columns on", 7, -2.5f, 7.5f},
      {"outside the grid counts as open", -1, -27.5f, -32.5f},
      {"no open cell within four", -1, -2.5f, -2.5f},
  };
  for (const Case& c : cases) {
    TnRoofGrid roofs = Roofs(12, 100.0f);
    // Cells are stored row by row, so column 7 of row 5 is entry 7 + 5 * 12 = 67. A height that is
    // not a number marks it as open.
    if (c.openColumn >= 0)
      roofs.heights[static_cast<size_t>(c.openColumn + 5 * 12)] =
          std::numeric_limits<float>::quiet_NaN();
    Scene sc;
    sc.cfg.roofs = &roofs;
    sc.d.pieces.push_back(
        BoxPiece(Point3(c.startX - 0.5f, -3, 20), Point3(c.startX + 0.5f, -2, 21)));
    sc.Start();
    sc.Loose(0);
    sc.Step(CalmVortex(5000.0f), 0, 0);
    EXPECT_NEAR(sc.s->position[0].x, c.endX, 1e-4f) << c.name;
    // The strike is counted even when no open cell is found and the piece doesn't move.
    EXPECT_EQ(sc.s->roofStrikes, 1) << c.name;
  }
}

TEST(FlightStep, APieceLandsOnTheGround) {
  Scene sc;
  sc.d.pieces.push_back(BoxPiece(Point3(0, 0, 2), Point3(1, 1, 3)));
  sc.d.pieces.push_back(BoxPiece(Point3(10, 0, 0), Point3(11, 1, 1)));  // sets the ground at 0
  sc.Start();
  // Changed after Start, which computes the drag area from the box.
  sc.d.pieces[0].dragArea = 1e-9f;  // no drag: only the ground acts
  sc.Loose(0);
  // Below the resting height of 0.3, so the step must lift the piece as well as turn its fall
  // around.
  sc.s->position[0].z = 0.1f;
  sc.s->velocity[0] = Point3(2, 0, -4);
  sc.cfg.bounce = 0.5f;
  sc.Step(CalmVortex(5000.0f), 0, 0);
  EXPECT_FLOAT_EQ(sc.s->position[0].z, 0.3f);
  // Gravity acts before the bounce: the speed of 4 grows by one substep of fall, then half of it
  // comes back upwards.
  EXPECT_NEAR(sc.s->velocity[0].z, 0.5f * (4.0f + 9.81f * kDtSub), 1e-4f);
  // Landing also slows the sideways motion, by 0.9 times the friction.
  EXPECT_NEAR(sc.s->velocity[0].x, 2.0f * (1.0f - 0.9f * sc.cfg.friction), 1e-5f);
}

TEST(FlightStep, ASlowPieceTheWindCannotMoveSettles) {
  Scene sc;
  sc.d.pieces.push_back(BoxPiece(Point3(0, 0, 0), Point3(1, 1, 1)));
  sc.Start();
  sc.Loose(0);
  int substeps = 0;
  // The loops end as soon as the piece settles; the limit of ten frames keeps a piece that never
  // does from hanging the test.
  for (int f = 0; f < 10 && !sc.s->settled[0]; ++f)
    for (int k = 0; k < kTnSubsteps && !sc.s->settled[0]; ++k, ++substeps)
      sc.Step(CalmVortex(5000.0f), f, k);
  EXPECT_TRUE(sc.s->settled[0]);
  // Settling sets the velocity to exactly zero, so no small rest is left to move the piece later.
  EXPECT_EQ(sc.s->velocity[0], Point3());
  EXPECT_LE(substeps, 20);
}

TEST(FlightStep, APieceWithABrokenPositionDoesNotUpsetTheOthers) {
  Scene sc;
  sc.d.pieces.push_back(BoxPiece(Point3(0, 0, 50), Point3(1, 1, 51)));
  sc.d.pieces.push_back(BoxPiece(Point3(3, 0, 50), Point3(4, 1, 51)));
  sc.d.pieces.push_back(BoxPiece(Point3(6, 0, 50), Point3(7, 1, 51)));
  sc.Start();
  for (uint32_t i = 0; i < 3; ++i) sc.Loose(i);
  sc.s->position[1] = Point3(std::numeric_limits<float>::quiet_NaN(), 0, 50);
  // Finite, but far beyond the range of an int, so any cell index worked out from it has to cope
  // with that.
  sc.s->position[2] = Point3(1e35f, -1e35f, 1e35f);
  sc.Step(CalmVortex(5000.0f), 0, kTnSubsteps - 1);
  // The centre started at 50.5, so a lower value shows that piece 0 was still stepped normally. A
  // comparison with a value that is not a number would fail here.
  EXPECT_LT(sc.s->position[0].z, 50.5f);
  // The pieces were placed 3 m apart, so a collision could only come from one of the broken
  // positions.
  EXPECT_EQ(sc.s->collisions, 0);
}

}  // namespace
