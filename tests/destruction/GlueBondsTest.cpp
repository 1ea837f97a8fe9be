// The own solver's glue: which pieces are bonded, how many bonds a piece holds, how strong they
// are, and which pieces are anchored to the ground or left as remnants.
#include "destruction/GlueBonds.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "destruction/SolverSettings.h"
#include "tests/destruction/PieceScenes.h"

namespace {

using tn::test::BoxPiece;

TnDestruct Prepared(TnDestruct d) {
  SetPieceStatistics(d, 1.0f, TnStrengthSettings());
  for (TnPiece& p : d.pieces) p.strength = 30.0f;
  return d;
}

TEST(GlueBonds, APieceHoldsAtMostSixteenBonds) {
  TnDestruct d;
  for (int z = 0; z < 3; ++z)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x)
        d.pieces.push_back(BoxPiece(Point3(x, y, z), Point3(x + 1, y + 1, z + 1)));
  d = Prepared(std::move(d));
  TnSolverCfg cfg;
  TnSolverState s(d, cfg, 1.0f);
  BuildGlueBonds(s);
  std::set<std::pair<uint32_t, uint32_t>> bonded;
  for (const TnGlueBond& b : s.bonds) {
    EXPECT_LT(b.a, b.b);
    EXPECT_TRUE(bonded.insert({b.a, b.b}).second) << "a pair is bonded once";
    EXPECT_FLOAT_EQ(b.restLength, (s.position[b.b] - s.position[b.a]).Length());
  }
  for (uint32_t i = 0; i < s.Count(); ++i) {
    EXPECT_LE(s.bondCount[i], kTnMaxBonds) << i;
    EXPECT_EQ(s.bondCount[i], s.bondListSize[i]);
  }
  // The centre touches all 26 others, corners and edges included.
  EXPECT_EQ(s.bondCount[13], kTnMaxBonds);
  // Pieces that touch but are both full get no bond.
  int refused = 0;
  for (uint32_t a = 0; a < s.Count(); ++a)
    for (uint32_t b = a + 1; b < s.Count(); ++b)
      if (s.bondCount[a] == kTnMaxBonds && s.bondCount[b] == kTnMaxBonds && !bonded.count({a, b}))
        ++refused;
  EXPECT_GT(refused, 0);
}

TEST(GlueBonds, OnlyGluedPiecesThatTouchAreBonded) {
  struct Case {
    const char* name;
    float gap;  // m between two 1 m cubes
    int kind;
    float factor;
    bool bonded;
  };
  const float tol = 0.04f * 1.0f + 0.03f;
  const Case cases[] = {
      {"touching", 0.0f, kTnPieceBuilding, 1.0f, true},
      {"within the tolerance", tol * 0.9f, kTnPieceBuilding, 1.0f, true},
      {"beyond the tolerance", tol * 1.1f, kTnPieceBuilding, 1.0f, false},
      {"overlapping", -0.2f, kTnPieceBuilding, 1.0f, true},
      {"cars are never glued", 0.0f, kTnPieceLoose, 1.0f, false},
      {"trees are never glued", 0.0f, kTnPieceTree, 1.0f, false},
      {"stay pieces are never glued", 0.0f, kTnPieceBuilding, 100000.0f, false},
  };
  for (const Case& c : cases) {
    TnDestruct d;
    d.pieces.push_back(BoxPiece(Point3(0, 0, 0), Point3(1, 1, 1), c.kind));
    d.pieces.push_back(BoxPiece(Point3(1 + c.gap, 0, 0), Point3(2 + c.gap, 1, 1), c.kind));
    for (TnPiece& p : d.pieces) p.strengthFactor = c.factor;
    d = Prepared(std::move(d));
    TnSolverCfg cfg;
    TnSolverState s(d, cfg, 1.0f);
    BuildGlueBonds(s);
    EXPECT_EQ(s.bonds.size(), c.bonded ? 1u : 0u) << c.name;
  }
}

TEST(GlueBonds, StrengthSharesTheBreakForceAndDoublesWithinAGroup) {
  for (const int group : {0, 9}) {
    TnDestruct d;
    tn::test::AddWall(d, 3, 1, Point3(0, 0, 0));
    for (TnPiece& p : d.pieces) p.group = group;
    d = Prepared(std::move(d));
    TnSolverCfg cfg;
    cfg.bondStrength = 2.0f;
    TnSolverState s(d, cfg, 1.0f);
    BuildGlueBonds(s);
    ASSERT_EQ(s.bonds.size(), 2u);  // the middle piece holds both
    for (const TnGlueBond& b : s.bonds) {
      // The larger share: an end piece's force on its one bond (all forces are equal).
      const float share = s.breakForce[0] / 1.0f;
      const float scale = cfg.bondStrength * (group ? 2.0f : 1.0f);
      EXPECT_GE(b.strength, 0.85f * share * scale) << group;
      EXPECT_LE(b.strength, 1.15f * share * scale) << group;
    }
  }
}

