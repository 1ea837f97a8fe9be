#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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
