#include "app/DemoInk.h"

#include <cstdio>
#include <string>

#include "app/PanelDoors.h"
#include "host/CameraObject.h"
#include "host/HelperObject.h"
#include "host/LightObject.h"
#include "host/Max.h"
#include "platform/Text.h"

namespace app {
namespace {

constexpr ParamID kInkShadowGrid = 192;
constexpr ParamID kInkStyle = 199;
constexpr ParamID kVolumeCells = 200;
// Grids of 128 cells instead of 384 and 320: the three looks in seconds on the CPU runtime.
constexpr int kDemoGridCells = 128;
constexpr float kDegrees = 3.14159265f / 180.0f;

// A node transform at `from` whose -z looks at `to`, x to the right and y up in the image.
Matrix3 LookAt(const Point3& from, const Point3& to) {
  const Point3 forward = (to - from).Normalize();
  const Point3 right = CrossProd(forward, Point3(0, 0, 1)).Normalize();
  const Point3 up = CrossProd(right, forward);
  return Matrix3(right, up, -forward, from);
}

}  // namespace

void AddDemoCameraAndSun(Interface* ip, INode* tornado, int frame) {
  const Point3 at = tornado->GetNodeTM(frame * GetTicksPerFrame()).GetTrans();
  // From the south, low over the town, so that the funnel stands against the storm above it.
  auto* camera = new host::FreeCamera;
  camera->SetFOV(0, 60.0f * kDegrees);
  INode* cameraNode = ip->CreateObjectNode(camera, kDemoCamera);
  cameraNode->SetNodeTM(0, LookAt(at + Point3(-250, -1500, 60), at + Point3(0, 0, 330)));

  // The sun stands high in the south-east; its direction is the node's place minus its
  // target's.
  INode* target = ip->CreateObjectNode(new host::PointHelper, L"Sun.Target");
  target->SetNodeTM(0, TransMatrix(Point3(0, 0, 0)));
  auto* sun = new host::OmniLight;
  sun->SetIntensity(0, 1.3f);
  sun->SetRGBColor(0, Point3(1.0f, 0.93f, 0.82f));
  INode* sunNode = ip->CreateObjectNode(sun, L"Sun");
  sunNode->SetNodeTM(0, TransMatrix(Point3(900, -700, 1100)));
  sunNode->SetTarget(target);
}

bool RunDemoInk(Interface* ip, INode* tornado, const std::filesystem::path& out, int frame,
                int width, int height) {
  Object* obj = tornado ? tornado->GetObjectRef() : nullptr;
  IParamBlock2* pb = obj ? obj->GetParamBlock(0) : nullptr;
  if (!pb || !ip->GetINodeByName(kDemoCamera)) return false;
  ip->SetTime(frame * GetTicksPerFrame(), FALSE);
  pb->SetValue(kInkShadowGrid, 0, kDemoGridCells);
  pb->SetValue(kVolumeCells, 0, kDemoGridCells);
  std::printf(
      "demo: inkShadowGrid and volumeCells lowered to %d, so that the renders stay "
      "quick on the CPU\n",
      kDemoGridCells);
  bool ok = true;
  const wchar_t* looks[3] = {L"ink", L"volume", L"ink over volume"};
  for (int style = 0; style < 3; ++style) {
    pb->SetValue(kInkStyle, 0, style);
    std::printf("demo: RENDER INK FRAME's verb at frame %d, inkStyle %d (%s)\n", frame, style,
                platform::ToUtf8(looks[style]).c_str());
    const std::wstring file =
        platform::FromUtf8((out / ("ink_" + std::to_string(style) + ".png")).string());
    ok =
        RunTornadoVerb(tornado, L"ink",
                       platform::FormatW(L"%ls|%d|%d|storm|", kDemoCamera, width, height) + file) &&
        ok;
    ok = std::filesystem::exists(platform::ToPath(file)) && ok;
  }
  pb->SetValue(kInkStyle, 0, 0);
  return ok;
}

}  // namespace app
