// Picking the tornado by its logo, and its extent: the logo, the funnel's reach and the storm.
#include <algorithm>
#include <cmath>
#include <vector>

#include "host/GraphicsWindow.h"
#include "host/INode.h"
#include "host/IParamBlock2.h"
#include "host/ViewExp.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"
#include "sim/display/LogoDrawing.h"
#include "sim/display/LogoHitTest.h"

namespace {

constexpr int kPickEpsilon = 4;  // pixels around a point pick

float ReadFloat(IParamBlock2* pb, ParamID id, TimeValue t) {
  float v = 0.0f;
  Interval valid = FOREVER;
  pb->GetValue(id, t, v, valid, 0);
  return v;
}

}  // namespace

float TornadoObj::LogoSize(TimeValue t) {
  float v = 1.0f;
  Interval valid = FOREVER;
  if (!pblock2 || !pblock2->GetValue(tp::logoSize, t, v, valid, 0)) return 1.0f;
  return v;
}

// Projects the logo's triangles to pixels and tests them against the pick region's box; the
// viewport, node, points and graphics window must all exist, otherwise nothing is hit.
int TornadoObj::HitTest(TimeValue t, INode* inode, int type, int crossing, int, IPoint2* p,
                        ViewExp* vpt) {
  if (!vpt || !vpt->IsAlive() || !inode || !p) return FALSE;
  GraphicsWindow* gw = vpt->getGW();
  if (!gw) return FALSE;
  HitRegion region;
  MakeHitRegion(region, type, crossing, kPickEpsilon, p);
  TnHitBox box;
  if (!HitRegionBox(region, box)) return FALSE;
  // A point pick is treated as crossing whatever the flag says; other region types follow the
  // flag.
  const bool crossingMode = type == POINT_RGN || crossing != 0;

  std::vector<Point3> triangles;
  GizmoRings(triangles, LogoSize(t));
  // transPoint works with the window's current transform, so the node's matrix has to be set
  // before the loop.
  gw->setTransform(inode->GetObjectTM(t));
  for (Point3& v : triangles) {
    IPoint3 s;
    gw->transPoint(&v, &s);
    // Pixels overwrite the object-space point in place; depth is dropped because the test is made
    // on the screen plane.
    v = Point3(static_cast<float>(s.x), static_cast<float>(s.y), 0.0f);
  }
  return HitProjectedTriangles(triangles, box, crossingMode) ? TRUE : FALSE;
}

void TornadoObj::GetLocalBoundBox(TimeValue t, INode*, ViewExp*, Box3& box) {
  box.Init();
  std::vector<Point3> logo;
  GizmoRings(logo, LogoSize(t));
  for (const Point3& p : logo) box += p;
  if (!pblock2) return;
  const float u = UnitsPerMetre(t);
  const float core = ReadFloat(pblock2, tp::coreRadius, t);
  const float flare = ReadFloat(pblock2, tp::flare, t);
  const float pickup = ReadFloat(pblock2, tp::pickupRadius, t);
  const float meso = ReadFloat(pblock2, tp::mesoRadius, t);
  const float leanX = ReadFloat(pblock2, tp::leanX, t);
  const float leanY = ReadFloat(pblock2, tp::leanY, t);
  const float cloudBase = ReadFloat(pblock2, tp::cloudBase, t);
  const float stormRadius = ReadFloat(pblock2, tp::stormRadius, t);
  const float stormDepth = ReadFloat(pblock2, tp::stormDepth, t);
  // The widest of three radii in metres: with pickup 2, core 50, flare 3 and meso 1000 they are
  // 300, 1200 and 800, so reach is 1200.
  const float reach = std::max({3.0f * pickup * core, 6.0f * (flare + 1.0f) * core, 0.8f * meso});
  // The lean adds its length on every side, so its direction does not matter: lean (30, 40) adds
  // 50 to a reach of 1200, giving 1250 metres before u converts to scene units.
  const float a = (std::hypot(leanX, leanY) + reach) * u;
  box += Point3(-a, -a, 0.0f);
  box += Point3(a, a, 1.4f * cloudBase * u);
  // The storm's extent counts whether or not its cloud is shown.
  const float f = stormRadius * u;
  box += Point3(-f, -f, 0.0f);
  box += Point3(f, f, (cloudBase + stormDepth) * u);
}

void TornadoObj::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) {
  Box3 local;
  GetLocalBoundBox(t, inode, vpt, local);
  box.Init();
  if (!inode) return;
  const Matrix3 tm = inode->GetObjectTM(t);
  // All eight corners are needed: under a rotation the two extreme corners alone would no longer
  // bound the box.
  for (int i = 0; i < 8; ++i) box += local[i] * tm;
}
