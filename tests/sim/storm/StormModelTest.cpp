/*
 * Checks how a storm model is derived from vortex and storm settings, and how the density field
 * read from that model behaves. The first tests pin single pieces: the derived fields, the warp
 * margin, the vertical profile and the coverage map. The StormDensity tests then build a model
 * from the small scene and sample it at scattered points, through both the layer density and the
 * full density. Where a test looks for an effect at scattered points, it counts hits, so a field
 * that is zero everywhere cannot pass.
 */
#include "sim/storm/StormModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/sim/storm/StormTestScenes.h"

namespace {

using stormtest::BoxPoints;
using tn::V3f;

// Spacing is 0.9 of the radius with a floor of 200, and tower radius is 0.45 of the radius with a
// floor of 60. A radius of 2000 gives 1800 and 900. A radius of 100 would give 90 and 45, so both
// floors apply; the 60 also shows that tower radius is not half of the floored spacing. Depth and
// detail pass through with floors of 100 and 20.
TEST(StormModel, MakeStormModelOverridesTheSettingsDrivenFields) {
  struct Case {
    float radius, depth, detail;
    float spacing, towerRadius, thickness, modelDetail;
  };
  const Case cases[] = {
      {2000.0f, 2500.0f, 450.0f, 1800.0f, 900.0f, 2500.0f, 450.0f},
      {100.0f, 50.0f, 10.0f, 200.0f, 60.0f, 100.0f, 20.0f},  // the floors
      {50000.0f, 20000.0f, 10000.0f, 45000.0f, 22500.0f, 20000.0f, 10000.0f},
      {NAN, NAN, NAN, 200.0f, 60.0f, 100.0f, 20.0f},  // bad input falls to the floors
  };
  for (const Case& c : cases) {
    tn::VortexParams v;
    v.z = 12.0f;
    v.cloudBase = 800.0f;
    TnStormSettings s;
    s.radius = c.radius;
    s.depth = c.depth;
    s.detail = c.detail;
    s.coverage = 0.4f;
    s.seed = 321;
    const TnStormModel m = MakeStormModel(v, s);
    EXPECT_FLOAT_EQ(m.spacing, c.spacing);
    EXPECT_FLOAT_EQ(m.towerRadius, c.towerRadius);
    EXPECT_FLOAT_EQ(m.thickness, c.thickness);
    EXPECT_FLOAT_EQ(m.detail, c.modelDetail);
    // The base is the vortex height plus its cloud base: 12 + 800 = 812.
    EXPECT_EQ(m.base, 812.0f);
    EXPECT_EQ(m.coverage, 0.4f);
    EXPECT_EQ(m.seed, 321);
    EXPECT_EQ(m.shearX, 0.0f);
    EXPECT_EQ(m.shearY, 6.0f);
    // Everything else keeps its default.
    const TnStormModel d;
    EXPECT_EQ(m.warp, d.warp);
    EXPECT_EQ(m.octaves, d.octaves);
    EXPECT_EQ(m.gain, d.gain);
    EXPECT_EQ(m.bulge, d.bulge);
    EXPECT_EQ(m.coverageScale, d.coverageScale);
    EXPECT_EQ(m.warpScale, d.warpScale);
  }
}

TEST(StormModel, WarpMarginAndProfile) {
  TnStormModel m;
  EXPECT_FLOAT_EQ(StormWarpMargin(m), 168.75f);
  m.warpAmount = 0.0f;
  EXPECT_EQ(StormWarpMargin(m), 0.0f);
  m.warpAmount = 50.0f;
  EXPECT_EQ(StormWarpMargin(m), 600.0f);

  // The profile is 0 at t = 0, full by 0.04 and still full at 0.87, then falls away toward t = 1.
  EXPECT_EQ(StormProfile(0.0f), 0.0f);
  EXPECT_LT(StormProfile(1.0f), 0.002f);  // the shoulder ends just above 0
  EXPECT_GT(StormProfile(0.02f), 0.0f);
  EXPECT_LT(StormProfile(0.02f), 1.0f);
  for (float t : {0.04f, 0.2f, 0.5f, 0.87f}) EXPECT_FLOAT_EQ(StormProfile(t), 1.0f) << t;
  float previous = 1.0f;
  for (float t = 0.875f; t <= 1.0f; t += 0.005f) {  // the shoulder falls toward the top
    const float p = StormProfile(t);
    EXPECT_LE(p, previous + 1e-6f);
    previous = p;
  }
  // The sweep goes past both ends of the layer, where the profile must still stay within 0 and 1.
  for (float t = -1.0f; t <= 2.0f; t += 0.01f) {
    EXPECT_GE(StormProfile(t), 0.0f);
    EXPECT_LE(StormProfile(t), 1.0f);
  }
}

TEST(StormModel, CoverageMapIsNeutralWithoutAmount) {
  TnStormModel m;
  m.coverageAmount = 0.0f;
  const auto [cf, tf] = StormCoverageAt(1234.0f, -5678.0f, m);
  EXPECT_EQ(cf, 1.0f);
  EXPECT_EQ(tf, 1.0f);
  m.coverageAmount = 0.5f;
  const auto [cf2, tf2] = StormCoverageAt(1234.0f, -5678.0f, m);
  // With c = 0.5, g = 0 gives 0.5 and g = 1 gives 0.6 * 0.5 + 1 = 1.3.
  EXPECT_GE(cf2, 0.5f);  // (1.6 g - 1) c + 1 with g in [0, 1]
  EXPECT_LE(cf2, 1.3f);
  // The height factor may fall to 1 - 0.10125 = 0.89875 at this amount.
  EXPECT_GE(tf2, 1.0f - 0.45f * 0.45f * 0.5f);
}

// The constructor fills the scene before it makes the model from it. Each test gets its own
// fixture object, so changes to a model do not reach the next test.
class StormDensity : public ::testing::Test {
 protected:
  StormDensity() : scene_(stormtest::SmallStorm()) {
    model_ = MakeStormModel(scene_.vortex, scene_.storm);
  }
  stormtest::Scene scene_;
  TnStormModel model_;
};

TEST_F(StormDensity, IsZeroOutsideTheLayerAndWithinGainInside) {
  for (float gain : {1.0f, 2.5f}) {
    TnStormModel m = model_;
    m.gain = gain;
    int positive = 0;
    for (const V3f& p : BoxPoints(m, 600.0f, 3000, 17u)) {
      const float d = StormLayerDensityAt(p.x, p.y, p.z, m, 0.0f);
      EXPECT_GE(d, 0.0f);
      EXPECT_LE(d, gain);
      const float warped = StormDensityAt(p.x, p.y, p.z, m, 0.0f);
      EXPECT_GE(warped, 0.0f);
      EXPECT_LE(warped, gain);
      if (d > 0.0f) ++positive;
      // The cloud top is not flat: the second coverage factor scales the thickness at each x and
      // y. The layer bounds therefore have to be worked out again for every point.
      const float A = m.thickness * StormCoverageAt(p.x, p.y, m).second;
      if (p.z < m.base || p.z > m.base + A) {
        EXPECT_EQ(d, 0.0f) << p.x << " " << p.y << " " << p.z;
      }
    }
    EXPECT_GT(positive, 30);  // the small storm does have a cloud
  }
}

TEST_F(StormDensity, JustBelowTheBaseAndAboveTheTopIsEmpty) {
  for (float x = -500.0f; x <= 500.0f; x += 125.0f) {
    const float y = 0.7f * x;
    const float A = model_.thickness * StormCoverageAt(x, y, model_).second;
    EXPECT_EQ(StormLayerDensityAt(x, y, model_.base - 0.01f, model_, 0.0f), 0.0f);
    // The relative step keeps the point above the top after rounding: a height of 2000 puts it 0.2
    // higher.
    EXPECT_EQ(StormLayerDensityAt(x, y, model_.base + A * 1.0001f, model_, 0.0f), 0.0f);
  }
}

TEST_F(StormDensity, NoCoverageMeansNoCloud) {
  TnStormSettings s = scene_.storm;
  s.coverage = 0.0f;
  const TnStormModel m = MakeStormModel(scene_.vortex, s);
  for (const V3f& p : BoxPoints(m, 3000.0f, 3000, 5u)) {
    EXPECT_EQ(StormDensityAt(p.x, p.y, p.z, m, 0.0f), 0.0f);
    // The larger hint repeats the check on a second sampling scale, since the hint changes which
    // detail is added.
    EXPECT_EQ(StormDensityAt(p.x, p.y, p.z, m, 100.0f), 0.0f);
  }
}

TEST_F(StormDensity, WispsOnlyBetweenNoHintAndTwentyFourMetres) {
  TnStormModel without = model_;
  without.wispAmount = 0.0f;
  int differ = 0;
  for (const V3f& p : BoxPoints(model_, 600.0f, 2000, 23u)) {
    // These hints must leave the wisps out, and 24 itself is already outside the range. The hint
    // of 8 below lies inside it.
    for (float hint : {0.0f, 24.0f, 60.0f}) {
      EXPECT_EQ(StormDensityAt(p.x, p.y, p.z, model_, hint),
                StormDensityAt(p.x, p.y, p.z, without, hint));
    }
    if (StormDensityAt(p.x, p.y, p.z, model_, 8.0f) !=
        StormDensityAt(p.x, p.y, p.z, without, 8.0f)) {
      ++differ;
    }
  }
  // One differing point is enough, as wisps need not change the density everywhere.
  EXPECT_GT(differ, 0);
}

TEST_F(StormDensity, SameSettingsSameFieldAndSeedChangesIt) {
  const TnStormModel again = MakeStormModel(scene_.vortex, scene_.storm);
  TnStormSettings other = scene_.storm;
  other.seed += 1;
  const TnStormModel reseeded = MakeStormModel(scene_.vortex, other);
  int differ = 0;
  for (const V3f& p : BoxPoints(model_, 600.0f, 500, 3u)) {
    EXPECT_EQ(StormDensityAt(p.x, p.y, p.z, model_, 0.0f),
              StormDensityAt(p.x, p.y, p.z, again, 0.0f));
    // A point can be empty under both seeds, so the test asks only that some points differ.
    if (StormDensityAt(p.x, p.y, p.z, model_, 0.0f) !=
        StormDensityAt(p.x, p.y, p.z, reseeded, 0.0f)) {
      ++differ;
    }
  }
  EXPECT_GT(differ, 0);
}

}  // namespace
