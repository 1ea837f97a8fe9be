#pragma once
// Closed and open test meshes built in code, wound counter-clockwise seen from outside.
#include "fracture/FractureRecords.h"

namespace shc::test {

FractureMesh BoxMesh(const V3& boxMin, const V3& boxMax);
/// Latitude-longitude sphere: rings bands from pole to pole, segments around.
FractureMesh SphereMesh(const V3& centre, float radius, int rings, int segments);
/// Ring of major radius around z, tube of minor radius.
FractureMesh TorusMesh(float major, float minor, int around, int tube);
/// A U-shaped prism: two uprights joined by a base, extruded along z.
FractureMesh UShapeMesh(float depth);
/// The unit box with its top face removed: an open surface.
FractureMesh OpenBoxMesh();

/// Signed volume by the divergence theorem, in double.
double MeshVolume(const std::vector<V3>& positions, const std::vector<std::int32_t>& triangles);
double MeshArea(const std::vector<V3>& positions, const std::vector<std::int32_t>& triangles);
/// Every directed edge occurs once and its reverse once.
bool MeshClosed(const std::vector<std::int32_t>& triangles);
/// A piece's vertices back in mesh coordinates.
std::vector<V3> WorldVertices(const Piece& piece);

}  // namespace shc::test
