#pragma once
// The local triangle mesh of one cell while it is being cut.
#include <cstdint>
#include <vector>

#include "fracture/EdgeMap.h"
#include "fracture/V3.h"

namespace shc {

class CellMesh {
 public:
  std::vector<V3> vertices;  ///< vertices no triangle uses may stay
  std::vector<std::int32_t> triangles;
  std::vector<std::int32_t> faceMaterial;
  std::vector<std::int32_t> faceSeed;  ///< -1 for the object's surface, else the seed across
  std::vector<std::int32_t> faceSmoothing;
  std::vector<V3> cornerUvw;  ///< three per face
  /// Per face, per edge k (corner k to corner k + 1): the index of the cell face whose cut made
  /// it, or -1 (an edge of the object's surface or a cap); the caps put an opening's edges on
  /// the face that made them.
  std::vector<std::int32_t> edgePlane;

  std::int32_t FaceCount() const { return static_cast<std::int32_t>(faceSeed.size()); }
  void Clear();
  /// Keeps the part with normal . x <= offset; crossings are shared per edge. The new edges
  /// along the plane are marked with plane.
  void ClipByPlane(const V3& normal, float offset, float eps, std::int32_t plane = -1);
  /// The first vertex from index start on within radius of p, else p appended.
  std::int32_t FindOrAddVertex(const V3& p, float radius, std::int32_t start);
  /// Appends a triangle with zero texture coordinates and smoothing group 0, unless two corners
  /// are the same vertex.
  void AddFace(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t material,
               std::int32_t seed);
  /// Appends a triangle with all its attributes.
  void PushFace(std::int32_t a, std::int32_t b, std::int32_t c, const V3* uvw,
                std::int32_t material, std::int32_t seed, std::int32_t smoothing);

 private:
  std::vector<float> side_;
  std::vector<std::int32_t> extraTriangles_;
  std::vector<std::int32_t> extraMaterial_;
  std::vector<std::int32_t> extraSeed_;
  std::vector<std::int32_t> extraSmoothing_;
  std::vector<V3> extraUvw_;
  std::vector<std::int32_t> extraPlane_;
  EdgeMap crossings_;
};

}  // namespace shc
