#pragma once
// What the Bullet scene keeps of each actor, joint and static body.
#include <btBulletDynamicsCommon.h>

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <cstdint>
#include <memory>
#include <vector>

#include "shc/engine/BulletShapes.h"
#include "shc/engine/EngineApi.h"

namespace shc::engine::bullet {

/// The contact offset of the ground and the height field: PhysX's default.
constexpr float kStaticContactOffset = 0.02f;

struct BtActor {
  Pose pose;  ///< until the actor is added
  bool kinematic = false;
  bool added = false;
  std::vector<std::unique_ptr<ShapeHolder>> shapes;
  std::vector<Pose> localPoses;
  std::vector<std::int32_t> userData;
  std::vector<std::uint32_t> word0;
  std::vector<std::uint32_t> word1;
  std::vector<float> contactOffset;
  std::uint32_t allWord0 = 0;
  std::uint32_t allWord1 = 0;
  MassProperties mass;
  Pose massFrame;  ///< the Bullet body's frame in the actor frame
  ActorTuning tuning;
  bool ccd = false;
  float radius = 1e30f;
  bool targeted = false;
  std::unique_ptr<btCompoundShape> compound;
  std::unique_ptr<btEmptyShape> empty;
  std::unique_ptr<btDefaultMotionState> motion;
  std::unique_ptr<btRigidBody> body;
  std::vector<JointId> joints;
  int liveIndex = -1;
};

struct BtJoint {
  std::unique_ptr<btGeneric6DofSpring2Constraint> constraint;
  std::unique_ptr<btJointFeedback> feedback;
  ActorId actor0 = kNone;
  ActorId actor1 = kNone;
  float breakForce = 1e30f;
  float breakTorque = 1e30f;
  bool broken = false;
  int liveIndex = -1;
};

struct StaticBody {
  std::unique_ptr<btCollisionShape> shape;
  std::vector<std::int16_t> heights;
  std::unique_ptr<btRigidBody> body;
};

}  // namespace shc::engine::bullet
