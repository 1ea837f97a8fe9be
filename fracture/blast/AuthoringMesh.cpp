/*
 * Copies caller-owned arrays into one checked mesh, so that later readers can index corners
 * without a range check of their own.
 */
#include "fracture/blast/AuthoringMesh.h"

#include <cmath>

namespace shc::blast {

std::unique_ptr<AuthoringMesh> AuthoringMesh::Create(const Vec3* positions, const Vec3* normals,
                                                     const Vec2* uvs, std::uint32_t vertexCount,
                                                     const std::uint32_t* indices,
                                                     std::uint32_t indexCount) {
  if (positions == nullptr || indices == nullptr || indexCount == 0 || indexCount % 3 != 0) {
    return nullptr;
  }
  std::unique_ptr<AuthoringMesh> mesh(new AuthoringMesh());
  mesh->vertices_.resize(vertexCount);
  for (std::uint32_t i = 0; i < vertexCount; ++i) {
    const Vec3& p = positions[i];
    // An early return here or below frees the partly filled mesh through its unique_ptr, so the
    // caller gets a whole mesh or null.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return nullptr;
    Vertex& v = mesh->vertices_[i];
    v.p = p;
    if (normals != nullptr) v.n = normals[i];
    if (uvs != nullptr) v.uv = uvs[i];
  }
  mesh->indices_.assign(indices, indices + indexCount);
  for (std::uint32_t index : mesh->indices_) {
    if (index >= vertexCount) return nullptr;
  }
  mesh->materials_.assign(indexCount / 3, 0);
  return mesh;
}

void AuthoringMesh::SetMaterialId(const std::int32_t* ids) {
  // A non-null ids must hold TriangleCount() entries; the loop length comes from materials_, not
  // from the caller.
  for (std::size_t t = 0; t < materials_.size(); ++t) materials_[t] = ids != nullptr ? ids[t] : 0;
}

}  // namespace shc::blast
