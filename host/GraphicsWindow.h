#pragma once
// A viewport's graphics window as objects see it when they hit test or project points: a
// transform from the object being drawn to the world, the view (world to view, field of view or
// orthographic width) and the window's size in pixels, and the hit region of the current pick.
//
// View space looks down -z with +y up and +x to the right. Screen pixels grow right and down
// from the top-left corner; a point maps to the centre of the window plus its view x, y scaled
// by (width / 2) / tan(fov / 2) over its distance in front of the eye (perspective), or by
// width / orthoWidth (orthographic).
#include "host/IPoint2.h"
#include "host/Matrix3.h"

/// Hit region types.
constexpr int POINT_RGN = 0x0001;
constexpr int RECT_RGN = 0x0002;
constexpr int CIRCLE_RGN = 0x0004;
constexpr int FENCE_RGN = 0x0008;

/// Clip flags of transPoint: the point is behind the eye (or not a number) / outside the window.
constexpr DWORD CLIP_BEHIND = 0x0001;
constexpr DWORD CLIP_OUTSIDE = 0x0002;

struct HitCircle {
  IPoint2 center;
  int r = 0;
};

struct HitRect {
  IPoint2 a;  // the first corner as given
  IPoint2 b;  // the other
};

class HitRegion {
 public:
  int type = POINT_RGN;
  int crossing = 0;                // non-zero: touching is enough; zero: the object must lie inside
  int epsilon = 0;                 // pixels around a point region
  IPoint2 pt;                      // POINT_RGN
  HitRect rect;                    // RECT_RGN
  HitCircle circle;                // CIRCLE_RGN
  const IPoint2* fence = nullptr;  // FENCE_RGN: the caller's points
  int fenceCount = 0;
};

/// Fills hr for a pick of that type at p: a point region (p[0]), a rectangle (p[0] and p[1] its
/// corners), a circle (p[0] its centre, p[1] a point on its edge) or a fence (p[0] .. up to a
/// point equal to p[0] again or 64 points). A null p gives a point region at (0, 0).
void MakeHitRegion(HitRegion& hr, int type, int crossing, int epsilon, const IPoint2* p);

class GraphicsWindow {
 public:
  GraphicsWindow() = default;
  virtual ~GraphicsWindow() = default;

  /// The object-to-world transform of what is projected next.
  virtual void setTransform(const Matrix3& m) { object_ = m; }
  virtual Matrix3 getTransform() const { return object_; }
  /// Projects an object point (through the transform) to screen pixels, z the distance in front
  /// of the eye; the clip flags (0 when in front of the eye and inside the window).
  virtual DWORD transPoint(const Point3* in, IPoint3* out) const;
  /// The same for a world point.
  virtual DWORD wTransPoint(const Point3* in, IPoint3* out) const;
  /// Float screen position of a world point (x, y pixels, z distance); the clip flags.
  DWORD ProjectWorld(const Point3& world, Point3& screen) const;

  virtual int getWinSizeX() const { return width_; }
  virtual int getWinSizeY() const { return height_; }
  virtual void setHitRegion(const HitRegion* rgn);
  virtual const HitRegion& getHitRegion() const { return region_; }

  /// Host side: the view.
  void SetView(const Matrix3& worldToView, float fov, bool perspective);
  const Matrix3& ViewTM() const { return view_; }
  void SetWindowSize(int width, int height);
  /// World units across the window's width in an orthographic view (positive).
  void SetOrthoWidth(float width);

 private:
  Matrix3 object_;
  Matrix3 view_;
  float fov_ = 0.7853982f;
  bool perspective_ = true;
  float orthoWidth_ = 400.0f;
  int width_ = 640;
  int height_ = 480;
  HitRegion region_;
};
