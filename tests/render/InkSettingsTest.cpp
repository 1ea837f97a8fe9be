/*
 * Pins the default render settings and the memory layout of the matte triangles, so a changed
 * default, a field left unset or a shifted member fails here.
 */
#include "render/InkSettings.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

TEST(InkSettings, DefaultsResetEveryField) {
  InkSettings s;
  // Fills the struct with non-zero bytes first. On a zeroed struct, a field the defaults forgot
  // would still pass wherever 0 is expected.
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
  // Light slots beyond lightCount must be cleared too.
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
  // Three corners of 3 floats and one layer make 10 floats with no padding, so an array can be
  // read as plain floats.
  static_assert(offsetof(InkMatteTriangle, p1) == 3 * sizeof(float));
  static_assert(offsetof(InkMatteTriangle, p2) == 6 * sizeof(float));
  static_assert(offsetof(InkMatteTriangle, layer) == 9 * sizeof(float));
  static_assert(sizeof(InkMatteTriangle[2]) == 20 * sizeof(float));
  // Twenty floats as a kernel reads them are two triangles, each field in its place.
  float flat[20];
  // Each float holds its index plus 1: p1[1] of the first triangle is float 4, value 5, and the
  // second triangle starts at float 10, value 11.
  for (int i = 0; i < 20; ++i) flat[i] = float(i + 1);
  InkMatteTriangle t[2];
  std::memcpy(t, flat, sizeof flat);
  EXPECT_EQ(t[0].p0[0], 1.0f);
  EXPECT_EQ(t[0].p1[1], 5.0f);
  EXPECT_EQ(t[0].p2[2], 9.0f);
  EXPECT_EQ(t[0].layer, 10.0f);
  EXPECT_EQ(t[1].p0[0], 11.0f);
  EXPECT_EQ(t[1].layer, 20.0f);
}
