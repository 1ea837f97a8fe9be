/*
 * Checks the point cloud of the storm, from the settings hash that decides whether to build to the
 * separate steps of a build. BuildStormCloud stores points, colours, key and height offset in a
 * TnCloudCache and returns early when that cache is already built for the same key. Within a
 * build, importance weights cover the cloud's box, the points are thinned to a budget, and the
 * cloud is then lowered onto its base. The steps are also tested alone on columns of points whose
 * results can be worked out by hand.
 */
#include "sim/storm/StormCloud.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "tests/sim/storm/StormTestScenes.h"

namespace {

using stormtest::Scene;
using stormtest::SmallStorm;

TEST(StormSettingsHash, CoversTheCloudSettingsButNotThePlaceOrTheLightning) {
  const Scene s = SmallStorm();
  const uint64_t h0 = StormSettingsHash(s.vortex, s.storm);
  EXPECT_EQ(StormSettingsHash(s.vortex, s.storm), h0);

  // One edit to the scene and whether the hash must react to it. The edits are lambdas without
  // captures, so they convert to plain function pointers.
  struct Change {
    const char* what;
    void (*apply)(Scene&);
    bool changes;
  };
  // Settings marked false can change without a rebuild. The cloud switch is one of them, so an
  // empty result with the cloud off must not be marked as built: the key would be the same once it
  // is on.
  const Change changes[] = {
      {"x", [](Scene& c) { c.vortex.x += 100.0f; }, false},
      {"y", [](Scene& c) { c.vortex.y -= 50.0f; }, false},
      {"time", [](Scene& c) { c.vortex.time = 12.0f; }, false},
      {"lean", [](Scene& c) { c.vortex.leanX = 80.0f; }, false},
      {"spin", [](Scene& c) { c.storm.spin = 3.0f; }, false},
      {"lightning", [](Scene& c) { c.storm.strikesPerMinute = 40.0f; }, false},
      {"cloud off", [](Scene& c) { c.storm.cloudOn = 0; }, false},
      {"z", [](Scene& c) { c.vortex.z += 1.0f; }, true},
      {"cloud base", [](Scene& c) { c.vortex.cloudBase = 700.0f; }, true},
      {"radius", [](Scene& c) { c.storm.radius = 601.0f; }, true},
      {"depth", [](Scene& c) { c.storm.depth = 2600.0f; }, true},
      {"coverage", [](Scene& c) { c.storm.coverage = 0.5f; }, true},
      {"detail", [](Scene& c) { c.storm.detail = 300.0f; }, true},
      {"darkness", [](Scene& c) { c.storm.darkness = 0.1f; }, true},
      {"points", [](Scene& c) { c.storm.pointCount = 1501; }, true},
      {"seed", [](Scene& c) { c.storm.seed = 12; }, true},
  };
  for (const Change& c : changes) {
    // A fresh copy for each row keeps the edits from adding up.
    Scene t = s;
    c.apply(t);
    EXPECT_EQ(StormSettingsHash(t.vortex, t.storm) != h0, c.changes) << c.what;
  }
}

TEST(StormSettingsHash, IsTheFnvChainOverNineWords) {
  const Scene s = SmallStorm();
  // Takes the float's bit pattern through memcpy, which avoids reading it through a pointer of
  // another type.
  auto bits = [](float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
  };
  // The order counts, since the chain gives another value for swapped words. The point count and
  // the seed enter as floats, which are exact up to 2^24; above that, neighbouring values such as
  // 16777216 and 16777217 share a hash.
  const uint32_t words[9] = {
      bits(s.vortex.z),       bits(s.vortex.cloudBase),        bits(s.storm.radius),
      bits(s.storm.depth),    bits(s.storm.coverage),          bits(s.storm.detail),
      bits(s.storm.darkness), bits(float(s.storm.pointCount)), bits(float(s.storm.seed))};
  uint64_t h = 0x14650fb0739d0383ull;
  // XOR comes before the multiplication, and whole 32-bit words are taken instead of bytes. The
  // product wraps modulo 2^64, which is well defined for unsigned types.
  for (uint32_t w : words) h = (h ^ w) * 0x100000001b3ull;
  EXPECT_EQ(StormSettingsHash(s.vortex, s.storm), h);
}

// One build of the small storm, shared by the tests that only read it.
const TnCloudCache& SmallCloud() {
  static const TnCloudCache cache = [] {
    const Scene s = SmallStorm();
    TnCloudCache c;
    BuildStormCloud(s.vortex, s.storm, c);
    return c;
  }();
  return cache;
}

TEST(StormCloud, PointsLieInTheStormAndSitOnTheCloudBase) {
  const Scene s = SmallStorm();
  const TnStormModel m = MakeStormModel(s.vortex, s.storm);
  const TnCloudCache& c = SmallCloud();
  ASSERT_TRUE(c.built);
  EXPECT_EQ(c.key, StormSettingsHash(s.vortex, s.storm));
  const size_t n = c.PointCount();
  ASSERT_GT(n, 200u);
  EXPECT_LE(n, size_t(s.storm.pointCount));
  ASSERT_EQ(c.rgb.size(), c.xyz.size());
  EXPECT_GE(c.buildTime, 0.0);

  std::vector<float> zs;
  for (size_t i = 0; i < n; ++i) {
    const float x = c.xyz[3 * i], y = c.xyz[3 * i + 1], z = c.xyz[3 * i + 2];
    // Points are stored around the storm's own axis, so the vortex position does not appear here.
    EXPECT_LE(std::hypot(x, y), s.storm.radius);  // the rim thins to nothing at the radius
    EXPECT_GE(z, m.base - 0.04f * m.thickness);   // stragglers below the base are cut
    zs.push_back(z);
    for (int k = 0; k < 3; ++k) {
      EXPECT_TRUE(std::isfinite(c.rgb[3 * i + k]));
      // The darkness test divides by such colours, so zero would not do.
      EXPECT_GT(c.rgb[3 * i + k], 0.0f);
    }
  }
  // The underside (2nd percentile) sits on the cloud base.
  std::sort(zs.begin(), zs.end());
  const size_t below = size_t(std::lower_bound(zs.begin(), zs.end(), m.base) - zs.begin());
  EXPECT_LE(below, n / 50 + 1);
  // With 1000 points the rank is 1000 / 50 = 20: zs[20] lies at the base and at most 21 points lie
  // below it.
  EXPECT_NEAR(zs[n / 50], m.base, 0.02f * m.thickness);
}

TEST(StormCloud, RebuildsOnlyWhenTheKeyChanges) {
  const Scene s = SmallStorm();
  TnCloudCache c = SmallCloud();
  c.heightOffset = -12345.0f;  // a marker a rebuild would overwrite

  // None of these changes is in the key, so the marker has to survive the call.
  Scene moved = s;
  moved.vortex.x += 500.0f;
  moved.vortex.y -= 200.0f;
  moved.vortex.time = 30.0f;
  moved.storm.spin = -2.0f;
  BuildStormCloud(moved.vortex, moved.storm, c);
  EXPECT_EQ(c.heightOffset, -12345.0f);

  Scene higher = s;
  higher.vortex.z += 10.0f;
  BuildStormCloud(higher.vortex, higher.storm, c);
  EXPECT_NE(c.heightOffset, -12345.0f);
  EXPECT_EQ(c.key, StormSettingsHash(higher.vortex, higher.storm));

  c.heightOffset = -12345.0f;
  Scene lowerBase = s;
  lowerBase.vortex.cloudBase = 500.0f;
  BuildStormCloud(lowerBase.vortex, lowerBase.storm, c);
  EXPECT_NE(c.heightOffset, -12345.0f);
  EXPECT_EQ(c.key, StormSettingsHash(lowerBase.vortex, lowerBase.storm));
}

TEST(StormCloud, AnEmptyCloudIsValidAndKept) {
  Scene s = SmallStorm();
  s.storm.coverage = 0.0f;  // no tower anywhere: nothing to sample
  TnCloudCache c;
  BuildStormCloud(s.vortex, s.storm, c);
  // An empty result still counts as built. Otherwise a storm without towers would be sampled again
  // on each call.
  EXPECT_TRUE(c.built);
  EXPECT_EQ(c.PointCount(), 0u);
  EXPECT_EQ(c.heightOffset, 0.0f);
  // Real build times are not negative, so -1 remains only if the second call returned early.
  c.buildTime = -1.0;
  BuildStormCloud(s.vortex, s.storm, c);
  EXPECT_EQ(c.buildTime, -1.0);  // not built again
}

TEST(StormCloud, CloudOffOrNoBudgetStaysEmptyAndUnbuilt) {
  const Scene s = SmallStorm();
  // Both variants store their key but leave built false, so the key alone does not show that a
  // cloud is valid.
  for (int variant = 0; variant < 2; ++variant) {
    Scene off = s;
    if (variant == 0) off.storm.cloudOn = 0;
    if (variant == 1) off.storm.pointCount = 0;
    TnCloudCache c;
    BuildStormCloud(off.vortex, off.storm, c);
    EXPECT_EQ(c.PointCount(), 0u);
    EXPECT_FALSE(c.built);  // not kept: the same key with the cloud on must build
    EXPECT_EQ(c.key, StormSettingsHash(off.vortex, off.storm));
  }
  // The cloud switched on with an unchanged key builds the full cloud.
  Scene off = s;
  off.storm.cloudOn = 0;
  TnCloudCache c;
  BuildStormCloud(off.vortex, off.storm, c);
  BuildStormCloud(s.vortex, s.storm, c);
  // Exact equality holds because a build draws nothing from outside its settings: the same key
  // gives the same points in the same order.
  EXPECT_EQ(c.xyz, SmallCloud().xyz);
  EXPECT_EQ(c.rgb, SmallCloud().rgb);
  EXPECT_EQ(c.heightOffset, SmallCloud().heightOffset);

  c.Reset();
  EXPECT_FALSE(c.built);
  EXPECT_EQ(c.key, 0u);
  EXPECT_EQ(c.PointCount(), 0u);
  EXPECT_EQ(c.heightOffset, 0.0f);
}

TEST(StormCloud, BadRadiusGivesAnEmptyCloud) {
  // Zero and negative values fail a simple sign test, but NaN fails every ordered comparison and
  // infinity passes "greater than zero", so both need their own case.
  for (float r : {0.0f, -10.0f, NAN, INFINITY}) {
    Scene s = SmallStorm();
    s.storm.radius = r;
    TnCloudCache c;
    BuildStormCloud(s.vortex, s.storm, c);
    EXPECT_EQ(c.PointCount(), 0u) << r;
  }
}

TEST(StormCloud, DarknessDarkensMostAtTheBase) {
  Scene light = SmallStorm(), dark = SmallStorm();
  light.storm.darkness = 0.0f;
  dark.storm.darkness = 1.0f;
  TnCloudCache a, b;
  BuildStormCloud(light.vortex, light.storm, a);
  BuildStormCloud(dark.vortex, dark.storm, b);
  // Equal points in equal order are what allow the colours to be compared index by index below.
  ASSERT_EQ(a.xyz, b.xyz);  // darkness is in the key but does not move the points
  const TnStormModel m = MakeStormModel(light.vortex, light.storm);
  // The two extremes start at the opposite ends of the range, so the first point strictly inside
  // it sets both.
  float lowest = 1.0f, highest = 0.0f, ratioLowest = 0.0f, ratioHighest = 0.0f;
  for (size_t i = 0; i < a.PointCount(); ++i) {
    // Darkness works on the height before the cloud was lowered onto the base.
    const float h =
        std::clamp((a.xyz[3 * i + 2] + a.heightOffset - m.base) / m.thickness, 0.0f, 1.0f);
    // At the base, h = 0, this is 0.02 squared or 0.0004; at the top, h = 1, it is 0.2 squared or
    // 0.04. Full darkness thus leaves the top 100 times more light than the base.
    const float o = std::pow(1.0f - (0.8f + 0.18f * (1.0f - h)), 2.0f);
    const float factor[3] = {0.82f * o, 0.96f * o, 0.92f * o};
    for (int k = 0; k < 3; ++k) {
      // The relative part of the tolerance matters at the base, where the factors are near 0.0004.
      // The absolute part covers rounding.
      EXPECT_NEAR(b.rgb[3 * i + k] / a.rgb[3 * i + k], factor[k], 1e-3f * factor[k] + 1e-7f);
    }
    if (h < lowest) {
      lowest = h;
      // One channel is enough, as the three factors share o and differ by constants. The loop
      // above has just tied this expected factor to the real colours.
      ratioLowest = factor[2];
    }
    if (h > highest) {
      highest = h;
      ratioHighest = factor[2];
    }
  }
  EXPECT_LT(lowest, highest);
  EXPECT_LT(ratioLowest, ratioHighest);  // darkest low in the cloud
}

TEST(StormImportance, WeightsCoverTheCloudAndPrefixSumsAddUp) {
  const Scene s = SmallStorm();
  const TnStormModel m = MakeStormModel(s.vortex, s.storm);
  const float R = s.storm.radius, margin = StormWarpMargin(m);
  // The box spans the full diameter and leaves room for the warp above and below the cloud, so
  // warped parts still fall inside the cells.
  const TnStormImportance g = BuildStormImportance(
      m, tn::V3f{-R, -R, m.base - margin}, tn::V3f{R, R, m.base + 1.45f * m.thickness + margin});
  const float c = 0.45f * m.towerRadius;
  EXPECT_EQ(g.nx, int(std::ceil(2.0f * R / c)));
  EXPECT_EQ(g.ny, g.nx);
  // The cell count is rounded up and the width then shrunk to fit, so the cells span the box
  // exactly and are no wider than c.
  EXPECT_FLOAT_EQ(g.cellX * float(g.nx), 2.0f * R);
  ASSERT_EQ(g.weights.size(), size_t(g.nx) * g.ny * g.nz);
  // The sums have one more entry than the weights: prefix[i] is the sum before cell i, and the
  // step from prefix[i] to prefix[i + 1] is its weight.
  ASSERT_EQ(g.prefix.size(), g.weights.size() + 1);
  EXPECT_EQ(g.prefix[0], 0.0f);
  EXPECT_EQ(g.total, g.prefix.back());
  EXPECT_GT(g.total, 0.0f);
  EXPECT_GT(g.densitySum, 0.0f);
  for (size_t i = 0; i < g.weights.size(); ++i) {
    EXPECT_GE(g.weights[i], 0.0f);
    EXPECT_LE(g.weights[i], 1.0f);
    EXPECT_GE(g.prefix[i + 1], g.prefix[i]);
  }
  // Dilated cells carry at least 0.12; none lies between 0 and that except real weights.
  const size_t zero = size_t(std::count(g.weights.begin(), g.weights.end(), 0.0f));
  EXPECT_LT(zero, g.weights.size());
}

}  // namespace

