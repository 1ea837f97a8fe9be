#pragma once
// A small stand-in for the rigid-body engine behind the engine interface: it records what the
// engine road asks of it and moves actors by their velocities and forces only (no collisions),
// so that tests of the road's own logic have exact numbers. Contacts are handed in by the test.
#include <memory>
#include <string>
#include <vector>

#include "shc/engine/EngineApi.h"

namespace shc::test {

struct FakeActor {
  engine::Pose pose;
  bool kinematic = false;
  bool added = false;
  bool released = false;
  bool releasedWaking = false;
  std::vector<engine::ShapeDesc> shapes;
  engine::MassProperties mass;
  bool massSet = false;
  engine::ActorTuning tuning;
  bool ccd = false;
  int ccdSwitches = 0;
  V3 velocity;
  V3 angularVelocity;
  bool sleeping = false;
  V3 force;  // accumulated for the next step
  V3 torque;
  std::vector<V3> forces;  // every force added, in order
  std::vector<V3> torques;
  bool hasTarget = false;
  engine::Pose target;
};

struct FakeJoint {
  engine::JointDesc desc;
  bool broken = false;
  bool released = false;
};

/// What a fake scene still held when it was destroyed.
struct SceneEnd {
  int actors = 0;
  int liveActors = 0;
  int liveHulls = 0;
  int liveJoints = 0;
};
const SceneEnd& LastSceneEnd();

class FakeScene : public engine::Scene {
 public:
  explicit FakeScene(const engine::SceneDesc& desc);
  ~FakeScene() override;

  void SetGravity(const V3& g) override { gravity = g; }
  V3 Gravity() const override { return gravity; }
  engine::HullId CookHull(const std::vector<V3>& points, int maxVertices) override;
  /// The volume of the points' box: enough to tell a box from a hollow shape.
  float HullVolume(engine::HullId hull) const override;
  void ReleaseHull(engine::HullId hull) override;
  engine::MeshId CookTriangleMesh(const std::vector<V3>& vertices,
                                  const std::vector<int>& triangles) override;
  void ReleaseMesh(engine::MeshId mesh) override;
  bool AddGroundPlane(float height) override;
  bool AddHeightField(const engine::HeightFieldDesc& desc) override;
  engine::ActorId CreateActor(const engine::Pose& pose, bool kinematic) override;
  bool AttachShape(engine::ActorId actor, const engine::ShapeDesc& shape) override;
  void SetMassProperties(engine::ActorId actor, const engine::MassProperties& mass) override;
  void SetTuning(engine::ActorId actor, const engine::ActorTuning& tuning) override;
  void SetCcd(engine::ActorId actor, bool on) override;
  void AddActor(engine::ActorId actor) override;
  void ReleaseActor(engine::ActorId actor, bool wakeTouching) override;
  engine::Pose GlobalPose(engine::ActorId actor) const override;
  void SetGlobalPose(engine::ActorId actor, const engine::Pose& pose) override;
  void SetKinematicTarget(engine::ActorId actor, const engine::Pose& pose) override;
  engine::Pose MassFrame(engine::ActorId actor) const override;
  float Mass(engine::ActorId actor) const override;
  V3 MassSpaceInertia(engine::ActorId actor) const override;
  V3 LinearVelocity(engine::ActorId actor) const override;
  V3 AngularVelocity(engine::ActorId actor) const override;
  void SetLinearVelocity(engine::ActorId actor, const V3& v) override;
  void SetAngularVelocity(engine::ActorId actor, const V3& w) override;
  void AddForce(engine::ActorId actor, const V3& force, engine::ForceMode mode) override;
  void AddTorque(engine::ActorId actor, const V3& torque) override;
  bool IsSleeping(engine::ActorId actor) const override;
  void WakeUp(engine::ActorId actor) override;
  void PutToSleep(engine::ActorId actor) override;
  engine::JointId CreateJoint(const engine::JointDesc& desc) override;
  void ReleaseJoint(engine::JointId joint) override;
  bool JointBroken(engine::JointId joint) const override;
  /// Integrates the awake dynamic actors (gravity, forces; no rotation from torque), moves the
  /// kinematic ones to their targets, advances the fake clock by stepSeconds and hands out the
  /// queued contacts as this step's.
  bool Simulate(float dt) override;
  void Contacts(std::vector<engine::ContactPair>& pairs,
                std::vector<engine::ContactPoint>& points) override;

  /// Live (added, not released) actors.
  int LiveActors() const;
  const FakeActor& Actor(engine::ActorId id) const { return *actors[id]; }

  engine::SceneDesc desc;
  V3 gravity;
  std::vector<std::unique_ptr<FakeActor>> actors;
  std::vector<FakeJoint> joints;
  std::vector<std::vector<V3>> hulls;
  std::vector<char> hullReleased;
  std::vector<std::vector<int>> meshes;
  std::vector<char> meshReleased;
  bool ground = false;
  float groundHeight = 0.0f;
  std::vector<engine::HeightFieldDesc> heightFields;
  int simulateCalls = 0;
  float lastDt = 0.0f;
  /// Hulls of fewer points than this fail to cook.
  int hullMinimumPoints = 4;
  /// Contacts that the next Simulate reports.
  std::vector<engine::ContactPair> nextPairs;
  std::vector<engine::ContactPoint> nextPoints;
  std::vector<engine::ContactPair> pairs;
  std::vector<engine::ContactPoint> points;
  /// Seconds each Simulate takes on the fake clock.
  double stepSeconds = 0.0;
  /// Actors whose rotation the next Simulate turns into NaN, as a solver blowing up would.
  std::vector<engine::ActorId> spoilRotation;
  /// The Simulate call of this number (from 1) throws std::bad_alloc, as an engine out of
  /// memory would; 0 never.
  int throwAtSimulate = 0;
};

/// Fake scenes made and not yet destroyed.
int LiveFakeScenes();

/// The fake clock that the fake scenes advance; a PxWorld reads it through FakeClock.
double& FakeTime();
double FakeClock();

/// A SceneFactory making FakeScenes; the last one made is LastFakeScene (owned by its world).
std::unique_ptr<engine::Scene> MakeFakeScene(const engine::SceneDesc& desc, std::string& error);
FakeScene* LastFakeScene();
/// The next MakeFakeScene calls fail (count of them).
void FailFakeScenes(int count);
/// The scenes made from now on throw std::bad_alloc at their k-th Simulate (0: never).
void ThrowAtFakeSimulate(int k);

}  // namespace shc::test
