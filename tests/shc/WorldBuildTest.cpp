#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shc/PxWorld.h"
#include "shc/World.h"
#include "tests/shc/ShcScenes.h"

namespace shc {
namespace {

bool Build(World& w, const FractureResult& r, const WorldSettings& s,
           std::string* report = nullptr) {
  std::string text;
  const bool ok = w.Build(r, s, {}, FragmentSettings(), text, true);
  if (report != nullptr) *report = text;
  return ok;
}

TEST(WorldBuild, EmptyFractureIsReported) {
  World w;
  std::string report = "old";
  EXPECT_FALSE(Build(w, FractureResult(), test::MetreSettings(), &report));
  EXPECT_EQ(report, "Nothing to simulate: fracture the object first.");
}

TEST(WorldBuild, NonFiniteInputIsReported) {
  World w;
  FractureResult r = test::Tower(2);
  r.pieces[1].vertices[3].x = std::numeric_limits<float>::quiet_NaN();
  std::string report;
  EXPECT_FALSE(Build(w, r, test::MetreSettings(), &report));
  EXPECT_EQ(report,
            "Piece 1 has a position, rotation, mass or vertex that is not a finite number.");
  WorldSettings s = test::MetreSettings();
  s.metresPerUnit = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(Build(w, test::Tower(2), s, &report));
  EXPECT_EQ(report, "The world settings hold a number that is not finite.");
}

TEST(WorldBuild, SinglePieceOnTheGroundIsAnAwakeAnchor) {
  World w;
  FractureResult r = test::Tower(1);
  ASSERT_TRUE(Build(w, r, test::MetreSettings()));
  EXPECT_EQ(w.bodyCount, 1);
  EXPECT_EQ(w.bondCount, 0);
  EXPECT_GE(w.sphereCount, 1);
  EXPECT_EQ(w.bodies[0].flags, kBodyAwake | kBodyAnchor);
  EXPECT_FLOAT_EQ(w.bodyConsts[0].mass, 2400.0f);
  EXPECT_EQ(w.awakeCount, 1);
}

TEST(WorldBuild, BondedTowerSleepsOnItsAnchoredBase) {
  World w;
  ASSERT_TRUE(Build(w, test::Tower(4), test::MetreSettings()));
  ASSERT_EQ(w.bondCount, 3);
  EXPECT_EQ(w.bodies[0].flags, kBodyAnchor);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(w.bodies[i].flags, 0) << i;
  EXPECT_EQ(w.awakeCount, 0);
  // 50 kN per m^2 on 1 m^2; the middle bodies have two bonds, so shares are 1/2.
  EXPECT_FLOAT_EQ(w.bonds[0].strength, 50000.0f);
  EXPECT_FLOAT_EQ(w.bonds[1].share, 0.5f);
  // Threshold: the larger of half the weight and 2 % of the bonds' strength.
  EXPECT_FLOAT_EQ(w.bodies[1].wakeThreshold, std::fmax(2400 * 9.81f * 0.5f, 0.02f * 100000.0f));
  // Anchors on the bond point in each body's frame.
  EXPECT_FLOAT_EQ(w.bonds[0].anchorA.z, 0.5f);
  EXPECT_FLOAT_EQ(w.bonds[0].anchorB.z, -0.5f);
}

TEST(WorldBuild, TowerWithoutBondStrengthStartsAwake) {
  World w;
  WorldSettings s = test::MetreSettings();
  s.bondStrengthPerArea = 0.0f;
  ASSERT_TRUE(Build(w, test::Tower(4), s));
  for (const BodyS& b : w.bodies) EXPECT_NE(b.flags & kBodyAwake, 0);
  for (const BondC& b : w.bonds) EXPECT_EQ(b.strength, 0.0f);
}

TEST(WorldBuild, BondTable) {
  FractureResult r = test::Tower(3);
  r.bonds[1].strength = -2.0f;  // negative factor: strength 0
  PieceBond bad;
  bad.a = -1;
  bad.b = 1;
  r.bonds.insert(r.bonds.begin() + 1, bad);
  bad.a = 1;
  bad.b = 3;
  r.bonds.push_back(bad);
  PieceBond scaled = r.bonds[0];
  scaled.strength = 2.0f;
  r.bonds.push_back(scaled);
  WorldSettings s = test::MetreSettings();
  s.pieceBondScale = {1.0f, 4.0f};  // only bonds with both pieces below 2 are scaled
  World w;
  ASSERT_TRUE(Build(w, r, s));
  EXPECT_EQ(w.pieceBondCount, 5u);
  EXPECT_EQ(w.bondSource, (std::vector<int>{0, 2, 4}));
  ASSERT_EQ(w.bondCount, 3);
  EXPECT_FLOAT_EQ(w.bonds[0].strength, 50000.0f * 2.0f);  // sqrt(1 * 4)
  EXPECT_EQ(w.bonds[1].strength, 0.0f);
  EXPECT_FLOAT_EQ(w.bonds[2].strength, 50000.0f * 2.0f * 2.0f);
  EXPECT_EQ(w.bodyBondList, (std::vector<int>{0, 2, 0, 1, 2, 1}));
  EXPECT_EQ(w.bodyConsts[1].firstBond, 2);
  EXPECT_EQ(w.bodyConsts[1].bondEnd, 5);
  EXPECT_FLOAT_EQ(w.bonds[0].share, 1.0f / 3.0f);
  EXPECT_EQ(w.broken, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(w.bondAnchors.size(), 3u);
}

TEST(WorldBuild, GroundClampShrinksSpheresBelowThePlane) {
  World w;
  FractureResult r = test::Tower(1);
  r.pieces[0].position.z = 0.3f;  // sinks 0.2 into the ground
  ASSERT_TRUE(Build(w, r, test::MetreSettings()));
  for (const SphereC& s : w.spheres) {
    const float z = s.centre.z + 0.3f;
    if (z > 0.0f) {
      EXPECT_GE(z - s.radius, -1e-6f);
    } else {
      EXPECT_FLOAT_EQ(s.radius, 1e-6f);
    }
  }
  // The lattice spheres at z = 0.05 end with their bottom on the plane.
  EXPECT_NEAR(w.spheres[0].radius, 0.05f, 1e-6f);
}

TEST(WorldBuild, AnchorsFromTheListReplaceGroundAnchoring) {
  WorldSettings s = test::MetreSettings();
  s.pieceAnchored = {0, 1};  // fewer entries than pieces
  World w;
  ASSERT_TRUE(Build(w, test::Tower(4), s));
  EXPECT_EQ(w.bodies[0].flags & kBodyAnchor, 0);  // on the ground, but the list decides
  EXPECT_EQ(w.bodies[1].flags, kBodyAnchor);
  EXPECT_EQ(w.bodies[2].flags & kBodyAnchor, 0);
  // Body 0 hangs on the anchor through its bond and sleeps.
  EXPECT_EQ(w.bodies[0].flags & kBodyAwake, 0);
  // Nothing anchored at all: everything wakes at the end of the build.
  s.pieceAnchored = {0, 0, 0, 0};
  ASSERT_TRUE(Build(w, test::Tower(4), s));
  EXPECT_EQ(w.awakeCount, 4);
}

TEST(WorldBuild, SideAnchorsFixTheOuterColumns) {
  // A wall of 4 x 1 x 3 cubes standing off the ground: the thin axis is y; the outer columns and
  // the bottom and top rows touch the box's sides in x and z.
  FractureResult r;
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 4; ++i) {
      r.pieces.push_back(test::BoxPiece(V3(i + 0.5f, 0, 5.5f + k), V3(0.5f, 0.5f, 0.5f)));
    }
  }
  WorldSettings s = test::MetreSettings();
  s.anchorSides = true;
  World w;
  ASSERT_TRUE(Build(w, r, s));
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 4; ++i) {
      const bool side = i == 0 || i == 3 || k == 0 || k == 2;
      EXPECT_EQ(w.bodies[k * 4 + i].flags, side ? (kBodyAnchor | kBodyFixed) : kBodyAwake)
          << i << " " << k;
    }
  }
}

