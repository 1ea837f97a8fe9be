#pragma once
// What the tornado hands a renderer that supports render-time instancing: sources (a mesh the
// object owns and its instance targets) and the unit meshes of the particles' instances.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/MaxArray.h"
#include "host/Matrix3.h"
#include "host/Mesh.h"
#include "host/RenderTimeInstancing.h"
#include "render/ParticleSampling.h"

/// One placement: an id that stays with the instance and exactly one object-space transform.
class SimpleRenderTimeInstanceTarget : public MaxSDK::RenderTimeInstancing::RenderInstanceTarget {
 public:
  SimpleRenderTimeInstanceTarget() = default;
  SimpleRenderTimeInstanceTarget(uint64_t instanceId, const Matrix3& tm) : id(instanceId) {
    transforms.append(tm);
  }

  /// The first transform, or the identity without one.
  Matrix3 GetTransform() const override {
    return transforms.isEmpty() ? Matrix3() : transforms[0];
  }
  unsigned long long GetID() const override { return id; }

  uint64_t id = 0;
  MaxSDK::Array<Matrix3> transforms;
};

/// A mesh (not owned: it belongs to the object and holds until its next update) and its
/// targets.
class SimpleRenderTimeInstanceSource : public MaxSDK::RenderTimeInstancing::RenderInstanceSource {
 public:
  explicit SimpleRenderTimeInstanceSource(const Mesh* sourceMesh = nullptr) : mesh(sourceMesh) {}

  unsigned int GetFlags() const override { return flags; }
  const Mesh* GetRenderMesh() const override { return mesh; }
  size_t GetNumInstanceTargets() const override { return targets.size(); }
  const MaxSDK::RenderTimeInstancing::RenderInstanceTarget* GetRenderInstanceTarget(
      size_t i) const override {
    return i < targets.size() ? &targets[i] : nullptr;
  }

  uint32_t flags = 1;
  const Mesh* mesh = nullptr;
  std::vector<SimpleRenderTimeInstanceTarget> targets;
};

/// The unit shard, 6 vertices and 8 faces, every coordinate times x (material id 1).
void MakeShardMesh(Mesh& mesh, float x);
/// The regular icosahedron of circumradius x, faces outward (material id 0, smoothing 1).
void MakeIcosaMesh(Mesh& mesh, float x);

/// Appends a target to shards for every selected debris particle and to dust for every
/// selected dust and condensation particle, in fetch order, at any thread count the same.
/// Throws std::bad_alloc when the targets do not fit in memory (the sources are then emptied).
void FillInstanceTargets(const TnFetchedParticles& particles, const TnParticleLook& look,
                         SimpleRenderTimeInstanceSource& shards,
                         SimpleRenderTimeInstanceSource& dust);
