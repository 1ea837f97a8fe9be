#pragma once
// Picking the logo on screen: the pick region as a box of pixels, and the test of the logo's
// projected pick triangles against it. A window pick needs every vertex inside the box; a
// crossing pick (and every point pick) needs one triangle that holds the box's centre or has a
// vertex inside the box.
#include <vector>

#include "host/GraphicsWindow.h"
#include "host/Point3.h"

struct TnHitBox {
  float x0 = 0.0f, y0 = 0.0f;  // minimum corner, pixels
  float x1 = 0.0f, y1 = 0.0f;  // maximum corner
  bool Contains(float x, float y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

/// The box of a point region (the point +- its epsilon), a rectangle (corners sorted) or a
/// circle (centre +- radius); false for other region types (fences).
bool HitRegionBox(const HitRegion& region, TnHitBox& box);
/// The test of triangles (three screen points each, x and y in pixels) against box. In crossing
/// mode a triangle of no area on screen cannot hold the centre (a tiny or far logo would
/// otherwise be hit by any click); its vertices still count.
bool HitProjectedTriangles(const std::vector<Point3>& screen, const TnHitBox& box,
                           bool crossingMode);
