#pragma once
// A viewport as objects see it. Headless, the view is scripted: whether it is alive, the camera
// it looks through (by node handle), its affine transform, and how a screen point maps to the
// construction plane and snaps; and its graphics window, which projects points through the
// view for hit testing and drawing.
#include <functional>

#include "host/GraphicsWindow.h"
#include "host/IPoint2.h"
#include "host/Matrix3.h"

class INode;

constexpr DWORD SNAP_IN_3D = 0x0001;

class ViewExp {
 public:
  ViewExp() = default;
  virtual ~ViewExp() = default;

  virtual bool IsAlive() const { return alive_; }
  /// The construction-plane point under screen point m.
  virtual Point3 GetPointOnCP(const IPoint2& m);
  /// The snapped construction-plane point under in; out is the snapped screen point.
  virtual Point3 SnapPoint(const IPoint2& in, IPoint2& out, Matrix3* plane2d = nullptr,
                           DWORD flags = 0);
  /// The camera node the view looks through, or nullptr.
  virtual INode* GetViewCamera();
  /// World to view transform.
  virtual void GetAffineTM(Matrix3& tm) { tm = affine_; }
  virtual float GetFOV() { return fov_; }
  virtual BOOL IsPerspView() { return perspective_ ? TRUE : FALSE; }
  /// The view's graphics window, showing the view's current transform, field of view and
  /// projection; null when the view has none.
  virtual GraphicsWindow* getGW();

  /// The script of the headless view.
  void SetAlive(bool alive) { alive_ = alive; }
  void SetViewCamera(INode* camera);
  void SetAffineTM(const Matrix3& tm) { affine_ = tm; }
  void SetFOV(float fov) { fov_ = fov; }
  void SetPerspective(bool p) { perspective_ = p; }
  /// Screen to construction plane; the default maps pixel (x, y) to (x, -y, 0) times the scale.
  void SetPlaneMapping(std::function<Point3(const IPoint2&)> map) { map_ = std::move(map); }
  void SetPixelScale(float unitsPerPixel) { unitsPerPixel_ = unitsPerPixel; }
  /// Snapping to a grid of this spacing (0: off).
  void SetSnapSpacing(float spacing) { snap_ = spacing; }
  /// Whether getGW hands out the window (it does by default).
  void SetGraphicsWindowAvailable(bool available) { hasGW_ = available; }
  /// The window's size in pixels and, for orthographic views, its width in world units.
  void SetWindowSize(int width, int height) { gw_.SetWindowSize(width, height); }
  void SetOrthoWidth(float width) { gw_.SetOrthoWidth(width); }
  /// Back to the default script.
  void Reset();

 private:
  bool alive_ = true;
  ULONG cameraHandle_ = 0;
  bool hasCamera_ = false;
  Matrix3 affine_;
  float fov_ = 0.7853982f;
  bool perspective_ = true;
  std::function<Point3(const IPoint2&)> map_;
  float unitsPerPixel_ = 1.0f;
  float snap_ = 0.0f;
  bool hasGW_ = true;
  GraphicsWindow gw_;
};
