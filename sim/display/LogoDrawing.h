#pragma once
// The tornado's flat logo in the object's XY plane (z = 0): an icon figure and the product name
// in stroke letters, as line lists (two points a segment), and the triangles that stand for the
// logo when it is picked. Every drawing function appends to the list it is given.
#include <vector>

#include "host/Point3.h"

/// The logo scale of a logoSize: 3.5 x logo, logo taken as 1 below 0.01, above 100,000 or when
/// not a number.
float LogoScale(float logo);
/// Appends (ox + x0, oy + y0, 0) and (ox + x1, oy + y1, 0).
void AddSegment2D(std::vector<Point3>& list, float ox, float oy, float x0, float y0, float x1,
                  float y1);
/// A circle of n segments around (cx, cy) starting at (cx + r, cy), counter-clockwise; n < 1
/// appends nothing.
void AddCircle2D(std::vector<Point3>& list, float ox, float oy, float cx, float cy, float r, int n);
/// The icon figure at scale s: 116 segments.
void DrawLogoIcon(std::vector<Point3>& list, float ox, float oy, float s);
/// The product name at scale s, right of the icon: 15 letter cells.
void DrawLogoText(std::vector<Point3>& list, float ox, float oy, float s);
/// Replaces list with the logo's pick triangles for logoSize logo (three points a triangle): a
/// disc of 16 over the icon and two over the text's box, 54 points.
void GizmoRings(std::vector<Point3>& list, float logo);
