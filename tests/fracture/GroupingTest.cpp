/*
 * Builds small fracture results by hand, without cutting a mesh, and checks how grouping marks
 * their pieces and bonds. GroupPieces works in place: it writes a group id into the pieces and
 * multiplies the strength of bonds inside a group. GroupIds leaves its input alone and returns one
 * id per piece, so a test can compute the expected ids separately. Strengths start at 1, so a
 * final strength is the product of the factors applied.
 */
#include "fracture/Grouping.h"

#include <gtest/gtest.h>

namespace shc {
namespace {

// A row of pieces one unit apart, each bonded to the next.
FractureResult Row(int count) {
  FractureResult result;
  // Pieces sit at x = 0, 1, 2 and so on, so a group radius can be read directly as a number of
  // pieces. A row of n pieces has n - 1 bonds.
  for (int i = 0; i < count; ++i) {
    Piece piece;
    piece.position = V3(static_cast<float>(i), 0, 0);
    result.pieces.push_back(piece);
    if (i > 0) {
      PieceBond bond;
      bond.a = i - 1;
      bond.b = i;
      result.bonds.push_back(bond);
    }
  }
  return result;
}

TEST(Grouping, OneRadiusLargerThanTheObjectMakesOneGroup) {
  FractureResult result = Row(6);
  FractureSettings settings;
  settings.groupMode = 1;
  settings.groupRadius = 100.0f;
  settings.groupFactor = 3.0f;
  GroupPieces(result, settings);
  for (const Piece& piece : result.pieces) EXPECT_EQ(piece.group, 0);
  for (const PieceBond& bond : result.bonds) EXPECT_FLOAT_EQ(bond.strength, 3.0f);
}

TEST(Grouping, TwoLevelsMultiplyInsideFineGroupsTwice) {
  FractureResult result = Row(20);
  FractureSettings settings;
  settings.groupMode = 3;
  settings.groupRadius = 2.0f;
  settings.groupFactor = 2.0f;
  GroupPieces(result, settings);
  // Repeats the two levels that GroupPieces forms in mode 3: coarse groups at 2.5 times
  // groupRadius (2 * 2.5 = 5) and fine ones at groupRadius itself. The seed offsets 11 and 23 must
  // match those in GroupPieces, or the ids compared here belong to a different grouping.
  const std::vector<std::int32_t> coarse =
      GroupIds(result, 5.0f, settings, settings.seed + 11, false);
  const std::vector<std::int32_t> fine =
      GroupIds(result, 2.0f, settings, settings.seed + 23, false);
  bool sawInner = false;
  bool sawBetween = false;
  for (const PieceBond& bond : result.bonds) {
    const std::size_t a = static_cast<std::size_t>(bond.a);
    const std::size_t b = static_cast<std::size_t>(bond.b);
    float expected = 1.0f;
    // With a factor of 2, a bond inside both levels gets 2 * 2 = 4 and one inside the coarse group
    // only gets 2. Across a coarse border it stays 1, even if the fine ids agree.
    if (coarse[a] == coarse[b]) expected = fine[a] == fine[b] ? 4.0f : 2.0f;
    EXPECT_FLOAT_EQ(bond.strength, expected);
    sawInner = sawInner || expected == 4.0f;
    sawBetween = sawBetween || expected == 2.0f;
    EXPECT_EQ(result.pieces[a].group == result.pieces[b].group,
              coarse[a] == coarse[b] && fine[a] == fine[b]);
  }
  // Without these two checks the loop could pass on a row where one of the cases never occurs.
  EXPECT_TRUE(sawInner);
  EXPECT_TRUE(sawBetween);
}

TEST(Grouping, FactorBelowOneSetsIdsButKeepsStrengths) {
  FractureResult result = Row(8);
  FractureSettings settings;
  settings.groupMode = 1;
  settings.groupRadius = 3.0f;
  // If this factor were applied, bonds inside a group would drop to 0.5.
  settings.groupFactor = 0.5f;
  GroupPieces(result, settings);
  for (const Piece& piece : result.pieces) EXPECT_GE(piece.group, 0);
  for (const PieceBond& bond : result.bonds) EXPECT_FLOAT_EQ(bond.strength, 1.0f);
}

// Pieces left ungrouped (radius 0) all have id -1; that is no group, so their bonds keep
// their strength in every mode.
TEST(Grouping, ZeroRadiusLeavesPiecesAndBondsAlone) {
  for (int mode = 1; mode <= 3; ++mode) {
    FractureResult result = Row(5);
    FractureSettings settings;
    settings.groupMode = mode;
    settings.groupRadius = 0.0f;
    GroupPieces(result, settings);
    for (const Piece& piece : result.pieces) EXPECT_EQ(piece.group, -1) << "mode " << mode;
    for (const PieceBond& bond : result.bonds) {
      EXPECT_FLOAT_EQ(bond.strength, 1.0f) << "mode " << mode;
    }
  }
}

TEST(Grouping, FocusScalingMakesSmallGroupsNearTheFocus) {
  FractureResult result = Row(40);
  FractureSettings settings;
  settings.focusPoint = V3(0, 0, 0);
  // With a radius of 8 the scaled sizes run from about 2.8 near the focus to 13.2 far away.
  const std::vector<std::int32_t> ids = GroupIds(result, 8.0f, settings, 3, true);
  // Near the focus groups are 0.35 of the radius across, far away 1.65 of it.
  auto groupWidth = [&](std::size_t at) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) n += ids[i] == ids[at] ? 1 : 0;
    return n;
  };
  EXPECT_LT(groupWidth(1), groupWidth(38));
}

TEST(Grouping, SameSeedSameIds) {
  const FractureResult result = Row(30);
  FractureSettings settings;
  EXPECT_EQ(GroupIds(result, 3.0f, settings, 12, false),
            GroupIds(result, 3.0f, settings, 12, false));
  // An empty result gives an empty id list.
  EXPECT_TRUE(GroupIds(FractureResult(), 3.0f, settings, 12, false).empty());
}

}  // namespace
}  // namespace shc
