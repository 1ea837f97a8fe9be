/*
 * Answers viewport queries from scripted settings, with the camera looked up in the current scene
 * by handle.
 */
#include "host/ViewExp.h"

#include <cmath>

#include "host/INode.h"
#include "host/Scene.h"

Point3 ViewExp::GetPointOnCP(const IPoint2& m) {
  if (map_) return map_(m);
  return Point3(static_cast<float>(m.x) * unitsPerPixel_, -static_cast<float>(m.y) * unitsPerPixel_,
                0.0f);
}

Point3 ViewExp::SnapPoint(const IPoint2& in, IPoint2& out, Matrix3*, DWORD) {
  out = in;
  Point3 p = GetPointOnCP(in);
  if (snap_ > 0.0f) {
    // Rounds to the nearest grid line: with spacing 10, 14 becomes 10 and 15 becomes 20.
    p.x = std::round(p.x / snap_) * snap_;
    p.y = std::round(p.y / snap_) * snap_;
    p.z = std::round(p.z / snap_) * snap_;
  }
  return p;
}

INode* ViewExp::GetViewCamera() {
  return hasCamera_ ? host::CurrentScene().NodeByHandle(cameraHandle_) : nullptr;
}

void ViewExp::SetViewCamera(INode* camera) {
  hasCamera_ = camera != nullptr;
  cameraHandle_ = camera ? camera->GetHandle() : 0;
}

GraphicsWindow* ViewExp::getGW() {
  if (!hasGW_) return nullptr;
  // The window has its own copy of the view, so later changes reach it only at the next getGW
  // call.
  gw_.SetView(affine_, fov_, perspective_);
  return &gw_;
}

void ViewExp::Reset() {
  *this = ViewExp();
}
