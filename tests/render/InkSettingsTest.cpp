#include "render/InkSettings.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

TEST(InkSettings, DefaultsResetEveryField) {
  InkSettings s;
  std::memset(static_cast<void*>(&s), 0x5A, sizeof s);
  InkSettingsDefaults(s);
  EXPECT_EQ(s.width, 960);
  EXPECT_EQ(s.height, 960);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s.camPos[i], 0.0f);
    EXPECT_EQ(s.camRight[i], 0.0f);
    EXPECT_EQ(s.camUp[i], 0.0f);
    EXPECT_EQ(s.camForward[i], 0.0f);
    EXPECT_EQ(s.backgroundColour[i], 1.0f);
  }
  EXPECT_EQ(s.tanHalfFov, 0.0f);
  EXPECT_EQ(s.defaultLightDir[0], -0.35f);
  EXPECT_EQ(s.defaultLightDir[1], -0.45f);
  EXPECT_EQ(s.defaultLightDir[2], 0.82f);
  EXPECT_EQ(s.density, 1.0f);
  EXPECT_EQ(s.absorb[0], 1.0f);
  EXPECT_EQ(s.absorb[1], 0.62f);
  EXPECT_EQ(s.absorb[2], 0.22f);
  EXPECT_EQ(s.scatterAmount, 0.35f);
  EXPECT_EQ(s.lightIntensity, 1.6f);
  EXPECT_EQ(s.selfShadow, 1.0f);
  EXPECT_EQ(s.ambient, 0.25f);
  EXPECT_EQ(s.shadowGrid, 192);
  EXPECT_EQ(s.halfExtent, 50.0f);
  EXPECT_EQ(s.lightCount, 0);
  EXPECT_EQ(s.lights[7].colour[2], 0.0f);
  EXPECT_EQ(s.backgroundPixels, nullptr);
  EXPECT_EQ(s.pointSize, 1.0f);
  EXPECT_EQ(s.footprintPeak, 0.5f);
  EXPECT_EQ(s.transparent, 0);
  EXPECT_EQ(s.gridHalfExtent, 0.0f);
  EXPECT_EQ(s.mattes, nullptr);
  EXPECT_EQ(s.matteCount, 0);
}

TEST(InkSettings, MatteTrianglesAreTenFloatsApart) {
  static_assert(offsetof(InkMatteTriangle, p1) == 3 * sizeof(float));
  static_assert(offsetof(InkMatteTriangle, p2) == 6 * sizeof(float));
  static_assert(offsetof(InkMatteTriangle, layer) == 9 * sizeof(float));
  static_assert(sizeof(InkMatteTriangle[2]) == 20 * sizeof(float));
  const InkMatteTriangle t{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, 0};
  EXPECT_EQ(t.p2[2], 9.0f);
  EXPECT_EQ(t.layer, 0.0f);
}
