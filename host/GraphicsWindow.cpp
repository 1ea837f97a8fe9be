/*
 * Turns points into window pixels and fills in pick regions. transPoint applies the object
 * transform and passes the world point to wTransPoint, which has ProjectWorld do the view and
 * projection work and then rounds the result to integers. The view, window size and orthographic
 * width are state that projections read when called, so set them first.
 */
#include "host/GraphicsWindow.h"

#include <cmath>

namespace {

constexpr int kMaxFencePoints = 64;

// Pixels far outside the window still fit an int; beyond that they are clamped.
int ToPixel(float v) {
  constexpr float kLimit = 1.0e9f;
  // A NaN would pass both limit comparisons below and reach the int cast, which is undefined for
  // it.
  if (std::isnan(v)) return 0;
  // Halves round upward on both sides of zero: 2.5 gives 3 and -2.5 gives -2.
  const float r = std::floor(v + 0.5f);
  return static_cast<int>(r < -kLimit ? -kLimit : (r > kLimit ? kLimit : r));
}

}  // namespace

void MakeHitRegion(HitRegion& hr, int type, int crossing, int epsilon, const IPoint2* p) {
  hr = HitRegion();
  hr.type = type;
  hr.crossing = crossing;
  hr.epsilon = epsilon;
  if (!p) {
    hr.type = POINT_RGN;
    return;
  }
  switch (type) {
    case RECT_RGN:
      hr.rect.a = p[0];
      hr.rect.b = p[1];
      break;
    case CIRCLE_RGN: {
      hr.circle.center = p[0];
      const double dx = p[1].x - p[0].x, dy = p[1].y - p[0].y;
      // The cast drops the fraction: an edge point 2 right and 2 down of the centre (2.83 away)
      // gives radius 2.
      hr.circle.r = static_cast<int>(std::sqrt(dx * dx + dy * dy));
      break;
    }
    case FENCE_RGN: {
      // Counting starts at 1 because p[0] equals itself, and the closing point is left out: A, B,
      // C, A gives 3. Without a closing point, 64 entries must be readable.
      int n = 1;
      while (n < kMaxFencePoints && p[n] != p[0]) ++n;
      // Only the pointer is kept, also in the copy setHitRegion makes, so the caller's array must
      // outlive both.
      hr.fence = p;
      hr.fenceCount = n;
      break;
    }
    default:
      hr.pt = p[0];
      break;
  }
}

DWORD GraphicsWindow::ProjectWorld(const Point3& world, Point3& screen) const {
  const Point3 v = world * view_;
  const float halfW = 0.5f * static_cast<float>(width_);
  const float halfH = 0.5f * static_cast<float>(height_);
  DWORD clip = 0;
  float sx = 0.0f, sy = 0.0f;
  const float depth = -v.z;
  if (perspective_) {
    const float t = std::tan(0.5f * fov_);
    // A 640-pixel window with a 90 degree field of view has scale 320, so view x 1 at distance 2
    // lands at 320 + 160 = 480. The lower limit on t avoids dividing by zero.
    const float scale = halfW / (t > 1e-6f ? t : 1e-6f);
    // Written as a negation so that a NaN depth is caught too; the divisions below need a positive
    // depth.
    if (!(depth > 1e-4f)) {
      clip |= CLIP_BEHIND;
      screen = Point3(halfW, halfH, depth);
      return clip;
    }
    sx = halfW + v.x * scale / depth;
    sy = halfH - v.y * scale / depth;
  } else {
    const float scale = static_cast<float>(width_) / orthoWidth_;
    sx = halfW + v.x * scale;
    sy = halfH - v.y * scale;
  }
  if (!std::isfinite(sx) || !std::isfinite(sy)) {
    screen = Point3(halfW, halfH, depth);
    return CLIP_BEHIND;
  }
  // The right and bottom edges are exclusive: in a 640-pixel window, x = 640 is already outside.
  if (sx < 0.0f || sy < 0.0f || sx >= static_cast<float>(width_) ||
      sy >= static_cast<float>(height_))
    clip |= CLIP_OUTSIDE;
  screen = Point3(sx, sy, depth);
  return clip;
}

DWORD GraphicsWindow::wTransPoint(const Point3* in, IPoint3* out) const {
  Point3 s;
  const DWORD clip = in ? ProjectWorld(*in, s) : CLIP_BEHIND;
  if (out) *out = IPoint3(ToPixel(s.x), ToPixel(s.y), ToPixel(s.z));
  return clip;
}

DWORD GraphicsWindow::transPoint(const Point3* in, IPoint3* out) const {
  if (!in) return wTransPoint(nullptr, out);
  const Point3 world = *in * object_;
  return wTransPoint(&world, out);
}

void GraphicsWindow::setHitRegion(const HitRegion* rgn) {
  region_ = rgn ? *rgn : HitRegion();
}

void GraphicsWindow::SetView(const Matrix3& worldToView, float fov, bool perspective) {
  view_ = worldToView;
  fov_ = fov;
  perspective_ = perspective;
}

void GraphicsWindow::SetWindowSize(int width, int height) {
  // A bad value in either dimension leaves both unchanged.
  if (width >= 1 && height >= 1) {
    width_ = width;
    height_ = height;
  }
}

void GraphicsWindow::SetOrthoWidth(float width) {
  // ProjectWorld divides by this width, so zero, negative, NaN and infinite values are ignored.
  if (width > 0.0f && std::isfinite(width)) orthoWidth_ = width;
}
