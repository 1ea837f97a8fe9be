/*
 * Projects view-space points to pixels around the screen centre, flipping y.
 */
#include "host/View.h"

#include <cmath>

Point2 View::ViewToScreen(Point3 p) {
  const float halfW = 0.5f * static_cast<float>(screenW);
  const float halfH = 0.5f * static_cast<float>(screenH);
  if (projType == PROJ_PARALLEL) {
    const float s = pixelSize > 0.0f ? 1.0f / pixelSize : 1.0f;
    return Point2(halfW + p.x * s, halfH - p.y * s);
  }
  // Looking down -z: points in front have negative z.
  const float depth = -p.z;
  // Points at or behind the eye, and NaN depths, land on the centre.
  if (!(depth > 1e-6f)) return Point2(halfW, halfH);
  // fov spans the full width: 640 pixels at 0.7853982 radians give about 772.5.
  const float focal = halfW / std::tan(0.5f * fov);
  return Point2(halfW + focal * p.x / depth, halfH - focal * p.y / depth);
}
