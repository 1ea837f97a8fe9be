/*
 * Runs the density grid helpers on grids of a few cells and compares the results with values
 * worked out by hand. Sources are stored x fastest, while normalising and reordering write z
 * fastest, so a cell usually changes its index: in a 2 x 3 x 4 grid, cell (1, 0, 0) moves from 1
 * to 12. The blur works in place and keeps the x-fastest order.
 */
#include "render/BridgeGrid.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

// A 2 x 3 x 4 grid, x fastest, whose value names its cell: 100 x + 10 y + z (0 at the origin).
std::vector<float> HandGrid() {
  std::vector<float> g(24);
  for (int z = 0; z < 4; ++z)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 2; ++x) g[size_t((z * 3 + y) * 2 + x)] = 100.f * x + 10.f * y + z;
  return g;
}

TEST(BridgeGrid, NormaliseReordersScalesClampsAndRaises) {
  const std::vector<float> src = HandGrid();
  std::vector<float> plain;
  NormaliseDensityGrid(src.data(), 2, 3, 4, plain, false);
  ASSERT_EQ(plain.size(), 24u);
  // z fastest; without normalising only the clamp at 4.
  for (int x = 0; x < 2; ++x)
    for (int y = 0; y < 3; ++y)
      for (int z = 0; z < 4; ++z)
        EXPECT_EQ(plain[size_t((x * 3 + y) * 4 + z)], std::min(100.f * x + 10.f * y + z, 4.f));

  // 23 samples above the floor; position floor(0.995 23) = 22 is the largest, 123.
  std::vector<float> norm;
  // Cell (0, 1, 0) holds 10: 10 / 123 = 0.0813, raised to 1.25 gives about 0.043. The largest cell
  // becomes 1, so the clamp at 4 changes nothing here.
  NormaliseDensityGrid(src.data(), 2, 3, 4, norm, true);
  for (int x = 0; x < 2; ++x)
    for (int y = 0; y < 3; ++y)
      for (int z = 0; z < 4; ++z) {
        const float v = std::min((100.f * x + 10.f * y + z) / 123.f, 4.f);
        EXPECT_NEAR(norm[size_t((x * 3 + y) * 4 + z)], v > 0 ? std::pow(v, 1.25f) : 0.f, 1e-6f);
      }
  float p = 0;
  ASSERT_TRUE(DensityPercentile(src.data(), 24, p));
  EXPECT_EQ(p, 123.f);
}

TEST(BridgeGrid, NormaliseWithoutSamplesKeepsScaleAndZeroesNonPositive) {
  const std::vector<float> src = {-1.f, 0.f, 5e-6f, 9.f};
  std::vector<float> out;
  float p = 0;
  // The count of 3 leaves out the 9. What remains lies at or below the floor, so there is no
  // percentile to return.
  EXPECT_FALSE(DensityPercentile(src.data(), 3, p));
  NormaliseDensityGrid(src.data(), 4, 1, 1, out, true);
  // 9 is the one sample: e = 1/9, 1 stays 1; negatives and zeros become 0.
  EXPECT_EQ(out[0], 0.f);
  EXPECT_EQ(out[1], 0.f);
  EXPECT_NEAR(out[3], 1.f, 1e-6f);
  // A NaN must neither upset the scale taken from the 2 nor reach the output; it becomes 0.
  const std::vector<float> nan = {NAN, 2.f};
  NormaliseDensityGrid(nan.data(), 2, 1, 1, out, true);
  EXPECT_EQ(out[0], 0.f);
}

TEST(BridgeGrid, ReorderKeepsTriplesTogether) {
  std::vector<float> src(2 * 3 * 4 * 3);
  // Each value is its own source index, so a misplaced or swapped component shows up directly.
  for (size_t i = 0; i < src.size(); ++i) src[i] = float(i);
  std::vector<float> dst;
  ReorderGrid3(src.data(), 2, 3, 4, dst);
  ASSERT_EQ(dst.size(), src.size());
  for (int x = 0; x < 2; ++x)
    for (int y = 0; y < 3; ++y)
      for (int z = 0; z < 4; ++z)
        for (int c = 0; c < 3; ++c)
          EXPECT_EQ(dst[size_t(((x * 3 + y) * 4 + z) * 3 + c)],
                    src[size_t(((z * 3 + y) * 2 + x) * 3 + c)]);
}

TEST(BridgeGrid, BlurUsesTheCellItselfAtBothEnds) {
  struct Case {
    int axis, nx, ny, nz;
  };
  // The same four values are laid along each axis in turn, so all three must give the same result.
  for (const Case c : {Case{0, 4, 1, 1}, Case{1, 1, 4, 1}, Case{2, 1, 1, 4}}) {
    SCOPED_TRACE(c.axis);
    std::vector<float> g = {4.f, 0.f, 0.f, 8.f};
    BlurGridAxis(g, c.nx, c.ny, c.nz, c.axis);
    // At an end the missing neighbour is replaced by the cell itself, which gives 3, 1, 2, 6. The
    // weights are exact in binary, so the comparison can be exact too.
    EXPECT_EQ(g[0], 0.25f * 4 + 0.5f * 4 + 0.25f * 0);
    EXPECT_EQ(g[1], 0.25f * 4);
    EXPECT_EQ(g[2], 0.25f * 8);
    EXPECT_EQ(g[3], 0.25f * 0 + 0.5f * 8 + 0.25f * 8);
  }
  // Along y of a 2 x 2 x 1 grid the columns stay apart.
  std::vector<float> g = {1.f, 0.f, 0.f, 2.f};
  // Column x = 0 holds 1, 0 and becomes 0.75, 0.25; column x = 1 holds 0, 2 and becomes 0.5, 1.5.
  BlurGridAxis(g, 2, 2, 1, 1);
  EXPECT_EQ(g, (std::vector<float>{0.75f, 0.5f, 0.25f, 1.5f}));
}

}  // namespace
