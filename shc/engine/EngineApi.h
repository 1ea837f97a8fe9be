#pragma once
// The one narrow interface between the engine road of the rigid core and a rigid-body engine:
// a scene with a ground plane, a height field, cooked convex hulls and triangle meshes, compound
// actors (dynamic or kinematic), kinematic targets, forces, sleep, contacts of the last step,
// breakable six-axis joints and removal with waking. Everything the core decides itself (which
// shape a piece gets, masses, which contacts count, breaking) stays on the core's side; an
// implementation only maps these calls onto its engine. All lengths are metres.
//
// Handles are small integers owned by the scene; a released handle is never reused. One thread
// at a time; nothing here throws except std::bad_alloc.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fracture/V3.h"
#include "shc/engine/Pose.h"

namespace shc::engine {

using ActorId = std::int32_t;
using HullId = std::int32_t;
using MeshId = std::int32_t;
using JointId = std::int32_t;
constexpr std::int32_t kNone = -1;

/// The one material of every shape. Pairs combine each value as the average of both sides.
struct Material {
  float staticFriction = 0.5f;
  float dynamicFriction = 0.4f;
  float restitution = 0.2f;
};

/// What a pair filter knows of one side of a pair of actors: the filter words are those of all
/// its shapes or-ed together.
struct PairSide {
  bool isStatic = false;
  bool kinematic = false;
  std::uint32_t word0 = 0;
  std::uint32_t word1 = 0;
};

/// Whether the engine looks at a pair at all; called when two actors start to overlap.
using PairFilter = bool (*)(const PairSide& a, const PairSide& b);

struct SceneDesc {
  V3 gravity = V3(0.0f, 0.0f, -9.81f);
  int workerThreads = 1;  ///< a hint; an implementation may step on the calling thread only
  Material material;
  PairFilter keepPair = nullptr;  ///< null keeps every pair but two static sides
  /// Which touching shape pairs the contacts of a step hand out, judged on the two shapes'
  /// filter words; null hands out all of them.
  PairFilter reportPair = nullptr;
};

enum class Geometry : std::uint8_t { kBox, kSphere, kHull, kTriangleMesh };

/// One shape of an actor. Hull and mesh vertices are multiplied by scale.
struct ShapeDesc {
  Geometry geometry = Geometry::kBox;
  V3 halfExtents;       ///< box
  float radius = 0.0f;  ///< sphere
  HullId hull = kNone;
  MeshId mesh = kNone;
  float scale = 1.0f;
  Pose localPose;  ///< in the actor frame
  float contactOffset = 0.02f;
  std::int32_t userData = 0;
  std::uint32_t word0 = 0;  ///< filter words, handed back with the contacts
  std::uint32_t word1 = 0;
};

/// Mass of a dynamic actor: the centre of mass and the principal axes as a pose in the actor
/// frame, and the principal moments (kg m^2).
struct MassProperties {
  float mass = 1.0f;
  Pose massFrame;
  V3 inertia = V3(1.0f, 1.0f, 1.0f);
};

struct ActorTuning {
  float linearDamping = 0.0f;   ///< 1/s
  float angularDamping = 0.0f;  ///< 1/s
  float sleepThreshold = 0.0f;  ///< mass-normalised kinetic energy (m^2/s^2); 0 never sleeps
  float stabilizationThreshold = 0.0f;
  int positionIterations = 4;
  int velocityIterations = 1;
  float maxDepenetrationVelocity = 1e30f;  ///< m/s
  float maxLinearVelocity = 1e30f;         ///< m/s
  float maxAngularVelocity = 1e30f;        ///< rad/s
};

enum class ForceMode : std::uint8_t { kForce, kVelocityChange };

/// A static height field: samples[r * columns + c] x heightScale is the height at (c cellX,
/// r cellY) in the frame of pose (columns along x, rows along y, heights along z).
struct HeightFieldDesc {
  int rows = 0;
  int columns = 0;
  std::vector<std::int16_t> samples;
  float heightScale = 1.0f;
  float cellX = 1.0f;
  float cellY = 1.0f;
  Pose pose;
};

/// A six-axis joint between two actors; each frame is a pose in its actor's frame. Limits
/// act about the joint frame's axes (x twist, y and z swing).
struct JointDesc {
  ActorId actor0 = kNone;
  ActorId actor1 = kNone;
  Pose frame0;
  Pose frame1;
  bool linearLocked = false;
  float linearLimit = 0.0f;  ///< m, the largest offset of the frames
  float linearStiffness = 0.0f;
  float linearDamping = 0.0f;
  bool angularFree = false;
  float swingLimit = 0.0f;  ///< rad, both swing axes
  float twistLow = 0.0f;    ///< rad
  float twistHigh = 0.0f;   ///< rad
  float angularStiffness = 0.0f;
  float angularDamping = 0.0f;
  float breakForce = 1e30f;   ///< N
  float breakTorque = 1e30f;  ///< N m, about the joint point
};

struct ContactPoint {
  V3 position;
  V3 normal;
  float separation = 0.0f;
  float impulse = 0.0f;  ///< magnitude of the point's impulse over the step, N s
};

/// Two shapes that touched during the last step. Side k is a piece or collider shape of an
/// actor (actor[k] >= 0) or the static ground (actor[k] = kNone, userData 0).
struct ContactPair {
  ActorId actor[2] = {kNone, kNone};
  std::int32_t userData[2] = {0, 0};
  std::uint32_t word0[2] = {0, 0};
  std::uint32_t word1[2] = {0, 0};
  bool kinematic[2] = {false, false};
  bool newTouch = false;     ///< the shapes did not touch at the end of the step before
  bool hasImpulses = false;  ///< the pair was solved (not two kinematic or static sides)
  int firstPoint = 0;        ///< into the point list handed out with the pairs
  int pointCount = 0;
};

class Scene {
 public:
  virtual ~Scene() = default;

