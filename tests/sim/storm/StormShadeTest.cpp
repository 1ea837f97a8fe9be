/*
 * Checks the pass that turns a cached cloud into placed points and packed colours. Small hand-made
 * caches go through Shade, and the results are compared with the cached points and with ToneByte,
 * a separate copy of the tone curve. Time zero isolates the placement; a later time brings in the
 * swirl, whose angle is measured about the funnel axis. The swirl rate and the lighting of a
 * single sample are also called directly.
 */
#include "sim/storm/StormShade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/sim/storm/StormTestScenes.h"

namespace {

// A hand-made cache: a ring of points at several radii, grey colour.
TnCloudCache Ring(float grey = 0.5f) {
  TnCloudCache c;
  for (float r : {10.0f, 300.0f, 1200.0f}) {
    for (int k = 0; k < 8; ++k) {
      // The step is a quarter of pi, which spaces the eight points evenly round the circle.
      const float a = float(k) * 0.785398f;
      c.xyz.insert(c.xyz.end(), {r * std::cos(a), r * std::sin(a), 900.0f + r * 0.1f});
      c.rgb.insert(c.rgb.end(), {grey, grey, grey});
    }
  }
  c.built = true;
  return c;
}

// Channel 0 is red, in the lowest byte, then 1 is green and 2 is blue. The top byte holds the
// constant 3 that the tests expect.
uint32_t Channel(uint32_t word, int k) {
  return (word >> (8 * k)) & 0xFFu;
}

// Maps brightness x = 0.42c to x / (x + 1), then rounds to a byte: 0.5 gives 0.21 / 1.21 = 0.1736,
// which becomes 44. Use it only for colours of 0 or more. At -1e9 the fraction would come out near
// 1 and give 255, where the shading is expected to give 0.
uint32_t ToneByte(float c) {
  const float t = 0.42f * c / (0.42f * c + 1.0f);
  return uint32_t(std::fmin(std::fmax(t, 0.0f), 1.0f) * 255.0f + 0.5f);
}

struct Shaded {
  std::vector<float> xyz;
  std::vector<uint32_t> colours;
};

Shaded Shade(const tn::VortexParams& v, const TnStormSettings& s, const TnCloudCache& c,
             const std::vector<TnFlashLight>& lights = {}, int workers = 0) {
  Shaded out;
  ShadeStormCloud(v, s, c, lights, out.xyz, out.colours, workers);
  return out;
}

TEST(StormShade, TimeZeroPlacesTheCloudUnturnedOverTheFunnelTop) {
  tn::VortexParams v;
  v.x = 100.0f;
  v.y = -50.0f;
  v.leanX = 70.0f;
  v.leanY = 30.0f;
  const TnStormSettings s;
  const TnCloudCache c = Ring();
  const Shaded out = Shade(v, s, c);
  ASSERT_EQ(out.xyz.size(), c.xyz.size());
  ASSERT_EQ(out.colours.size(), c.PointCount());
  for (size_t i = 0; i < c.PointCount(); ++i) {
    // The shift is the vortex position plus its lean: 100 + 70 = 170 in x and -50 + 30 = -20 in y.
    EXPECT_FLOAT_EQ(out.xyz[3 * i], c.xyz[3 * i] + 170.0f);
    EXPECT_FLOAT_EQ(out.xyz[3 * i + 1], c.xyz[3 * i + 1] - 20.0f);
    EXPECT_EQ(out.xyz[3 * i + 2], c.xyz[3 * i + 2]);
    EXPECT_EQ(out.colours[i] >> 24, 3u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Channel(out.colours[i], k), ToneByte(0.5f));
  }
}

// Signed angle by which each point turned about the storm centre, averaged.
double MeanTurn(const tn::VortexParams& v, const TnStormSettings& s, const TnCloudCache& c) {
  const Shaded out = Shade(v, s, c);
  float ax, ay;
  // The points are placed around the funnel axis at cloud base height, so this offset has to be
  // taken off before angles are measured.
  v.FunnelAxisAt(v.cloudBase, &ax, &ay);
  double sum = 0.0;
  for (size_t i = 0; i < c.PointCount(); ++i) {
    const double x0 = c.xyz[3 * i], y0 = c.xyz[3 * i + 1];
    const double x1 = out.xyz[3 * i] - ax, y1 = out.xyz[3 * i + 1] - ay;
    // Cross product over dot product gives the signed angle, positive when counter-clockwise. It
    // wraps at half a turn, so callers need a time short enough for the sign to hold.
    sum += std::atan2(x0 * y1 - y0 * x1, x0 * x1 + y0 * y1);
    // A pure turn keeps each point's distance from the centre; 0.1 percent is left for rounding.
    EXPECT_NEAR(std::hypot(x1, y1), std::hypot(x0, y0), 1e-3 * std::hypot(x0, y0));
  }
  return sum / double(c.PointCount());
}

TEST(StormShade, TheSwirlTurnsWithTheVortexSpin) {
  const TnCloudCache c = Ring();
  tn::VortexParams v;
  v.time = 20.0f;
  TnStormSettings s;
  EXPECT_GT(MeanTurn(v, s, c), 0.0);  // counter-clockwise for a positive spin
  v.spin = -1;
  EXPECT_LT(MeanTurn(v, s, c), 0.0);
  s.spin = 0.0f;
  EXPECT_EQ(MeanTurn(v, s, c), 0.0);
  // The vortex spin is still -1 here, so the two negative signs cancel and the turn is positive
  // again.
  s.spin = -1.0f;  // a negative storm spin reverses it as well
  EXPECT_GT(MeanTurn(v, s, c), 0.0);

  // The rate: core term plus the parent circulation, over max(5, r).
  v.spin = 1;
  const float r = 300.0f;
  const float expect = 2.0f *
                       (0.15f * v.maxWind * std::exp(-r / (4.0f * v.coreRadius)) +
                        v.mesoWind * (r / v.mesoRadius) * std::exp(1.0f - r / v.mesoRadius)) /
                       r;
  EXPECT_NEAR(StormSwirlRate(v, r, 2.0f), expect, 1e-6f);
  // At the centre the parent term is zero and the exponential is 1. The divisor stops at 5, which
  // leaves 0.15 of the wind over 5.
  EXPECT_NEAR(StormSwirlRate(v, 0.0f, 1.0f), 0.15f * v.maxWind / 5.0f, 1e-6f);
  v.coreRadius = 0.0f;
  // A zero core radius at r = 0 would make the exponent 0 / 0, and the rate must stay finite even
  // so.
  EXPECT_TRUE(std::isfinite(StormSwirlRate(v, 0.0f, 1.0f)));
}

TEST(StormShade, AFlashAddsBlueWhiteLightAndChannelsCapAt255) {
  TnCloudCache c;
  // Four points share one place and differ only in colour: black, far too bright, negative and
  // partly NaN.
  c.xyz = {0.0f, 0.0f, 1000.0f, 0.0f, 0.0f, 1000.0f, 0.0f, 0.0f, 1000.0f, 0.0f, 0.0f, 1000.0f};
  // The value -2.380952 times 0.42 is about -1, which brings the divisor of the tone curve close
  // to zero.
  c.rgb = {0.0f, 0.0f, 0.0f, 1e9f, 1e9f, 1e9f, -1.0f, -1e9f, -2.380952f, NAN, 0.5f, 0.5f};
  const tn::VortexParams v;
  const TnStormSettings s;
  const std::vector<TnFlashLight> flash{{0.0f, 0.0f, 1000.0f, 1.0f}};
  const Shaded lit = Shade(v, s, c, flash);
  // At distance 0 the flash adds 30 I to blue, 0.9 of it to green and 0.85 to red.
  EXPECT_EQ(Channel(lit.colours[0], 0), ToneByte(25.5f));
  EXPECT_EQ(Channel(lit.colours[0], 1), ToneByte(27.0f));
  EXPECT_EQ(Channel(lit.colours[0], 2), ToneByte(30.0f));
  EXPECT_EQ(lit.colours[1], 0x03FFFFFFu);
  const Shaded dark = Shade(v, s, c);
  EXPECT_EQ(dark.colours[0], 0x03000000u);
  EXPECT_EQ(dark.colours[1], 0x03FFFFFFu);
  EXPECT_EQ(dark.colours[2], 0x03000000u);  // negative and singular channels give 0
  // Only the NaN channel is checked, as the other two hold ordinary colours.
  EXPECT_EQ(Channel(dark.colours[3], 0), 0u);

  // Far away the flash fades: 2 km off it adds well under one step.
  const std::vector<TnFlashLight> far{{2000.0f, 0.0f, 1000.0f, 1.0f}};
  EXPECT_EQ(Shade(v, s, c, far).colours[0], 0x03000000u);
}

TEST(StormShade, EmptyCacheGivesEmptyOutputs) {
  const TnCloudCache c;
  // The outputs start with old values to show that they are cleared even when there is nothing to
  // shade.
  std::vector<float> xyz{1.0f, 2.0f};
  std::vector<uint32_t> colours{7u};
  ShadeStormCloud(tn::VortexParams{}, TnStormSettings{}, c, {}, xyz, colours);
  EXPECT_TRUE(xyz.empty());
  EXPECT_TRUE(colours.empty());
}

TEST(StormShade, LightingIsBrighterWhereLightGetsThrough) {
  const TnStormModel m;
  TnStormSample s{0.0f, 0.0f, 0.0f, 10.0f, 0.4f, 1.0f, 0.8f, 0};
  const tn::V3f view{-0.55f, -0.75f, 0.36f};
  const tn::V3f open = LightStormPoint(s, m, view);
  // Optical depth is minus the logarithm of transmittance, about 4.6 here. That is less than the
  // 14 used for zero, so this sample must stay brighter than the black one.
  s.transmittance = 0.01f;
  const tn::V3f shadowed = LightStormPoint(s, m, view);
  s.transmittance = 0.0f;  // fully shadowed counts as an optical depth of 14
  const tn::V3f black = LightStormPoint(s, m, view);
  EXPECT_GT(open.z, shadowed.z);
  EXPECT_GT(shadowed.z, black.z);
  // The ambient term remains: bluish grey, blue above red.
  EXPECT_GT(black.z, black.x);
  EXPECT_GT(black.x, 0.0f);
  // With transmittance at its full value, a darker result must come from the height shade set
  // next.
  s.transmittance = 1.0f;
  s.heightShade = 0.3f;
  EXPECT_LT(LightStormPoint(s, m, view).x, open.x);
}

}  // namespace
