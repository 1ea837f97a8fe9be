// The collider as the solver holds it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim/kernels/ParticleSolver.h"
#include "tests/sim/kernels/SimFixture.h"

namespace {

using simtest::Context;
using simtest::SimTest;

using HeightField = SimTest;

// The record borrows the vector's data, so the vector has to outlive the record and hold columns x
// rows floats: the 12 used here fit 4 x 3. The 2 m cell gives an inverse of exactly 0.5.
TnHeightField Field(const std::vector<float>& heights, int columns, int rows) {
  TnHeightField f;
  f.columns = columns;
  f.rows = rows;
  f.originX = -10.0f;
  f.originY = 5.0f;
  f.cellSize = 2.0f;
  f.heights = heights.data();
  return f;
}

TEST_F(HeightField, AFieldIsLoadedAndReplaced) {
  Context c = Create(1024);
  // Counted after the context exists, so the difference further down is the field's own
  // allocation.
  const size_t live = gpu::test::LiveAllocations();
  const std::vector<float> heights(12, 3.0f);
  std::string error;
  const TnHeightField f = Field(heights, 4, 3);
  ASSERT_TRUE(TnSetHeightField(c.get(), &f, &error)) << error;
  EXPECT_EQ(c->field.enabled, 1);
  EXPECT_EQ(c->field.width, 4);
  EXPECT_EQ(c->field.height, 3);
  EXPECT_EQ(c->field.originX, -10.0f);
  EXPECT_EQ(c->field.originY, 5.0f);
  EXPECT_EQ(c->field.invCell, 0.5f);
  EXPECT_NE(c->field.texture, 0u);
  if (HooksAvailable()) {
    EXPECT_EQ(gpu::test::LiveAllocations(), live + 1);
  }
  // Loading again replaces the old field without keeping it.
  ASSERT_TRUE(TnSetHeightField(c.get(), &f, &error)) << error;
  // A count of live + 2 here would mean the first array had survived the second load.
  if (HooksAvailable()) {
    EXPECT_EQ(gpu::test::LiveAllocations(), live + 1);
  }
}

TEST_F(HeightField, NoHeightsOrNoCellsMeanNoCollider) {
  Context c = Create(1024);
  const std::vector<float> heights(12, 3.0f);
  TnHeightField noHeights = Field(heights, 4, 3);
  noHeights.heights = nullptr;
  // A null pointer, zero columns and negative rows each have to be enough on their own to mean "no
  // collider".
  const TnHeightField cases[] = {noHeights, Field(heights, 0, 3), Field(heights, 4, -1),
                                 TnHeightField{}};
  const TnHeightField loaded = Field(heights, 4, 3);
  for (const TnHeightField& f : cases) {
    std::string error;
    // A good field goes in before each case; on a fresh context the collider is off anyway and the
    // checks below would prove nothing.
    ASSERT_TRUE(TnSetHeightField(c.get(), &loaded, &error));
    // Taking the collider away counts as success, so the call returns true here, unlike for an
    // unusable cell size.
    EXPECT_TRUE(TnSetHeightField(c.get(), &f, &error));
    EXPECT_EQ(c->field.enabled, 0);
    EXPECT_EQ(c->heightArray, nullptr);
  }
  std::string error;
  ASSERT_TRUE(TnSetHeightField(c.get(), &loaded, &error));
  EXPECT_TRUE(TnSetHeightField(c.get(), nullptr, &error));
  EXPECT_EQ(c->field.enabled, 0);
}

TEST_F(HeightField, UnusableCellsAreRefused) {
  Context c = Create(1024);
  const std::vector<float> heights(12, 3.0f);
  // NAN needs its own case because it compares false with everything, so a plain "<= 0" test lets
  // it through; INFINITY is positive and passes that test too.
  for (float cell : {0.0f, -2.0f, NAN, INFINITY}) {
    TnHeightField f = Field(heights, 4, 3);
    f.cellSize = cell;
    std::string error;
    EXPECT_FALSE(TnSetHeightField(c.get(), &f, &error)) << cell;
    EXPECT_EQ(error, "height field: the cell size or origin is not a usable number");
    EXPECT_EQ(c->field.enabled, 0);
  }
}

// A failed load does not fall back to the previous field: each case starts with a working collider
// and must end with none, back at the allocation and texture counts taken before any field was
// loaded.
TEST_F(HeightField, EveryStepReportsItsFailure) {
  if (!HooksAvailable()) GTEST_SKIP() << "needs the CPU runtime's hooks";
  Context c = Create(1024);
  const size_t live = gpu::test::LiveAllocations();
  const size_t textures = gpu::test::LiveTextures();  // the turbulence
  const std::vector<float> heights(12, 3.0f);
  const TnHeightField f = Field(heights, 4, 3);
  struct Case {
    void (*inject)();
    const char* message;
  };
  const Case cases[] = {
      {[] { gpu::test::FailAllocation(1); }, "height field: out of memory"},
      {[] { gpu::test::FailNextSync(); }, "height field copy: unspecified launch failure"},
      {[] { gpu::test::FailNextTexture(); }, "height texture: out of memory"},
  };
  for (const Case& k : cases) {
    std::string error;
    ASSERT_TRUE(TnSetHeightField(c.get(), &f, &error));
    // Armed after the good load, so that FailAllocation(1) hits the first allocation of the second
    // load.
    k.inject();
    EXPECT_FALSE(TnSetHeightField(c.get(), &f, &error));
    gpu::test::Reset();
    EXPECT_EQ(error, k.message);
    EXPECT_EQ(c->field.enabled, 0) << "the collider is off";
    EXPECT_EQ(gpu::test::LiveAllocations(), live);
    EXPECT_EQ(gpu::test::LiveTextures(), textures);
    // The runtime keeps its last error until it is read, so a failure the solver did not consume
    // would surface in a later, unrelated call.
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  }
}

}  // namespace
