#include "fracture/Rebar.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/fracture/TestMeshes.h"

namespace shc {
namespace {

// A result with one piece per seed, each in a frame turned a quarter about z around its seed.
FractureResult PiecesAt(const std::vector<V3>& seeds) {
  FractureResult result;
  result.seeds = seeds;
  const float h = std::sqrt(0.5f);
  for (std::size_t i = 0; i < seeds.size(); ++i) {
    Piece piece;
    piece.position = seeds[i];
    piece.rotation[0] = h;
    piece.rotation[3] = h;
    piece.seedIndex = static_cast<std::int32_t>(i);
    result.pieces.push_back(piece);
  }
  return result;
}

std::size_t CountChains(const FractureResult& result, std::size_t points) {
  std::size_t n = 0;
  for (const RebarChain& chain : result.rebarChains) n += chain.points.size() == points ? 1 : 0;
  return n;
}

TEST(Rebar, WholeBoxCageHasPerimeterBarsAndTies) {
  // A 100 x 20 x 20 beam in centimetres: bars every 10 units along x.
  const FractureMesh beam = test::BoxMesh(V3(0, 0, 0), V3(100, 20, 20));
  FractureSettings settings;
  settings.rebar = 1;
  FractureResult result = PiecesAt({V3(25, 10, 10), V3(75, 10, 10)});
  AddRebar(beam, settings, result);
  // 8 bars (3 x 3 minus the centre) of 10 points from x = 2 to 92, and ties at x = 12, 32, ...,
  // 92, each with two points per 12-unit side and the first corner again.
  ASSERT_EQ(result.rebarChains.size(), 13u);
  EXPECT_EQ(CountChains(result, 10), 8u);
  EXPECT_EQ(CountChains(result, 9), 5u);
  const RebarChain& bar = result.rebarChains[0];
  ASSERT_EQ(bar.segmentLengths.size(), 9u);
  for (float length : bar.segmentLengths) EXPECT_NEAR(length, 10.0f, 1e-4f);
  // The bar at the cage corner (y 4, z 4): x = 2, ..., 42 lie nearer the first seed.
  for (std::size_t k = 0; k < bar.points.size(); ++k) {
    const std::int32_t piece = bar.pieces[k];
    const float x = 2.0f + 10.0f * static_cast<float>(k);
    EXPECT_EQ(piece, x < 50.0f ? 0 : 1);
    const Piece& p = result.pieces[static_cast<std::size_t>(piece)];
    const V3 world = V3::Rotate(p.rotation, bar.points[k]) + p.position;
    EXPECT_NEAR(world.x, x, 1e-4f);
    EXPECT_NEAR(world.y, 4.0f, 1e-4f);
    EXPECT_NEAR(world.z, 4.0f, 1e-4f);
  }
  const RebarChain& tie = result.rebarChains[8];
  EXPECT_NEAR(tie.segmentLengths[0], 6.0f, 1e-4f);
}

TEST(Rebar, BarCountsFollowRebarBars) {
  const FractureMesh beam = test::BoxMesh(V3(0, 0, 0), V3(100, 20, 20));
  const struct {
    int bars;
    std::size_t perCage;
  } cases[] = {{0, 4}, {1, 4}, {2, 4}, {3, 8}, {4, 12}};
  for (const auto& c : cases) {
    FractureSettings settings;
    settings.rebarBars = c.bars;
    settings.rebarTieSpacing = 1000.0f;  // no tie fits
    FractureResult result = PiecesAt({V3(50, 10, 10)});
    AddRebar(beam, settings, result);
    EXPECT_EQ(result.rebarChains.size(), c.perCage) << c.bars << " bars";
  }
  // A cage thinner than twice the cover adds nothing.
  FractureSettings thick;
  thick.rebarCover = 10.0f;
  FractureResult result = PiecesAt({V3(50, 10, 10)});
  AddRebar(beam, thick, result);
  EXPECT_TRUE(result.rebarChains.empty());
}

TEST(Rebar, BarsBreakWhereTheyLeaveTheObject) {
  // A U of depth 1: a path across its uprights runs through the gap x = 1..2.
  const FractureMesh u = test::UShapeMesh(1.0f);
  FractureSettings settings;
  settings.metresPerUnit = 1.0f;  // points 0.1 apart
  settings.rebarCover = 0.1f;
  settings.rebarHalfWidth = 0.4f;
  settings.rebarTieSpacing = 1.0f;
  settings.rebarPath = {V3(0.0f, 2.0f, 0.5f), V3(3.0f, 2.0f, 0.5f), V3(9.0f, 9.0f, 9.0f)};
  FractureResult result = PiecesAt({V3(1.5f, 1.0f, 0.5f)});
  AddRebar(u, settings, result);
  // Eight bars, each in two runs, and the ties at x = 0.55 and 2.55 (the one at 1.55 is in the
  // gap and gives no chain).
  EXPECT_EQ(result.rebarChains.size(), 18u);
  for (const RebarChain& chain : result.rebarChains) {
    EXPECT_GE(chain.points.size(), 2u);
    EXPECT_EQ(chain.segmentLengths.size(), chain.points.size() - 1);
    for (float length : chain.segmentLengths) EXPECT_LT(length, 0.2f);  // no jump over the gap
  }

  // In walls mode every point counts as inside: the bars run through.
  settings.mode = 5;
  FractureResult walls = PiecesAt({V3(1.5f, 1.0f, 0.5f)});
  AddRebar(u, settings, walls);
  EXPECT_EQ(walls.rebarChains.size(), 11u);

  // So they do in an open mesh, which has no inside.
  FractureResult open = PiecesAt({V3(0.5f, 0.5f, 0.5f)});
  FractureSettings plain;
  plain.metresPerUnit = 1.0f;
  plain.rebarCover = 0.1f;
  plain.rebarTieSpacing = 100.0f;
  AddRebar(test::OpenBoxMesh(), plain, open);
  EXPECT_EQ(open.rebarChains.size(), 8u);
}

TEST(Rebar, PathsOutsideAndEmptyInputsAddNothing) {
  const FractureMesh beam = test::BoxMesh(V3(0, 0, 0), V3(100, 20, 20));
  FractureSettings settings;
  settings.rebarPath = {V3(0, 100, 0), V3(100, 100, 0)};  // its box misses the mesh
  FractureResult result = PiecesAt({V3(50, 10, 10)});
  AddRebar(beam, settings, result);
  EXPECT_TRUE(result.rebarChains.empty());

  FractureResult none;
  AddRebar(beam, FractureSettings(), none);
  EXPECT_TRUE(none.rebarChains.empty());
  FractureResult pieces = PiecesAt({V3(50, 10, 10)});
  AddRebar(FractureMesh(), FractureSettings(), pieces);
  EXPECT_TRUE(pieces.rebarChains.empty());

  std::vector<std::uint8_t> mask;
  EXPECT_TRUE(InsideMask(beam, {V3(50, 10, 10), V3(150, 10, 10)}, mask));
  EXPECT_EQ(mask, (std::vector<std::uint8_t>{1, 0}));
  EXPECT_FALSE(InsideMask(test::OpenBoxMesh(), {V3(0.5f, 0.5f, 0.5f)}, mask));
  EXPECT_EQ(mask, (std::vector<std::uint8_t>{0}));
}

}  // namespace
}  // namespace shc
