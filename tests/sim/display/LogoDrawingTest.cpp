// The logo's strokes, the funnel gizmo and the pick triangles.
#include "sim/display/LogoDrawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sim/display/GizmoLines.h"

namespace {

// Checks the builders that fill Point3 lists for the logo, its pick triangles and the funnel
// gizmo. Line lists hold two points a segment and pick lists three points a triangle, so the
// expected sizes are 2 or 3 times the primitive counts. DrawLogoText appends to the caller's list,
// while GizmoRings and FunnelAxisLines replace it, which is why some tests pass in lists that
// already hold points. Expected coordinates are worked out by hand, as multiples of the logo scale
// or in centimetres.
TEST(LogoDrawing, LogoSizesOutOfRangeDrawAtScaleThreePointFive) {
  const struct {
    float logo, scale;
  } cases[] = {
      {1.0f, 3.5f},  {2.0f, 7.0f},           {0.01f, 0.035f},
      {0.0f, 3.5f},  {0.001f, 3.5f},         {200000.0f, 3.5f},
      {-5.0f, 3.5f}, {100000.0f, 350000.0f}, {std::numeric_limits<float>::quiet_NaN(), 3.5f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(LogoScale(c.logo), c.scale) << c.logo;
}

TEST(LogoDrawing, TheIconAndTheTextHaveTheirSegmentCounts) {
  std::vector<Point3> icon, text, both;
  DrawLogoIcon(icon, 0, 0, 3.5f);
  DrawLogoText(text, 0, 0, 3.5f);
  EXPECT_EQ(icon.size(), 232u);  // 116 segments
  EXPECT_EQ(text.size(), 110u);  // 55 strokes over 15 letters
  DrawLogoIcon(both, 0, 0, 3.5f);
  DrawLogoText(both, 0, 0, 3.5f);  // appends
  EXPECT_EQ(both.size(), 342u);
  for (const Point3& p : both) EXPECT_EQ(p.z, 0.0f);
  // Every letter stays in its cell row; the Q's tail dips 0.12 heights below the baseline.
  for (const Point3& p : text) {
    // At scale 3.5 the letters run from -0.42 x 3.5 = -1.47 up to -0.42. The tail adds 0.12 x 0.3
    // x 3.5 = 0.126, so the lowest y allowed is -1.596.
    EXPECT_GE(p.y, -0.42f * 3.5f - 0.12f * 0.3f * 3.5f - 1e-5f);
    EXPECT_LE(p.y, -0.12f * 3.5f + 1e-5f);
    EXPECT_GE(p.x, 1.15f * 3.5f - 1e-5f);
  }
}

TEST(LogoDrawing, CirclesCloseAndOffsetsMoveEverything) {
  std::vector<Point3> c;
  AddCircle2D(c, 10, 20, 1, 2, 3, 0);
  EXPECT_TRUE(c.empty());
  AddCircle2D(c, 10, 20, 1, 2, 3, 14);
  ASSERT_EQ(c.size(), 28u);
  EXPECT_FLOAT_EQ(c.front().x, 14.0f);  // starts at (cx + r, cy) + offset
  EXPECT_FLOAT_EQ(c.front().y, 22.0f);
  EXPECT_NEAR(c.back().x, 14.0f, 1e-5f);  // and comes back there
  EXPECT_NEAR(c.back().y, 22.0f, 1e-5f);
  for (size_t i = 1; i + 1 < c.size(); i += 2) EXPECT_EQ(c[i], c[i + 1]);  // a chain

  std::vector<Point3> at0, at5;
  DrawLogoText(at0, 0, 0, 2.0f);
  DrawLogoText(at5, 5, -1, 2.0f);
  ASSERT_EQ(at0.size(), at5.size());
  for (size_t i = 0; i < at0.size(); ++i) {
    EXPECT_FLOAT_EQ(at5[i].x, at0[i].x + 5.0f);
    EXPECT_FLOAT_EQ(at5[i].y, at0[i].y - 1.0f);
  }
}

TEST(LogoDrawing, PickTrianglesCoverTheDiscAndTheTextBox) {
  // Seven stale points show that the list is replaced: 54 points are 16 disc triangles (48) and
  // the two triangles of the text box (6).
  std::vector<Point3> rings(7, Point3(9, 9, 9));
  GizmoRings(rings, 1.0f);
  ASSERT_EQ(rings.size(), 54u);
  const float s = 3.5f;
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(rings[3 * i], Point3(0, 0, 0));
    EXPECT_NEAR(rings[3 * i + 1].Length(), s, 1e-5f);
  }
  // The box: padded by 0.045 s around the letter cells.
  const float x0 = 1.105f * s, x1 = (1.15f + 15 * 0.288f - 0.102f + 0.045f) * s;
  // In units of s, the letters' -0.42 and -0.12 widen to -0.465 and -0.075. On the right, 15 cells
  // of 0.288 less the last gap of 0.102 end at 5.368, or 5.413 with the padding.
  const float y0 = -0.465f * s, y1 = -0.075f * s;
  EXPECT_NEAR(rings[48].x, x0, 1e-4f);
  EXPECT_NEAR(rings[48].y, y0, 1e-4f);
  EXPECT_NEAR(rings[50].x, x1, 1e-4f);
  EXPECT_NEAR(rings[50].y, y1, 1e-4f);
  EXPECT_NEAR(rings[53].x, x0, 1e-4f);
  EXPECT_NEAR(rings[53].y, y1, 1e-4f);
  // The text's strokes (but for the Q's tail) lie inside the box.
  std::vector<Point3> text;
  DrawLogoText(text, 0, 0, s);
  for (size_t i = 10; i < text.size(); ++i) {
    EXPECT_GE(text[i].x, x0);
    EXPECT_LE(text[i].x, x1);
    EXPECT_GE(text[i].y, y0);
    EXPECT_LE(text[i].y, y1);
  }
  std::vector<Point3> zero;
  GizmoRings(zero, 0.0f);  // logoSize 0 from a script: scale 3.5
  EXPECT_EQ(zero, rings);
}

TEST(GizmoLines, TheAxisFollowsTheLeanAndTheRingsTheirRadii) {
  tn::VortexParams v;
  v.x = 10;
  v.y = -5;
  v.z = 2;
  v.cloudBase = 600;
  v.leanX = 40;
  v.leanY = 20;
  v.leanPower = 2;
  v.coreRadius = 30;
  v.flare = 3;
  const float u = 100.0f;  // centimetres
  const Matrix3 inverse = Inverse(TransMatrix(Point3(1000, 0, 0)));
  std::vector<Point3> list(3);
  FunnelAxisLines(v, 2.5f, u, inverse, list);
  ASSERT_EQ(list.size(), 48u + 3u * 96u);
  // The list is in the node's space, so the node's x offset of 1000 is put back before comparing
  // with world positions.
  auto world = [&](size_t i) { return list[i] + Point3(1000, 0, 0); };
  EXPECT_TRUE(world(0).Equals(Point3(1000, -500, 200), 1e-2f));
  EXPECT_TRUE(world(47).Equals(Point3(5000, 1500, 60200), 1e-1f));
  // Halfway up: lean (1/2)^2 = 1/4.
  EXPECT_TRUE(world(24).Equals(Point3(2000, 0, 30200), 1e-1f));
  for (size_t i = 1; i + 1 < 48; i += 2) EXPECT_EQ(list[i], list[i + 1]);
  // Radii in centimetres: 30 x 100 = 3000, then 30 x 2.5 x 100 = 7500 from the second argument,
  // and at the top 30 x (1 + 3) x 100 = 12000 with flare 3.
  const struct {
    size_t first;
    Point3 centre;
    float radius;
  } rings[] = {{48, Point3(1000, -500, 220), 3000},
               {144, Point3(1000, -500, 220), 7500},
               {240, Point3(5000, 1500, 60200), 12000}};
  for (const auto& r : rings) {
    for (size_t i = r.first; i < r.first + 96; ++i) {
      const Point3 d = world(i) - r.centre;
      EXPECT_NEAR(d.z, 0.0f, 1e-2f);
      EXPECT_NEAR(std::hypot(d.x, d.y), r.radius, 0.05f);
    }
    EXPECT_EQ(list[r.first], list[r.first + 95]);  // closed
  }
}

}  // namespace