TEST(GlueBonds, BasePiecesAreAnchoredAndSomeAreRemnants) {
  struct Case {
    const char* name;
    float remnants;
    float factor;
    int remnantCount;  // of the 4 base pieces
  };
  const Case cases[] = {
      {"no remnants", 0.0f, 1.0f, 0},
      {"strong parts all stay", 1.0f, 1.5f, 4},
      {"share 0.7 x remnants", 1.0f, 1.0f, -1},
  };
  for (const Case& c : cases) {
    TnDestruct d;
    tn::test::AddWall(d, 4, 3, Point3(0, 0, 0));
    for (TnPiece& p : d.pieces) p.strengthFactor = c.factor;
    d = Prepared(std::move(d));
    TnSolverCfg cfg;
    cfg.remnants = c.remnants;
    TnSolverState s(d, cfg, 1.0f);
    BuildGlueBonds(s);
    SetAnchors(s, {});
    EXPECT_FLOAT_EQ(s.groundHeight, 0.0f);
    for (uint32_t i = 0; i < s.Count(); ++i) {
      const bool base = i < 4;
      if (!base) {
        EXPECT_EQ(s.anchor[i], 0.0f) << c.name << " " << i;
      } else if (s.anchor[i] < kTnRemnantThreshold) {
        EXPECT_GE(s.anchor[i], 1.2f * s.breakForce[i]) << c.name;
        EXPECT_LE(s.anchor[i], (3.0f * c.remnants + 1.2f) * s.breakForce[i]) << c.name;
      }
    }
    EXPECT_EQ(s.anchored, 4) << c.name;
    if (c.remnantCount >= 0) {
      EXPECT_EQ(s.remnants, c.remnantCount) << c.name;
    }
  }
}

TEST(GlueBonds, APieceAnchorsNearItsOwnNodesBottomOrTheGround) {
  TnDestruct d;
  d.pieces.push_back(BoxPiece(Point3(0, 0, 0), Point3(1, 1, 1), kTnPieceBuilding, 1));
  // Node 2 stands on a plinth 5 m up: its bottom row anchors there.
  d.pieces.push_back(BoxPiece(Point3(5, 0, 5), Point3(6, 1, 6), kTnPieceBuilding, 2));
  d.pieces.push_back(BoxPiece(Point3(5, 0, 6.5f), Point3(6, 1, 7.5f), kTnPieceBuilding, 2));
  d.pieces.push_back(BoxPiece(Point3(5, 0, 5.55f), Point3(6, 1, 6.55f), kTnPieceBuilding, 2));
  d = Prepared(std::move(d));
  TnSolverCfg cfg;
  cfg.remnants = 0.0f;
  TnSolverState s(d, cfg, 1.0f);
  SetAnchors(s, {});
  EXPECT_GT(s.anchor[0], 0.0f);
  EXPECT_GT(s.anchor[1], 0.0f);
  EXPECT_EQ(s.anchor[2], 0.0f);  // 1.5 m above its node's bottom
  EXPECT_GT(s.anchor[3], 0.0f);  // 0.55 m above it
  // The collision cell follows the largest sphere: 0.36 x size, at least 0.5 m.
  EXPECT_FLOAT_EQ(s.largestRadius, 0.36f);
  EXPECT_FLOAT_EQ(s.collisionCell, 0.72f);
}

TEST(GlueBonds, WithoutPiecesTheGroundIsTheTornados) {
  TnDestruct d;
  TnSolverCfg cfg;
  TnSolverState s(d, cfg, 1.0f);
  tn::VortexParams v;
  v.z = 3.5f;
  SetAnchors(s, {v});
  EXPECT_FLOAT_EQ(s.groundHeight, 3.5f);
  EXPECT_FLOAT_EQ(s.collisionCell, 0.5f);
  TnSolverState empty(d, cfg, 1.0f);
  SetAnchors(empty, {});
  EXPECT_FLOAT_EQ(empty.groundHeight, 0.0f);
}

TEST(GlueBonds, AnAbsurdlyLargePieceDoesNotStallTheGlue) {
  TnDestruct d;
  d.pieces.push_back(BoxPiece(Point3(0, 0, 0), Point3(1, 1, 1)));
  d.pieces.push_back(BoxPiece(Point3(1, 0, 0), Point3(2, 1, 1)));
  d.pieces.push_back(BoxPiece(Point3(-1e7f, -1e7f, 0), Point3(1e7f, 1e7f, 1e7f)));
  d = Prepared(std::move(d));
  TnSolverCfg cfg;
  TnSolverState s(d, cfg, 1.0f);
  BuildGlueBonds(s);
  // The cell grows with the mean size, so the slab covers few cells and touches both.
  EXPECT_EQ(s.bonds.size(), 3u);
}

}  // namespace