TEST(WorldBuild, FixedPiecesAreFixedAnchors) {
  FractureResult r = test::Tower(3);
  r.pieces[2].fixed = 1;
  WorldSettings s = test::MetreSettings();
  s.groundPlane = false;
  World w;
  ASSERT_TRUE(Build(w, r, s));
  // The top is fixed and holds the rest through the bonds.
  EXPECT_EQ(w.bodies[2].flags, kBodyAnchor | kBodyFixed);
  EXPECT_EQ(w.awakeCount, 0);
}

}  // namespace
}  // namespace shc

namespace shc {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A loose cube on the ground and a second one falling onto it from 2 m.
FractureResult Stack() {
  FractureResult r;
  r.pieces.push_back(test::BoxPiece(V3(0, 0, 0.5f), V3(0.5f, 0.5f, 0.5f)));
  r.pieces.push_back(test::BoxPiece(V3(0.1f, 0, 2.5f), V3(0.5f, 0.5f, 0.5f)));
  return r;
}

WorldSettings Loose() {
  WorldSettings s = test::MetreSettings();
  s.anchorGround = false;
  return s;
}

TEST(WorldBuild, BadPieceValuesAreRefusedByIndexOnBothRoads) {
  const std::string notFinite =
      "has a density, strength, wind threshold or bond scale that is not a finite number.";
  struct Row {
    const char* name;
    void (*change)(WorldSettings&);
    std::string report;
  } rows[] = {
      {"NaN density", [](WorldSettings& s) { s.pieceDensity = {2400, kNaN}; },
       "Piece 1 " + notFinite},
      {"infinite density", [](WorldSettings& s) { s.pieceDensity = {2400, kInf}; },
       "Piece 1 " + notFinite},
      {"NaN strength", [](WorldSettings& s) { s.pieceStrength = {kNaN}; }, "Piece 0 " + notFinite},
      {"infinite wind threshold", [](WorldSettings& s) { s.pieceWindThreshold = {1, -kInf}; },
       "Piece 1 " + notFinite},
      {"NaN bond scale", [](WorldSettings& s) { s.pieceBondScale = {1, kNaN}; },
       "Piece 1 " + notFinite},
      {"huge piece density", [](WorldSettings& s) { s.pieceDensity = {2400, 1e38f}; },
       "Piece 1 has a density of 1e+38 kg/m^3, more than any material."},
      {"huge density", [](WorldSettings& s) { s.density = 1e38f; },
       "Piece 0 has a density of 1e+38 kg/m^3, more than any material."},
  };
  for (const bool ownRoad : {true, false}) {
    for (const Row& row : rows) {
      WorldSettings s = Loose();
      row.change(s);
      World w;
      std::string report;
      EXPECT_FALSE(w.Build(Stack(), s, {}, FragmentSettings(), report, ownRoad)) << row.name;
      EXPECT_EQ(report, row.report) << row.name;
      EXPECT_TRUE(w.bodies.empty()) << row.name;
    }
  }
}

TEST(WorldBuild, DegeneratePiecesLandOnWhatIsBelowOnBothRoads) {
  struct Row {
    const char* name;
    void (*change)(Piece&, WorldSettings&);
  } rows[] = {
      {"as given", [](Piece&, WorldSettings&) {}},
      {"negative volume", [](Piece& p, WorldSettings&) { p.volume = -p.volume; }},
      {"zero volume", [](Piece& p, WorldSettings&) { p.volume = 0.0f; }},
      {"zero inertia", [](Piece& p, WorldSettings&) { p.inertia = V3(); }},
      {"negative inertia", [](Piece& p, WorldSettings&) { p.inertia = -p.inertia; }},
      {"zero density", [](Piece&, WorldSettings& s) { s.pieceDensity = {2400, 0}; }},
      {"negative density", [](Piece&, WorldSettings& s) { s.pieceDensity = {2400, -2400}; }},
      {"densest material", [](Piece&, WorldSettings& s) { s.pieceDensity = {2400, 1e5f}; }},
  };
  for (const bool ownRoad : {true, false}) {
    for (const Row& row : rows) {
      const std::string name = std::string(row.name) + (ownRoad ? " (own)" : " (engine)");
      FractureResult r = Stack();
      WorldSettings s = Loose();
      row.change(r.pieces[1], s);
      World w;
      std::string report;
      ASSERT_TRUE(w.Build(r, s, {}, FragmentSettings(), report, ownRoad)) << name << report;
      // A sign-flipped mesh weighs what it would the right way round.
      const float volume = std::fabs(r.pieces[1].volume);
      if (volume > 0.0f && s.pieceDensity.empty()) {
        EXPECT_FLOAT_EQ(w.bodyConsts[1].mass, 2400.0f * volume) << name;
        if (w.px != nullptr) {
          EXPECT_FLOAT_EQ(w.px->pieceVolume[1], volume) << name;
        }
      }
      for (int frame = 0; frame < 48; ++frame) w.StepFrame(FrameIn());
      for (const BodyS& b : w.bodies) {
        EXPECT_TRUE(std::isfinite(b.position.z) && std::isfinite(b.velocity.z)) << name;
      }
      // On the lower cube or beside it, never through it or the ground.
      EXPECT_GT(w.bodies[0].position.z, 0.3f) << name;
      EXPECT_GT(w.bodies[1].position.z, 0.3f) << name;
    }
  }
}

TEST(WorldBuild, BondStrengthAtTheEdgesOfTheFloats) {
  const float largest = std::numeric_limits<float>::max();
  struct Row {
    float factor, area, perArea;
    float strength;
  } rows[] = {
      {kInf, 1.0f, 50.0f, largest},    // infinite: the strongest a float holds
      {1.0f, 1e36f, 50.0f, largest},   // past the floats
      {kInf, 1.0f, 0.0f, 0.0f},        // no strength per area: no bond strength
      {-kInf, 1.0f, 50.0f, 0.0f},      // below nothing: nothing
      {2.0f, 1.0f, 50.0f, 100000.0f},  // kN per m^2 times the factor
  };
  for (const Row& row : rows) {
    FractureResult r = test::Tower(2);
    r.bonds[0].strength = row.factor;
    r.bonds[0].area = row.area;
    WorldSettings s = test::MetreSettings();
    s.bondStrengthPerArea = row.perArea;
    World w;
    ASSERT_TRUE(Build(w, r, s));
    ASSERT_EQ(w.bondCount, 1) << row.factor;
    EXPECT_EQ(w.bonds[0].strength, row.strength) << row.factor << " " << row.area;
    EXPECT_TRUE(std::isfinite(w.bodies[0].wakeThreshold));
  }
}

}  // namespace
}  // namespace shc
