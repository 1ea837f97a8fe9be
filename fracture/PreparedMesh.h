#pragma once
// The caller's mesh welded for cutting, with its box, diagonal and closed flag.
#include <cstdint>
#include <string>
#include <vector>

#include "fracture/FractureRecords.h"
#include "fracture/V3.h"

namespace shc {

struct PreparedMesh {
  std::vector<V3> positions;  ///< welded vertices
  std::vector<std::int32_t> triangles;
  std::vector<std::int32_t> faceMaterial;
  std::vector<std::int32_t> faceSmoothing;
  std::vector<V3> cornerUvw;  ///< three per kept face, zeros when the input had none
  V3 boxMin = V3(1e30f, 1e30f, 1e30f);
  V3 boxMax = V3(-1e30f, -1e30f, -1e30f);
  float diagonal = 1e-6f;  ///< length of the box's extent, at least 1e-6
  bool closed = false;     ///< every directed edge has its reverse

  std::int32_t FaceCount() const { return static_cast<std::int32_t>(triangles.size() / 3); }
  /// Multiplies one coordinate of every position and of the box by factor; recomputes the
  /// diagonal.
  void Squeeze(int axis, float factor);
};

/// Box of a point list, from (1e30...) and (-1e30...); an empty list keeps those.
void MeshBox(const std::vector<V3>& points, V3& outMin, V3& outMax);

/// Checks that every position is finite and every corner index names a position; false with one
/// sentence in error otherwise. A trailing incomplete face is ignored, as everywhere.
bool ValidateMesh(const FractureMesh& mesh, std::string& error);

/// Welds mesh into out, drops collapsed faces, boxes it and tests whether it is closed. A mesh
/// that fails ValidateMesh gives an empty prepared mesh and false.
bool PrepareMesh(const FractureMesh& mesh, PreparedMesh& out);

/// The stretch axis of mode 4: stretchAxis when 0, 1 or 2, else the box's longest extent (y only
/// when strictly longer than x, z only when strictly longer than both).
int StretchAxis(const PreparedMesh& mesh, const FractureSettings& settings);

}  // namespace shc
