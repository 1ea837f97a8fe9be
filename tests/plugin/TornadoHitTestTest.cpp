// Picking the tornado by its logo in a view, and its bounds.
#include <cmath>

#include "tests/plugin/DisplayFixture.h"

namespace tn::test {
namespace {

class HitAndBounds : public DisplayTest {
 protected:
  // Looking down from above the origin: 200 scene units across 400 pixels (2 pixels a unit),
  // the origin at pixel (200, 150).
  ViewExp& TopView() {
    ViewExp& view = Ip()->GetActiveViewExp();
    view.SetAffineTM(TransMatrix(Point3(0, 0, -1000)));
    view.SetPerspective(false);
    view.SetWindowSize(400, 300);
    view.SetOrthoWidth(200.0f);
    return view;
  }
  static IPoint2 Pixel(float x, float y) {
    return IPoint2(static_cast<int>(std::lround(200.0f + 2.0f * x)),
                   static_cast<int>(std::lround(150.0f - 2.0f * y)));
  }
  int Pick(int type, int crossing, IPoint2 a, IPoint2 b = IPoint2()) {
    IPoint2 pts[2] = {a, b};
    return obj->HitTest(0, node, type, crossing, 0, pts, &TopView());
  }
};

TEST_F(HitAndBounds, TheLogoIsPickedWhereItIsDrawn) {
  obj->pblock2->SetValue(tp::logoSize, 0, 10.0f);  // s = 35 units
  EXPECT_TRUE(Pick(POINT_RGN, 0, Pixel(0, 0)));
  EXPECT_TRUE(Pick(POINT_RGN, 0, Pixel(30, 0)));                   // inside the disc
  EXPECT_TRUE(Pick(POINT_RGN, 0, Pixel(35 * 2.0f, -35 * 0.27f)));  // in the text box
  EXPECT_FALSE(Pick(POINT_RGN, 0, Pixel(0, 60)));
  EXPECT_FALSE(Pick(RECT_RGN, 0, Pixel(-40, 40), Pixel(40, -40)));  // the disc, not the text
  EXPECT_TRUE(Pick(RECT_RGN, 0, Pixel(-40, 40), Pixel(200, -40)));  // everything
  EXPECT_TRUE(Pick(RECT_RGN, 1, Pixel(20, 20), Pixel(45, 45)));     // crossing the disc
  EXPECT_FALSE(Pick(FENCE_RGN, 1, Pixel(0, 0), Pixel(0, 0)));

  AnimateSuspend noKeys;
  node->SetNodeTM(0, TransMatrix(Point3(-60, 0, 0)));
  EXPECT_FALSE(Pick(POINT_RGN, 0, Pixel(0, 20)));
  EXPECT_TRUE(Pick(POINT_RGN, 0, Pixel(-60, 20)));
}

TEST_F(HitAndBounds, MissingPiecesAreMisses) {
  IPoint2 p = Pixel(0, 0);
  ViewExp& view = TopView();
  EXPECT_TRUE(obj->HitTest(0, node, POINT_RGN, 0, 0, &p, &view));
  EXPECT_FALSE(obj->HitTest(0, nullptr, POINT_RGN, 0, 0, &p, &view));
  EXPECT_FALSE(obj->HitTest(0, node, POINT_RGN, 0, 0, nullptr, &view));
  EXPECT_FALSE(obj->HitTest(0, node, POINT_RGN, 0, 0, &p, nullptr));
  view.SetGraphicsWindowAvailable(false);
  EXPECT_FALSE(obj->HitTest(0, node, POINT_RGN, 0, 0, &p, &view));
  view.SetGraphicsWindowAvailable(true);
  view.SetAlive(false);
  EXPECT_FALSE(obj->HitTest(0, node, POINT_RGN, 0, 0, &p, &view));
}

TEST_F(HitAndBounds, TheLocalBoxHoldsLogoFunnelAndStorm) {
  const float core = ParamFloat(obj, tp::coreRadius), flare = ParamFloat(obj, tp::flare);
  const float pickup = ParamFloat(obj, tp::pickupRadius), meso = ParamFloat(obj, tp::mesoRadius);
  const float base = ParamFloat(obj, tp::cloudBase), radius = ParamFloat(obj, tp::stormRadius);
  const float depth = ParamFloat(obj, tp::stormDepth);
  obj->pblock2->SetValue(tp::leanX, 0, 30.0f);
  obj->pblock2->SetValue(tp::leanY, 0, 40.0f);
  obj->pblock2->SetValue(tp::stormRadius, 0, 10.0f);  // smaller than the funnel's reach
  Box3 box;
  obj->GetLocalBoundBox(0, node, nullptr, box);
  const float reach =
      std::max({3.0f * pickup * core, 6.0f * (flare + 1.0f) * core, 0.8f * meso}) + 50.0f;
  EXPECT_NEAR(box.pmin.x, -reach, 1e-2f);
  EXPECT_NEAR(box.pmax.y, reach, 1e-2f);
  EXPECT_EQ(box.pmin.z, 0.0f);
  EXPECT_NEAR(box.pmax.z, std::max(1.4f * base, base + depth), 1e-2f);

  // The storm's radius widens the box whether or not its cloud is shown (it is off here).
  obj->pblock2->SetValue(tp::stormRadius, 0, radius);
  obj->GetLocalBoundBox(0, node, nullptr, box);
  EXPECT_NEAR(box.pmax.x, std::max(reach, radius), 1e-2f);

  // In centimetres every extent is a hundred times larger; the logo is not scaled.
  SetSystemUnitInfo(UNITS_CENTIMETERS, 1.0f);
  Box3 cm;
  obj->GetLocalBoundBox(0, node, nullptr, cm);
  EXPECT_NEAR(cm.pmax.x, 100.0f * box.pmax.x, 1.0f);

  // A huge logo shows in the box.
  SetSystemUnitInfo(UNITS_METERS, 1.0f);
  obj->pblock2->SetValue(tp::logoSize, 0, 10000.0f);
  obj->GetLocalBoundBox(0, node, nullptr, box);
  EXPECT_GE(box.pmax.x, 35000.0f * 5.4f);
}

TEST_F(HitAndBounds, TheWorldBoxFollowsTheNodeAndNeedsOne) {
  Box3 local, world;
  obj->GetLocalBoundBox(0, node, nullptr, local);
  obj->GetWorldBoundBox(0, nullptr, nullptr, world);
  EXPECT_TRUE(world.IsEmpty());
  AnimateSuspend noKeys;
  node->SetNodeTM(0, TransMatrix(Point3(5, 6, 7)));
  obj->GetWorldBoundBox(0, node, nullptr, world);
  EXPECT_TRUE(world.pmin.Equals(local.pmin + Point3(5, 6, 7), 1e-2f));
  EXPECT_TRUE(world.pmax.Equals(local.pmax + Point3(5, 6, 7), 1e-2f));
  // Turned a quarter about z, x and y trade places.
  node->SetNodeTM(0, RotateZMatrix(1.5707964f));
  obj->GetWorldBoundBox(0, node, nullptr, world);
  EXPECT_NEAR(world.pmax.x, -local.pmin.y, 1e-2f);
  EXPECT_NEAR(world.pmax.y, local.pmax.x, 1e-2f);
}

}  // namespace
}  // namespace tn::test
