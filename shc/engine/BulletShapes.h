#pragma once
// Bullet's side of the engine interface's geometry: cooking convex hulls, the volume of a hull,
// and turning one ShapeDesc into a Bullet collision shape that owns everything it points at.
#include <btBulletCollisionCommon.h>

#include <memory>
#include <vector>

#include "fracture/V3.h"
#include "shc/engine/EngineApi.h"

namespace shc::engine::bullet {

inline btVector3 ToBt(const V3& v) {
  return btVector3(v.x, v.y, v.z);
}
inline V3 FromBt(const btVector3& v) {
  return V3(v.x(), v.y(), v.z());
}
inline btTransform ToBt(const Pose& pose) {
  const float* q = pose.rotation;
  return btTransform(btQuaternion(q[1], q[2], q[3], q[0]), ToBt(pose.position));
}
inline Pose FromBt(const btTransform& t) {
  Pose pose;
  const btQuaternion q = t.getRotation();
  pose.rotation[0] = q.w();
  pose.rotation[1] = q.x();
  pose.rotation[2] = q.y();
  pose.rotation[3] = q.z();
  pose.position = FromBt(t.getOrigin());
  return pose;
}

/// The corners of the convex hull of the points, at most maxVertices of them; empty when the
/// points span no volume.
std::vector<V3> HullCorners(const std::vector<V3>& points, int maxVertices);

/// The volume enclosed by the convex hull of the points.
float ConvexVolume(const std::vector<V3>& points);

/// A cooked hull. Its Bullet shapes are kept, one per scale and contact offset: a piece goes
/// from actor to actor as clusters split, and its shape with it.
struct HullData {
  std::vector<V3> corners;
  float volume = 0.0f;
  struct Made {
    float scale = 0.0f;
    float contactOffset = 0.0f;
    std::shared_ptr<btCollisionShape> shape;
    float radius = 0.0f;
  };
  std::vector<Made> made;
};

/// A triangle mesh as cooked: the shapes made from it copy it.
struct MeshData {
  std::vector<V3> vertices;
  std::vector<int> triangles;
};

/// A collision shape with what it points at (mesh arrays, child shapes).
struct ShapeHolder {
  virtual ~ShapeHolder() = default;
  btCollisionShape* shape = nullptr;
  float radius = 0.0f;  ///< a size for continuous collision: the shape's smallest half extent
};

/// The Bullet shape of one ShapeDesc in its own frame (the local pose is the caller's), or
/// null when the description is unusable. hull and mesh are the cooked data it names.
std::unique_ptr<ShapeHolder> MakeShape(const ShapeDesc& desc, HullData* hull, const MeshData* mesh);

}  // namespace shc::engine::bullet