  virtual void SetGravity(const V3& gravity) = 0;
  virtual V3 Gravity() const = 0;

  /// The convex hull of the points with at most maxVertices corners, or kNone.
  virtual HullId CookHull(const std::vector<V3>& points, int maxVertices) = 0;
  /// The hull's volume (its mass at unit density) in the cube of the points' units.
  virtual float HullVolume(HullId hull) const = 0;
  /// Drops the cooked hull; shapes made from it keep their own copy.
  virtual void ReleaseHull(HullId hull) = 0;
  virtual MeshId CookTriangleMesh(const std::vector<V3>& vertices,
                                  const std::vector<int>& triangles) = 0;
  virtual void ReleaseMesh(MeshId mesh) = 0;

  /// A static plane z = height, user data 0.
  virtual bool AddGroundPlane(float height) = 0;
  /// A static height field, user data 0.
  virtual bool AddHeightField(const HeightFieldDesc& desc) = 0;

  /// A new actor at pose, not yet in the scene: attach shapes, set mass and tuning, then add.
  virtual ActorId CreateActor(const Pose& pose, bool kinematic) = 0;
  virtual bool AttachShape(ActorId actor, const ShapeDesc& shape) = 0;
  virtual void SetMassProperties(ActorId actor, const MassProperties& mass) = 0;
  virtual void SetTuning(ActorId actor, const ActorTuning& tuning) = 0;
  virtual void SetCcd(ActorId actor, bool on) = 0;
  virtual void AddActor(ActorId actor) = 0;
  /// Removes and frees the actor and its shapes; joints on it stay until released but hold
  /// nothing. With wakeTouching the bodies around it wake.
  virtual void ReleaseActor(ActorId actor, bool wakeTouching) = 0;

  virtual Pose GlobalPose(ActorId actor) const = 0;
  /// Moves the actor at once (a teleport).
  virtual void SetGlobalPose(ActorId actor, const Pose& pose) = 0;
  /// Where a kinematic actor is to be at the end of the next step.
  virtual void SetKinematicTarget(ActorId actor, const Pose& pose) = 0;
  /// The centre of mass and principal axes in the actor frame (the identity for kinematic
  /// actors).
  virtual Pose MassFrame(ActorId actor) const = 0;
  virtual float Mass(ActorId actor) const = 0;
  virtual V3 MassSpaceInertia(ActorId actor) const = 0;
  /// Velocity of the centre of mass, m/s, and the angular velocity, rad/s.
  virtual V3 LinearVelocity(ActorId actor) const = 0;
  virtual V3 AngularVelocity(ActorId actor) const = 0;
  /// Both setters wake the actor.
  virtual void SetLinearVelocity(ActorId actor, const V3& v) = 0;
  virtual void SetAngularVelocity(ActorId actor, const V3& w) = 0;
  /// At the centre of mass for the next step; a force does not wake a sleeping actor, a
  /// velocity change does.
  virtual void AddForce(ActorId actor, const V3& force, ForceMode mode) = 0;
  virtual void AddTorque(ActorId actor, const V3& torque) = 0;
  virtual bool IsSleeping(ActorId actor) const = 0;
  virtual void WakeUp(ActorId actor) = 0;
  /// Stops the actor and lets it sleep until something wakes it.
  virtual void PutToSleep(ActorId actor) = 0;

  /// A breakable joint, or kNone when it cannot be made.
  virtual JointId CreateJoint(const JointDesc& desc) = 0;
  virtual void ReleaseJoint(JointId joint) = 0;
  /// The joint's force or torque went past its limit in a step; final.
  virtual bool JointBroken(JointId joint) const = 0;

  /// One step of dt seconds on the calling thread; false when the engine failed.
  virtual bool Simulate(float dt) = 0;
  /// The touching shape pairs of the last step, in a fixed order for a given history.
  virtual void Contacts(std::vector<ContactPair>& pairs, std::vector<ContactPoint>& points) = 0;
};

/// Makes a scene, or null with error set.
using SceneFactory = std::unique_ptr<Scene> (*)(const SceneDesc& desc, std::string& error);

}  // namespace shc::engine
