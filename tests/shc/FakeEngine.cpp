/*
 * Records what the engine road asks of its scene and moves the actors with plain arithmetic. Ids
 * are indices into vectors that only grow: a release just sets a flag, so ids keep their meaning
 * and a test can look at released objects. Contacts go from nextPairs and nextPoints through
 * Simulate to Contacts, so a test queues them before the step that is to report them. The clock,
 * the failure settings and the last scene pointer are shared by the whole process and carry over
 * from one test to the next unless set back.
 */
#include "tests/shc/FakeEngine.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "shc/SolverMath.h"

namespace shc::test {
namespace {

// Not an owner: it points into the unique_ptr that MakeFakeScene returned, and that scene's
// destructor clears it.
FakeScene* gLast = nullptr;
int gFailures = 0;
int gThrowAt = 0;
SceneEnd gEnd;
int gLiveScenes = 0;

}  // namespace

double& FakeTime() {
  // Making a new scene does not reset the time, so code under test should rely on differences, not
  // on the absolute value.
  static double t = 0.0;
  return t;
}

double FakeClock() {
  return FakeTime();
}

std::unique_ptr<engine::Scene> MakeFakeScene(const engine::SceneDesc& desc, std::string& error) {
  if (gFailures > 0) {
    // Each failed call uses up one from the count: after FailFakeScenes(2) two calls return null
    // and the third succeeds. A failed call leaves gLast as it was.
    --gFailures;
    error = "no scene";
    return nullptr;
  }
  auto scene = std::make_unique<FakeScene>(desc);
  // Copied at creation, so a later ThrowAtFakeSimulate does not change this scene. Each scene
  // counts its own Simulate calls.
  scene->throwAtSimulate = gThrowAt;
  gLast = scene.get();
  return scene;
}

FakeScene* LastFakeScene() {
  return gLast;
}

void FailFakeScenes(int count) {
  gFailures = count;
}

void ThrowAtFakeSimulate(int k) {
  gThrowAt = k;
}

const SceneEnd& LastSceneEnd() {
  return gEnd;
}

int LiveFakeScenes() {
  return gLiveScenes;
}

FakeScene::FakeScene(const engine::SceneDesc& desc) : desc(desc), gravity(desc.gravity) {
  ++gLiveScenes;
}

FakeScene::~FakeScene() {
  --gLiveScenes;
  gEnd = SceneEnd();
  gEnd.actors = static_cast<int>(actors.size());
  // Counts every actor not released, even one that was never added, unlike LiveActors, which asks
  // for both.
  gEnd.liveActors = static_cast<int>(
      std::count_if(actors.begin(), actors.end(), [](const auto& a) { return !a->released; }));
  gEnd.liveHulls = static_cast<int>(std::count(hullReleased.begin(), hullReleased.end(), 0));
  gEnd.liveJoints = static_cast<int>(
      std::count_if(joints.begin(), joints.end(), [](const FakeJoint& j) { return !j.released; }));
  // When a world is replaced, the new scene can exist before the old one dies; without this check
  // the old destructor would wipe the pointer to the new scene.
  if (gLast == this) gLast = nullptr;
}

engine::HullId FakeScene::CookHull(const std::vector<V3>& p, int) {
  // Only the number of points is checked, duplicates included. A refused hull takes no id.
  if (static_cast<int>(p.size()) < hullMinimumPoints) return engine::kNone;
  hulls.push_back(p);
  hullReleased.push_back(0);
  return static_cast<engine::HullId>(hulls.size() - 1);
}

float FakeScene::HullVolume(engine::HullId hull) const {
  if (hull < 0 || hull >= static_cast<int>(hulls.size())) return 0.0f;
  // The bounds start inside out so that the first point sets both. The eight corners of a unit
  // cube give 1, and an L-shaped set of points gives the volume of its whole box.
  V3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
  for (const V3& v : hulls[hull]) {
    lo = V3::Min(lo, v);
    hi = V3::Max(hi, v);
  }
  const V3 e = hi - lo;
  return e.x * e.y * e.z;
}

void FakeScene::ReleaseHull(engine::HullId hull) {
  if (hull >= 0 && hull < static_cast<int>(hulls.size())) hullReleased[hull] = 1;
}

engine::MeshId FakeScene::CookTriangleMesh(const std::vector<V3>&,
                                           const std::vector<int>& triangles) {
  meshes.push_back(triangles);
  meshReleased.push_back(0);
  return static_cast<engine::MeshId>(meshes.size() - 1);
}

void FakeScene::ReleaseMesh(engine::MeshId mesh) {
  if (mesh >= 0 && mesh < static_cast<int>(meshes.size())) meshReleased[mesh] = 1;
}

bool FakeScene::AddGroundPlane(float height) {
  ground = true;
  groundHeight = height;
  return true;
}

bool FakeScene::AddHeightField(const engine::HeightFieldDesc& d) {
  heightFields.push_back(d);
  return true;
}

engine::ActorId FakeScene::CreateActor(const engine::Pose& pose, bool kinematic) {
  // Held by pointer so that references to an actor survive growth of the vector. The actor takes
  // no part in Simulate until AddActor.
  auto actor = std::make_unique<FakeActor>();
  actor->pose = pose;
  actor->kinematic = kinematic;
  actors.push_back(std::move(actor));
  return static_cast<engine::ActorId>(actors.size() - 1);
}

bool FakeScene::AttachShape(engine::ActorId id, const engine::ShapeDesc& shape) {
  if (shape.geometry == engine::Geometry::kHull &&
      (shape.hull < 0 || shape.hull >= static_cast<int>(hulls.size()))) {
    return false;
  }
  actors[id]->shapes.push_back(shape);
  return true;
}

void FakeScene::SetMassProperties(engine::ActorId id, const engine::MassProperties& mass) {
  actors[id]->mass = mass;
  actors[id]->massSet = true;
}

void FakeScene::SetTuning(engine::ActorId id, const engine::ActorTuning& tuning) {
  actors[id]->tuning = tuning;
}

void FakeScene::SetCcd(engine::ActorId id, bool on) {
  actors[id]->ccd = on;
  // Counts every call, even one that changes nothing, so a test can notice needless switching.
  ++actors[id]->ccdSwitches;
}

void FakeScene::AddActor(engine::ActorId id) {
  actors[id]->added = true;
}

void FakeScene::ReleaseActor(engine::ActorId id, bool wakeTouching) {
  actors[id]->released = true;
  actors[id]->releasedWaking = wakeTouching;
}

engine::Pose FakeScene::GlobalPose(engine::ActorId id) const {
  return actors[id]->pose;
}

void FakeScene::SetGlobalPose(engine::ActorId id, const engine::Pose& pose) {
  actors[id]->pose = pose;
}

void FakeScene::SetKinematicTarget(engine::ActorId id, const engine::Pose& pose) {
  // Simulate does not clear this flag, so the actor is put back on its last target at each later
  // step.
  actors[id]->hasTarget = true;
  actors[id]->target = pose;
}

engine::Pose FakeScene::MassFrame(engine::ActorId id) const {
  return actors[id]->kinematic ? engine::Pose() : actors[id]->mass.massFrame;
}

float FakeScene::Mass(engine::ActorId id) const {
  return actors[id]->kinematic ? 0.0f : actors[id]->mass.mass;
}

V3 FakeScene::MassSpaceInertia(engine::ActorId id) const {
  return actors[id]->kinematic ? V3() : actors[id]->mass.inertia;
}

V3 FakeScene::LinearVelocity(engine::ActorId id) const {
  return actors[id]->velocity;
}

V3 FakeScene::AngularVelocity(engine::ActorId id) const {
  return actors[id]->angularVelocity;
}

void FakeScene::SetLinearVelocity(engine::ActorId id, const V3& v) {
  if (actors[id]->kinematic) return;
  actors[id]->velocity = v;
  actors[id]->sleeping = false;
}

void FakeScene::SetAngularVelocity(engine::ActorId id, const V3& w) {
  if (actors[id]->kinematic) return;
  actors[id]->angularVelocity = w;
  actors[id]->sleeping = false;
}

void FakeScene::AddForce(engine::ActorId id, const V3& f, engine::ForceMode mode) {
  FakeActor& a = *actors[id];
  if (a.kinematic) return;
  // A velocity change acts at once and wakes the actor.
  if (mode == engine::ForceMode::kVelocityChange) {
    a.velocity += f;
    a.sleeping = false;
    return;
  }
  // Other modes wait for the next Simulate and do not wake the actor. A sleeping actor therefore
  // loses the force, since the step clears it without using it. The list in forces is kept.
  a.force += f;
  a.forces.push_back(f);
}

void FakeScene::AddTorque(engine::ActorId id, const V3& t) {
  FakeActor& a = *actors[id];
  if (a.kinematic) return;
  a.torque += t;
  a.torques.push_back(t);
}

bool FakeScene::IsSleeping(engine::ActorId id) const {
  return actors[id]->sleeping;
}

void FakeScene::WakeUp(engine::ActorId id) {
  actors[id]->sleeping = false;
}

void FakeScene::PutToSleep(engine::ActorId id) {
  FakeActor& a = *actors[id];
  if (a.kinematic) return;
  // The velocities are dropped as well, so an actor woken later starts from rest.
  a.sleeping = true;
  a.velocity = V3();
  a.angularVelocity = V3();
}

engine::JointId FakeScene::CreateJoint(const engine::JointDesc& d) {
  FakeJoint joint;
  joint.desc = d;
  joints.push_back(joint);
  return static_cast<engine::JointId>(joints.size() - 1);
}

void FakeScene::ReleaseJoint(engine::JointId id) {
  joints[id].released = true;
}

bool FakeScene::JointBroken(engine::JointId id) const {
  return joints[id].broken;
}

bool FakeScene::Simulate(float dt) {
  ++simulateCalls;
  // Thrown before anything moves, so actors and queued contacts are untouched. The call has
  // already been counted, so a further call goes through.
  if (throwAtSimulate > 0 && simulateCalls == throwAtSimulate) throw std::bad_alloc();
  lastDt = dt;
  for (auto& owned : actors) {
    FakeActor& a = *owned;
    if (!a.added || a.released) continue;
    if (a.kinematic) {
      if (a.hasTarget) a.pose = a.target;
      continue;
    }
    if (!a.sleeping) {
      // An actor with no mass set ignores forces but still falls.
      const float invMass = a.mass.mass > 0.0f ? 1.0f / a.mass.mass : 0.0f;
      // Velocity first, then position with the new velocity: from rest with gravity -10 and dt
      // 0.1, velocity becomes -1 and the actor moves -0.1 in the same step.
      a.velocity += (a.force * invMass + gravity) * dt;
      a.pose.position += a.velocity * dt;
    }
    a.force = V3();
    a.torque = V3();
  }
  // Runs after the integration, so this step's pose comes out spoiled. The list is cleared, so the
  // next step spoils nothing unless asked again.
  for (engine::ActorId id : spoilRotation) {
    if (id >= 0 && static_cast<size_t>(id) < actors.size()) {
      for (float& q : actors[id]->pose.rotation) q = std::nanf("");
    }
  }
  spoilRotation.clear();
  FakeTime() += stepSeconds;
  // Contacts of the previous step that nobody fetched land in the next lists here and are cleared
  // with them, so a step reports only its own.
  pairs.swap(nextPairs);
  points.swap(nextPoints);
  nextPairs.clear();
  nextPoints.clear();
  return true;
}

void FakeScene::Contacts(std::vector<engine::ContactPair>& outPairs,
                         std::vector<engine::ContactPoint>& outPoints) {
  // Hands the storage over; what the caller's vectors held is thrown away, and a second call in
  // the same step returns nothing.
  outPairs.swap(pairs);
  outPoints.swap(points);
  pairs.clear();
  points.clear();
}

int FakeScene::LiveActors() const {
  return static_cast<int>(std::count_if(actors.begin(), actors.end(),
                                        [](const auto& a) { return a->added && !a->released; }));
}

}  // namespace shc::test
