#pragma once
// Building blocks of the runner's scenes, shared by the demo town and scene files: box, plane,
// cylinder and cone meshes, mesh nodes and node placement with position keys.
#include <utility>
#include <vector>

#include "host/Max.h"

namespace app {

/// A closed box from (x0, y0, 0) to (x1, y1, height), wound counter-clockwise from outside.
Mesh BoxMesh(float x0, float y0, float x1, float y1, float height);
/// A two-triangle rectangle from (x0, y0) to (x1, y1) at z = 0, facing up.
Mesh PlaneMesh(float x0, float y0, float x1, float y1);
/// A closed cone of `sides` sides around the z axis from radius r0 at z = 0 to r1 at height;
/// r0 = r1 makes a cylinder.
Mesh ConeMesh(float r0, float r1, float height, int sides = 16);
/// A closed cylinder of radius r around the z axis from z = 0 to height.
Mesh CylinderMesh(float r, float height, int sides = 16);
/// A node holding a copy of mesh.
INode* MeshNode(Interface* ip, const Mesh& mesh, const wchar_t* name);
/// Sets node's transform to local (rotation and scale) followed by a move to its position; with
/// keys (frame, position) the position is keyed at each frame instead.
void PlaceNode(INode* node, const Matrix3& local, const Point3& position,
               const std::vector<std::pair<int, Point3>>& keys);

}  // namespace app

namespace app {

/// A node holding a new QuorvaneTornado object, or nullptr when the plug-in makes none.
INode* AddTornadoNode(Interface* ip, const wchar_t* name);

}  // namespace app
