#pragma once
// A picture of what the viewport's render items hold: the points, lines and mesh edges of every
// node at a time, drawn through a view into an image. It stands for the host's viewport so
// that a person can look at a headless scene. No shading and no depth test: meshes first, then
// the lines (rain, lightning) and points (particles, cloud) of the geometry, blended so that
// dense clouds read as density, then the gizmos (visibility group 3) opaque on top.
#include <cstddef>
#include <string>
#include <vector>

#include "host/Box3.h"
#include "host/Matrix3.h"
#include "host/TimeValue.h"

class INode;
class ViewExp;

namespace host {

struct ViewportPicture {
  int width = 0;
  int height = 0;
  std::vector<float> rgba;  // 4 floats a pixel, linear 0..1, rows from the top
  size_t nodes = 0;         // nodes that showed something
  size_t items = 0;         // render items drawn
  size_t points = 0;        // points that fell inside the picture
  size_t lines = 0;         // line segments drawn (at least partly inside)
  size_t triangles = 0;     // mesh triangles drawn
};

/// Draws the viewport at t through view (its transform, field of view and projection) into a
/// new picture of width x height pixels (1 .. 8192 each). False with a sentence in report for
/// a size out of range or a view without a graphics window.
bool DrawViewportPicture(ViewExp& view, TimeValue t, int width, int height, ViewportPicture& out,
                         std::wstring& report);
/// Points view through camera at t: its transform and field of view. False when the node is
/// not a camera.
bool LookThroughCamera(ViewExp& view, INode* camera, TimeValue t);
/// The transform of a camera or light at eye that looks at target along its local -z, its x
/// axis level (a view straight up or down keeps world y as its up). eye must not be target.
Matrix3 LookAtTM(const Point3& eye, const Point3& target);
/// A perspective view from above and to the south-west of box that shows all of it.
void FrameBox(ViewExp& view, const Box3& box);
/// The world box of every node the viewport would show at t (empty for an empty scene).
Box3 SceneBox(TimeValue t);

}  // namespace host
