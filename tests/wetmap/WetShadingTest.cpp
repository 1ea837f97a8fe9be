#include "wetmap/WetShading.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tn {
namespace {

TEST(WetValueNoise, LatticeCornersAreTheHashValues) {
  // Corner values of the published hash, worked out by hand from the formula.
  struct Case {
    float x, y, z, value;
  };
  const Case cases[] = {
      {0, 0, 0, 0.0f},
      {1, 0, 0, 0.45972224829925584f},
      {0, 1, 0, 0.6030767919466967f},
      {0, 0, 1, 0.41185047697129706f},
      {3, -2, 7, 0.4433582689379614f},
      {-1, -1, -1, 0.35591670011977555f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(WetValueNoise(c.x, c.y, c.z), c.value, 1e-6f) << c.x << " " << c.y << " " << c.z;
}

TEST(WetValueNoise, InterpolatesSmoothlyAlongXFirst) {
  // Half-way between (0,0,0) and (1,0,0) the smoothstep weight is 0.5.
  EXPECT_NEAR(WetValueNoise(0.5f, 0, 0), 0.5f * 0.45972224829925584f, 1e-6f);
  // A quarter of the way: weight (3 - 0.5) * 0.0625 = 0.15625.
  EXPECT_NEAR(WetValueNoise(0.25f, 0, 0), 0.15625f * 0.45972224829925584f, 1e-6f);
  for (float x = -20.0f; x < 20.0f; x += 0.37f) {
    const float v = WetValueNoise(x, 0.3f * x, -0.7f * x);
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
}

TEST(WetValueNoise, NonFiniteAndHugeInputsStayDefined) {
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(WetValueNoise(std::nanf(""), 0, 0), 0.0f);
  EXPECT_EQ(WetValueNoise(0, inf, 0), 0.0f);
  const float v = WetValueNoise(3e9f, -3e9f, 1e20f);
  EXPECT_GE(v, 0.0f);
  EXPECT_LE(v, 1.0f);
}

TEST(WetSeconds, CountsFromTheRainStartFrame) {
  EXPECT_DOUBLE_EQ(WetSeconds(4800, 160, 0.0f), 1.0);
  EXPECT_DOUBLE_EQ(WetSeconds(160 * 40, 160, 10.0f), 1.0);
  EXPECT_DOUBLE_EQ(WetSeconds(0, 160, 30.0f), -1.0);
}

TEST(WetMono, WetAllOverRampsInHalfASecond) {
  TnWetSettings s;
  s.mode = 0;
  const Point3 p(5, 5, 5), n(0, 0, 1);
  EXPECT_EQ(WetMono(s, -1.0, p, n, 60.0f), 0.0f);
  EXPECT_EQ(WetMono(s, 0.0, p, n, 60.0f), 0.0f);  // black at the first instant
  EXPECT_NEAR(WetMono(s, 0.25, p, n, 60.0f), 0.5f, 1e-6f);
  EXPECT_EQ(WetMono(s, 0.5, p, n, 60.0f), 1.0f);
  EXPECT_EQ(WetMono(s, 30.0, p, n, 60.0f), 1.0f);
  s.amount = 0.4f;
  EXPECT_NEAR(WetMono(s, 30.0, p, n, 60.0f), 0.4f, 1e-6f);
}

// The front depth at a point, from the noise the front uses.
float FrontDepth(const TnWetSettings& s, double seconds, const Point3& p) {
  const float f = s.frontSoftness;
  return static_cast<float>(seconds) * s.frontSpeed +
         2.0f * (WetValueNoise(0.7f * p.x, 0.7f * p.y, 3.1f) - 0.5f) * f +
         (WetValueNoise(3.0f * p.x, 3.0f * p.y, 7.7f) - 0.5f) * f;
}

TEST(WetMono, FrontRunsDownWithASoftEdge) {
  TnWetSettings s;
  s.mode = 1;
  const double seconds = 10.0;
  const Point3 at(2.3f, -1.1f, 0.0f);
  const float top = 60.0f;
  const float front = FrontDepth(s, seconds, at);
  const float f = s.frontSoftness;
  auto wetAtDepth = [&](float depth) {
    return WetMono(s, seconds, Point3(at.x, at.y, top - depth), Point3(1, 0, 0), top);
  };
  EXPECT_NEAR(wetAtDepth(front), 0.5f, 1e-4f);
  EXPECT_NEAR(wetAtDepth(front - f), 1.0f, 1e-4f);
  EXPECT_NEAR(wetAtDepth(front + f), 0.0f, 1e-4f);
  EXPECT_EQ(wetAtDepth(front - 5 * f), 1.0f);
  EXPECT_EQ(wetAtDepth(front + 5 * f), 0.0f);
  // Any mode other than 0 and 2 behaves as 1.
  for (int mode : {-3, 1, 3, 99}) {
    s.mode = mode;
    EXPECT_NEAR(wetAtDepth(front), 0.5f, 1e-4f) << mode;
  }
}

TEST(WetMono, StreaksOnlyAddWetnessAndAmountScales) {
  TnWetSettings front, streaks;
  front.mode = 1;
  streaks.mode = 2;
  const double seconds = 12.0;
  const float top = 40.0f;
  int wetter = 0;
  for (int i = 0; i < 400; ++i) {
    const Point3 p(0.13f * i, 0.07f * i, top - 0.05f * i);
    const Point3 n(1, 0, 0);
    const float a = WetMono(front, seconds, p, n, top);
    const float b = WetMono(streaks, seconds, p, n, top);
    // The front's wetness is kept at least at 60 % where streaks run.
    EXPECT_GE(b + 1e-6f, 0.6f * a) << i;
    EXPECT_LE(b, 1.0f);
    if (b > a + 1e-3f) ++wetter;
  }
  EXPECT_GT(wetter, 0) << "some streaks trail below the front";
  streaks.amount = 0.0f;
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(WetMono(streaks, seconds, Point3(0.3f * i, 0, 10), Point3(0, 1, 0), top), 0.0f);
}

TEST(WetMono, HorizontalSurfacesRunStreaksAlongWorldX) {
  // Facing up (|h| <= 0.2) the streak coordinate is X; a wall facing -y has h = (1, 0), which
  // gives X as well, and a wall facing +x has h = (0, 1), which gives Y.
  TnWetSettings s;
  s.mode = 2;
  const Point3 up(0, 0, 1), nearlyUp(0.1f, 0.1f, 0.99f), faceMinusY(0, -1, 0), facePlusX(1, 0, 0);
  bool differs = false;
  for (int i = 0; i < 200; ++i) {
    const Point3 p(0.17f * i, 0.31f * i + 1.0f, 30.0f - 0.11f * i);
    const float a = WetMono(s, 8.0, p, up, 40.0f);
    EXPECT_EQ(a, WetMono(s, 8.0, p, nearlyUp, 40.0f)) << i;
    EXPECT_EQ(a, WetMono(s, 8.0, p, faceMinusY, 40.0f)) << i;
    differs = differs || a != WetMono(s, 8.0, p, facePlusX, 40.0f);
  }
  EXPECT_TRUE(differs);
}

}  // namespace
}  // namespace tn
