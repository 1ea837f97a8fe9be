#pragma once
// The authoring layer's input mesh: unshared corners with positions, normals and texture
// coordinates, an index list and one material id per triangle.
#include <cstdint>
#include <memory>
#include <vector>

#include "fracture/blast/AuthoringTypes.h"

namespace shc::blast {

class AuthoringMesh {
 public:
  /// A mesh of vertexCount corners and indexCount / 3 triangles; null when a count is not a
  /// whole number of triangles, an index names no vertex or a position is not finite. normals
  /// and uvs may be null.
  static std::unique_ptr<AuthoringMesh> Create(const Vec3* positions, const Vec3* normals,
                                               const Vec2* uvs, std::uint32_t vertexCount,
                                               const std::uint32_t* indices,
                                               std::uint32_t indexCount);

  /// One id per triangle; null gives every triangle id 0.
  void SetMaterialId(const std::int32_t* ids);

  std::uint32_t TriangleCount() const { return static_cast<std::uint32_t>(indices_.size() / 3); }
  const std::vector<Vertex>& Vertices() const { return vertices_; }
  const std::vector<std::uint32_t>& Indices() const { return indices_; }
  const std::vector<std::int32_t>& MaterialIds() const { return materials_; }

 private:
  AuthoringMesh() = default;

  std::vector<Vertex> vertices_;
  std::vector<std::uint32_t> indices_;
  std::vector<std::int32_t> materials_;
};

}  // namespace shc::blast
