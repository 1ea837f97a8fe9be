#pragma once
// What a render mesh is made for: the renderer's view (projection and screen size).
#include "host/Matrix3.h"
#include "host/Point2.h"

constexpr int PROJ_PERSPECTIVE = 0;
constexpr int PROJ_PARALLEL = 1;

class View {
 public:
  virtual ~View() = default;
  /// The screen position of a point in view space (pixels, y downwards).
  virtual Point2 ViewToScreen(Point3 p);
  /// Headless renders never abort.
  virtual BOOL CheckForRenderAbort() { return FALSE; }

  Matrix3 worldToView;
  Matrix3 affineTM;
  int projType = PROJ_PERSPECTIVE;
  float fov = 0.7853982f;
  float pixelSize = 1.0f;
  int screenW = 640;
  int screenH = 480;
  DWORD flags = 0;
};
