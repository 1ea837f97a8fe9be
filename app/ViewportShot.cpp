/*
 * Draws the scene at one frame into a PNG and prints what was drawn. WriteViewportPicture moves
 * the scene time first, then aims the active view through a camera or at a box around the scene,
 * and finally draws and saves. FirstCamera and DefaultViewBox supply the fallbacks when the caller
 * names no camera. The aim is kept in the active view, so it has to be set before the drawing
 * call.
 */
#include "app/ViewportShot.h"

#include <cstdio>

#include "host/Max.h"
#include "host/PngFile.h"
#include "host/Scene.h"
#include "host/Units.h"
#include "platform/Text.h"

namespace app {
namespace {

constexpr Class_ID kTornado(0x5e2c1c01, 0x2b8e41d7);
constexpr ParamID kUnits = 24;
constexpr ParamID kCloudBase = 31;
constexpr ParamID kCoreRadius = 32;
constexpr ParamID kFlare = 33;

// A missing block or a failed read both give fallback, so callers can compute with the result
// without checking it.
float ParamAt(IParamBlock2* pb, ParamID id, TimeValue t, float fallback) {
  float v = fallback;
  Interval valid = FOREVER;
  if (!pb || !pb->GetValue(id, t, v, valid)) return fallback;
  return v;
}

// What a default view frames: every node's box, but of a tornado only its funnel from the ground
// to the cloud base (its storm spans kilometres, and the funnel would be lost in it).
Box3 DefaultViewBox(TimeValue t) {
  Box3 box;
  for (INode* node : host::CurrentScene().AllNodes()) {
    if (node->IsRootNode() || node->IsNodeHidden()) continue;
    Object* obj = node->EvalWorldState(t).obj;
    if (!obj) continue;
    const SClass_ID sc = obj->SuperClassID();
    if (sc == CAMERA_CLASS_ID || sc == LIGHT_CLASS_ID) continue;
    Object* base = node->GetObjectRef() ? node->GetObjectRef()->FindBaseObject() : nullptr;
    if (base && base->ClassID() == kTornado) {
      IParamBlock2* pb = base->GetParamBlock(0);
      // Stays 0 when the block is missing or the read fails, and the sizes are then taken as
      // metres.
      int units = 0;
      Interval valid = FOREVER;
      if (pb) pb->GetValue(kUnits, t, units, valid);
      const double metresPerUnit = GetSystemUnitScale(UNITS_METERS);
      // Converts the sizes to scene units. With 0.0254 metres per unit, u is about 39.37 and a 600
      // m cloud base becomes about 23622 units. A value of 1 in units leaves the sizes as they
      // are.
      const float u =
          units == 1 || !(metresPerUnit > 0.0) ? 1.0f : static_cast<float>(1.0 / metresPerUnit);
      const float height = ParamAt(pb, kCloudBase, t, 600.0f) * u;
      // With the fallbacks and u = 1 this is 40 * (3 + 1) = 160, so the box is 320 wide and 600
      // high, standing on the node's position.
      const float r =
          ParamAt(pb, kCoreRadius, t, 40.0f) * (ParamAt(pb, kFlare, t, 3.0f) + 1.0f) * u;
      const Point3 at = node->GetNodeTM(t).GetTrans();
      box += at + Point3(-r, -r, 0.0f);
      box += at + Point3(r, r, height);
      continue;
    }
    Box3 b;
    obj->GetWorldBoundBox(t, node, nullptr, b);
    box += b;
  }
  return box;
}

// First in the order of AllNodes; null when the scene has no camera, which leads the caller to the
// framed view.
INode* FirstCamera() {
  for (INode* node : host::CurrentScene().AllNodes()) {
    Object* obj = node->IsRootNode() ? nullptr : node->GetObjectRef();
    if (obj && obj->FindBaseObject()->SuperClassID() == CAMERA_CLASS_ID) return node;
  }
  return nullptr;
}

}  // namespace

bool WriteViewportPicture(const std::wstring& path, int frame, const std::wstring& camera,
                          int width, int height) {
  Interface* ip = GetCOREInterface();
  const TimeValue t = frame * GetTicksPerFrame();
  ip->SetTime(t, FALSE);
  ViewExp& view = ip->GetActiveViewExp();
  INode* cam = camera.empty() ? FirstCamera() : ip->GetINodeByName(camera.c_str());
  // Only a camera asked for by name is an error when absent; without a name, a null cam falls
  // through to the framed view.
  if (!camera.empty() && !cam) {
    std::fprintf(stderr, "qtn: no camera named %s.\n", platform::ToUtf8(camera).c_str());
    return false;
  }
  std::wstring how;
  if (cam && host::LookThroughCamera(view, cam, t)) {
    how = L"through the camera " + std::wstring(cam->GetName());
  } else if (!camera.empty()) {
    std::fprintf(stderr, "qtn: %s is not a camera.\n", platform::ToUtf8(camera).c_str());
    return false;
  } else {
    host::FrameBox(view, DefaultViewBox(t));
    how = L"from above the south-west, framing the scene and the funnel";
  }
  host::ViewportPicture picture;
  std::wstring report;
  if (!host::DrawViewportPicture(view, t, width, height, picture, report)) {
    std::fprintf(stderr, "qtn: %s\n", platform::ToUtf8(report).c_str());
    return false;
  }
  if (!host::SavePngFile(path, picture.rgba, picture.width, picture.height, report)) {
    std::fprintf(stderr, "qtn: %s\n", platform::ToUtf8(report).c_str());
    return false;
  }
  std::printf("%s\n",
              platform::ToUtf8(
                  platform::FormatW(L"view: frame %d %s: %zu nodes, %zu render items, %zu points, "
                                    L"%zu line segments, %zu mesh triangles -> %s",
                                    frame, how.c_str(), picture.nodes, picture.items,
                                    picture.points, picture.lines, picture.triangles, path.c_str()))
                  .c_str());
  return true;
}

}  // namespace app