namespace {

// count points at heights 0, 1, 2, ... with colours that name them.
void Column(int count, std::vector<float>& xyz, std::vector<float>& rgb) {
  xyz.clear();
  rgb.clear();
  for (int i = 0; i < count; ++i) {
    // The height and the red value of a point are the same number, so a later mismatch reveals a
    // colour that lost its point.
    xyz.insert(xyz.end(), {float(i % 7), float(i % 5), float(i)});
    rgb.insert(rgb.end(), {float(i), 0.5f, 0.25f});
  }
}

TEST(StormCloudSteps, ThinningKeepsAboutTheBudgetInOrder) {
  std::vector<float> xyz, rgb;
  Column(20000, xyz, rgb);
  ThinStormCloud(xyz, rgb, 5000);
  const size_t kept = xyz.size() / 3;
  // The budget is a target and not an exact count, so the result may miss it by 5 %.
  EXPECT_NEAR(double(kept), 5000.0, 250.0);
  ASSERT_EQ(rgb.size(), xyz.size());
  for (size_t i = 1; i < kept; ++i) EXPECT_LT(rgb[3 * (i - 1)], rgb[3 * i]);  // order kept
  for (size_t i = 0; i < kept; ++i) EXPECT_EQ(xyz[3 * i + 2], rgb[3 * i]);    // pairs kept

  std::vector<float> again, againRgb;
  Column(20000, again, againRgb);
  ThinStormCloud(again, againRgb, 5000);
  // The same input thins to the same points, so the choice depends on no random state carried over
  // from the first call.
  EXPECT_EQ(again, xyz);

  Column(300, xyz, rgb);
  // A cloud already within its budget keeps all its points: 300 of them make 900 floats.
  ThinStormCloud(xyz, rgb, 300);
  EXPECT_EQ(xyz.size(), 900u);
  ThinStormCloud(xyz, rgb, -5);
  EXPECT_TRUE(xyz.empty());
}

TEST(StormCloudSteps, BaseCutPutsTheSecondPercentileOnTheBase) {
  std::vector<float> xyz, rgb;
  Column(1000, xyz, rgb);  // heights 0 .. 999, rank 20 is height 20
  // The height at rank 1000 / 50 = 20 is 20, and the base is 5, so the cloud drops by 15. The cut
  // lies 0.04 * 100 = 4 below that height, at 16.
  const float offset = CutStormCloudBase(xyz, rgb, 5.0f, 100.0f);
  EXPECT_EQ(offset, 15.0f);
  // Heights below 20 - 4 are dropped, the rest lowered by 15.
  ASSERT_EQ(xyz.size() / 3, 1000u - 16u);
  EXPECT_EQ(xyz[2], 1.0f);
  EXPECT_EQ(rgb[0], 16.0f);
  // The fifth point kept had height 20, the percentile, and lands exactly on the base.
  EXPECT_EQ(xyz[3 * 4 + 2], 5.0f);
}

TEST(StormCloudSteps, BaseCutOfTinyAndEmptyClouds) {
  std::vector<float> xyz, rgb;
  EXPECT_EQ(CutStormCloudBase(xyz, rgb, 600.0f, 2500.0f), 0.0f);
  EXPECT_TRUE(xyz.empty());

  xyz = {1.0f, 2.0f, 3000.0f};
  rgb = {0.1f, 0.2f, 0.3f};
  // A single point is its own percentile, so it moves onto the base: 3000 - 600 = 2400.
  EXPECT_EQ(CutStormCloudBase(xyz, rgb, 600.0f, 2500.0f), 2400.0f);
  EXPECT_EQ(xyz, (std::vector<float>{1.0f, 2.0f, 600.0f}));

  // The budget may leave far fewer points than a rank taken before thinning would need.
  Column(1000, xyz, rgb);
  ThinStormCloud(xyz, rgb, 3);
  const size_t left = xyz.size() / 3;
  // The rank must come from the points left now. Rank 20 of the earlier 1000 would lie past the
  // end of so short a list.
  CutStormCloudBase(xyz, rgb, 0.0f, 10.0f);
  EXPECT_LE(xyz.size() / 3, left);
}

}  // namespace
