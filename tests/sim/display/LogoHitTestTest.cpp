// Picking the logo: region boxes and the window and crossing tests on projected triangles.
#include "sim/display/LogoHitTest.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sim/display/LogoDrawing.h"

namespace {

// The logo at logoSize 1 (s = 3.5) seen from above: 50 pixels a unit, origin at (400, 300),
// y down; rounded to pixels as the graphics window does.
constexpr float kPx = 50.0f;
std::vector<Point3> Projected(float logo = 1.0f, float scale = kPx) {
  std::vector<Point3> tri;
  GizmoRings(tri, logo);
  for (Point3& p : tri)
    p = Point3(std::floor(400.0f + p.x * scale + 0.5f), std::floor(300.0f - p.y * scale + 0.5f), 0);
  return tri;
}
// Screen pixel of a logo-plane point.
IPoint2 Screen(float x, float y) {
  return IPoint2(static_cast<int>(std::lround(400.0f + x * kPx)),
                 static_cast<int>(std::lround(300.0f - y * kPx)));
}

bool Hit(int type, int crossing, IPoint2 a, IPoint2 b = IPoint2(),
         const std::vector<Point3>& tri = Projected()) {
  const IPoint2 pts[2] = {a, b};
  HitRegion region;
  MakeHitRegion(region, type, crossing, 4, pts);
  TnHitBox box;
  if (!HitRegionBox(region, box)) return false;
  return HitProjectedTriangles(tri, box, type == POINT_RGN || crossing != 0);
}

TEST(LogoHitTest, RegionBoxesOfEachRegionType) {
  HitRegion r;
  TnHitBox box;
  const IPoint2 pts[2] = {IPoint2(30, 40), IPoint2(10, 45)};
  MakeHitRegion(r, POINT_RGN, 0, 4, pts);
  ASSERT_TRUE(HitRegionBox(r, box));
  EXPECT_EQ(box.x0, 26.0f);
  EXPECT_EQ(box.y1, 44.0f);
  MakeHitRegion(r, RECT_RGN, 0, 4, pts);
  ASSERT_TRUE(HitRegionBox(r, box));
  EXPECT_EQ(box.x0, 10.0f);
  EXPECT_EQ(box.x1, 30.0f);
  EXPECT_EQ(box.y0, 40.0f);
  EXPECT_EQ(box.y1, 45.0f);
  MakeHitRegion(r, CIRCLE_RGN, 0, 4, pts);  // radius 20 (from 20.6)
  ASSERT_TRUE(HitRegionBox(r, box));
  EXPECT_EQ(box.x0, 10.0f);
  EXPECT_EQ(box.y1, 60.0f);
  // A fence ends at the point that repeats its first one.
  const IPoint2 fence[4] = {IPoint2(30, 40), IPoint2(10, 45), IPoint2(20, 60), IPoint2(30, 40)};
  MakeHitRegion(r, FENCE_RGN, 0, 4, fence);
  EXPECT_EQ(r.fenceCount, 3);
  EXPECT_FALSE(HitRegionBox(r, box));
}

TEST(LogoHitTest, PicksAgainstTheLogo) {
  const float s = 3.5f;
  // The first upper circle of the icon: its point farthest from the centre lies 1.068 s out.
  const float a = 0.14f * 3.14159265f;
  const float cx = -0.62f * s * std::cos(a), cy = 0.62f * s * std::sin(a) + 0.2f * s;
  const float d = std::hypot(cx, cy);
  const float ox = cx + 0.34f * s * cx / d, oy = cy + 0.34f * s * cy / d;
  // A gap between the letters T and O (cells 8 and 9), mid-height.
  const float gapX = (1.15f + 0.288f * 9 - 0.051f) * s, midY = -0.27f * s;
  const float x1 = (1.15f + 15 * 0.288f - 0.102f + 0.045f) * s, y1 = -0.075f * s;
  const struct {
    const char* what;
    int type, crossing;
    IPoint2 a, b;
    bool hit;
  } cases[] = {
      {"click on the centre", POINT_RGN, 0, Screen(0, 0), {}, true},
      {"click between letters (the box is solid)", POINT_RGN, 0, Screen(gapX, midY), {}, true},
      {"click on the icon outside the disc and the box", POINT_RGN, 0, Screen(ox, oy), {}, false},
      {"click far away", POINT_RGN, 0, Screen(-10, 10), {}, false},
      {"window around the disc only", RECT_RGN, 0, Screen(-1.1f * s, 1.1f * s),
       Screen(1.1f * s, -1.1f * s), false},
      {"window around everything", RECT_RGN, 0, Screen(-1.1f * s, 1.1f * s),
       Screen(x1 + 0.1f, -1.1f * s), true},
      {"crossing rectangle holding a corner of the text box", RECT_RGN, 1,
       Screen(x1 - 0.1f, y1 + 0.1f), Screen(x1 + 0.2f, y1 - 0.1f), true},
      {"crossing rectangle with its centre in the text box", RECT_RGN, 1,
       Screen(gapX - 0.1f, midY + 0.1f), Screen(gapX + 0.1f, midY - 0.1f), true},
      {"crossing rectangle cutting the box's top edge only", RECT_RGN, 1,
       Screen(gapX - 0.2f, y1 + 0.3f), Screen(gapX + 0.2f, y1 - 0.1f), false},
      {"crossing circle around the centre", CIRCLE_RGN, 1, Screen(0, 0), Screen(0.2f, 0), true},
      {"window circle around the disc only", CIRCLE_RGN, 0, Screen(0, 0), Screen(1.1f * s, 0),
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(Hit(c.type, c.crossing, c.a, c.b), c.hit) << c.what;
}

TEST(LogoHitTest, ALogoOfNoSizeOnScreenIsHitOnlyAtItsPixel) {
  // Far away the whole logo projects to one pixel: every triangle has no area. Its centre test
  // would hold for any click; only its pixel counts.
  const std::vector<Point3> dot = Projected(1.0f, 0.0f);
  EXPECT_FALSE(Hit(POINT_RGN, 0, IPoint2(100, 100), {}, dot));
  EXPECT_FALSE(Hit(RECT_RGN, 1, IPoint2(0, 0), IPoint2(20, 20), dot));
  EXPECT_TRUE(Hit(POINT_RGN, 0, IPoint2(402, 299), {}, dot));
  EXPECT_FALSE(HitProjectedTriangles({}, TnHitBox{0, 0, 1000, 1000}, false));
}

}  // namespace
