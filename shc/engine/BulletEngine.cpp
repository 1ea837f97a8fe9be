/*
 * Runs a rigid-body scene on Bullet behind the Scene interface. An actor starts as a plain record
 * that takes shapes and mass; AddActor turns it into a Bullet body, after which shapes and mass
 * are closed and velocities, forces and joints open up. Ids are indexes into vectors whose slots
 * are emptied on release and not reused. Bullet's body sits in the mass frame while the interface
 * speaks of the actor's frame, so poses are converted on the way in and out. Simulate steps,
 * limits speeds, breaks joints and gathers contacts, which Contacts then hands out once.
 */
#include "shc/engine/BulletEngine.h"

#include <btBulletDynamicsCommon.h>

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <utility>

#include "shc/engine/BulletContacts.h"
#include "shc/engine/BulletJoints.h"
#include "shc/engine/BulletRecords.h"
#include "shc/engine/BulletShapes.h"

namespace shc::engine {
namespace {

using bullet::BtActor;
using bullet::BtJoint;
using bullet::FromBt;
using bullet::StaticBody;
using bullet::ToBt;

// Both sides' values averaged, as PhysX combines materials; Bullet's own rule is
// the product. Bullet calls this only for objects that carry the custom-material flag, which
// only this scene's objects do.
bool AverageMaterial(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                     const btCollisionObjectWrapper* w1, int, int) {
  const btCollisionObject* a = w0->getCollisionObject();
  const btCollisionObject* b = w1->getCollisionObject();
  // Two surfaces of friction 0.5 thus keep 0.5, where the product would give 0.25.
  cp.m_combinedFriction = 0.5f * (a->getFriction() + b->getFriction());
  cp.m_combinedRestitution = 0.5f * (a->getRestitution() + b->getRestitution());
  return true;
}

bool Finite(const V3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The per-second damping of the interface as Bullet's per-second retention: equal decay over
// any step length.
float BulletDamping(float perSecond) {
  // Bullet scales a velocity by (1 - d)^dt, which with this d equals exp(-perSecond * dt). A
  // damping of 0.1 gives d = 0.095; a negative one counts as none.
  return std::clamp(1.0f - std::exp(-std::fmax(perSecond, 0.0f)), 0.0f, 1.0f);
}

// Within rounding of the identity: a hundredth of a millimetre, some 1e-5 rad.
bool NearIdentity(const Pose& p) {
  // The w part needs no test: in a unit quaternion with x, y and z near zero it is close to 1 or
  // -1, and both mean no rotation.
  return std::fabs(p.position.x) < 1e-5f && std::fabs(p.position.y) < 1e-5f &&
         std::fabs(p.position.z) < 1e-5f && std::fabs(p.rotation[1]) < 1e-5f &&
         std::fabs(p.rotation[2]) < 1e-5f && std::fabs(p.rotation[3]) < 1e-5f;
}

// Wakes the movable objects whose boxes meet the tested box. Bullet does not wake the neighbours
// of a removed body, so sleeping ones would stay hanging where their support was.
struct WakeAround : btBroadphaseAabbCallback {
  const btCollisionObject* self = nullptr;
  bool process(const btBroadphaseProxy* proxy) override {
    auto* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
    if (object != self && !object->isStaticOrKinematicObject()) object->activate(true);
    return true;
  }
};

// Bullet's process-wide settings, set once for the process: only these scenes use Bullet in the
// plug-in. The material callback acts only on objects that ask for it.
void SetBulletGlobals() {
  static std::once_flag once;
  std::call_once(once, [] {
    gContactAddedCallback = AverageMaterial;
    // A body rests after 0.4 s below its sleep speeds, as long as PhysX's wake
    // counter; Bullet's own 2 s keeps settled piles awake five times longer.
    gDeactivationTime = 0.4f;
  });
}

class BulletScene final : public Scene {
 public:
  explicit BulletScene(const SceneDesc& desc)
      : desc_(desc), dispatcher_(&config_), world_(&dispatcher_, &broadphase_, &solver_, &config_) {
    SetBulletGlobals();
    // A new touch gets several contact points at once instead of one a step: a box landing
    // flat stays flat instead of tipping over its first corner.
    config_.setConvexConvexMultipointIterations();
    config_.setPlaneConvexMultipointIterations();
    filter_.keep = desc.keepPair;
    touches_.report = desc.reportPair;
    broadphase_.getOverlappingPairCache()->setOverlapFilterCallback(&filter_);
    world_.setGravity(ToBt(desc.gravity));
    // Bullet then refreshes only the boxes of active objects in a step, so SetGlobalPose has to
    // refresh the box of a body it moves.
    world_.setForceUpdateAllAabbs(false);
    btContactSolverInfo& info = world_.getSolverInfo();
    // Bounces below 2 m/s are dropped, as PhysX's default bounce threshold.
    info.m_restitutionVelocityThreshold = 2.0f;
  }

  // The world holds bare pointers, and the vectors that own the bodies and constraints are
  // destroyed before it. Everything is therefore taken out here, or the world's destructor would
  // reach freed objects. Joints go first because a constraint refers to its two bodies.
  ~BulletScene() override {
    for (auto& joint : joints_) {
      if (joint && joint->constraint) world_.removeConstraint(joint->constraint.get());
    }
    joints_.clear();
    for (auto& actor : actors_) {
      if (actor && actor->body) world_.removeRigidBody(actor->body.get());
    }
    actors_.clear();
    for (auto& s : statics_) world_.removeRigidBody(s.body.get());
    statics_.clear();
  }

  void SetGravity(const V3& gravity) override { world_.setGravity(ToBt(gravity)); }
  V3 Gravity() const override { return FromBt(world_.getGravity()); }

  HullId CookHull(const std::vector<V3>& points, int maxVertices) override {
    std::vector<V3> corners = bullet::HullCorners(points, maxVertices);
    if (corners.empty()) return kNone;
    auto data = std::make_unique<bullet::HullData>();
    // The volume is that of the reduced corners, not of the input points, and has to be taken
    // before they are moved away.
    data->volume = bullet::ConvexVolume(corners);
    data->corners = std::move(corners);
    hulls_.push_back(std::move(data));
    return static_cast<HullId>(hulls_.size() - 1);
  }
  float HullVolume(HullId hull) const override {
    const bullet::HullData* data = Hull(hull);
    return data != nullptr ? data->volume : 0.0f;
  }
  void ReleaseHull(HullId hull) override {
    // Only the slot is emptied; erasing it would shift the ids of all later hulls.
    if (Hull(hull) != nullptr) hulls_[hull].reset();
  }
  MeshId CookTriangleMesh(const std::vector<V3>& vertices,
                          const std::vector<int>& triangles) override {
    if (vertices.empty() || triangles.size() < 3) return kNone;
    auto mesh = std::make_unique<bullet::MeshData>();
    mesh->vertices = vertices;
    mesh->triangles = triangles;
    meshes_.push_back(std::move(mesh));
    return static_cast<MeshId>(meshes_.size() - 1);
  }
  void ReleaseMesh(MeshId mesh) override {
    if (Mesh(mesh) != nullptr) meshes_[mesh].reset();
  }

  bool AddGroundPlane(float height) override {
    if (!std::isfinite(height)) return false;
    StaticBody s;
    s.shape = std::make_unique<btStaticPlaneShape>(btVector3(0, 0, 1), height);
    return AddStatic(std::move(s), btTransform::getIdentity());
  }

  bool AddHeightField(const HeightFieldDesc& d) override {
    // Counting in size_t avoids int overflow: 50000 x 50000 samples exceed an int.
    const size_t count = static_cast<size_t>(std::max(d.rows, 0)) * std::max(d.columns, 0);
    // The negated comparisons refuse NaN scales and cell sizes as well.
    if (d.rows < 2 || d.columns < 2 || d.samples.size() != count || !(d.heightScale > 0.0f) ||
        !(d.cellX > 0.0f) || !(d.cellY > 0.0f) || !IsFinite(d.pose)) {
      return false;
    }
    StaticBody s;
    // Bullet's height field keeps a pointer to the samples instead of a copy, so the body record
    // owns them. Moving the record moves the vector without moving its buffer.
    s.heights = d.samples;
    const auto [lo, hi] = std::minmax_element(s.heights.begin(), s.heights.end());
    const float minHeight = *lo * d.heightScale, maxHeight = *hi * d.heightScale;
    // Bullet's width runs along x, so the columns come first; axis 2 makes z the up direction.
    auto shape = std::make_unique<btHeightfieldTerrainShape>(d.columns, d.rows, s.heights.data(),
                                                             d.heightScale, minHeight, maxHeight, 2,
                                                             PHY_SHORT, false);
    shape->setLocalScaling(btVector3(d.cellX, d.cellY, 1.0f));
    s.shape = std::move(shape);
    // Bullet centres a height field on its box; the grid's first sample sits at the pose.
    Pose centre;
    // With 5 columns of 2 m and heights from 0 to 6 m, the box centre lies 4 m along x and 3 m up
    // from the first sample.
    centre.position = V3(0.5f * (d.columns - 1) * d.cellX, 0.5f * (d.rows - 1) * d.cellY,
                         0.5f * (minHeight + maxHeight));
    return AddStatic(std::move(s), ToBt(Compose(d.pose, centre)));
  }

  ActorId CreateActor(const Pose& pose, bool kinematic) override {
    auto actor = std::make_unique<BtActor>();
    actor->pose = pose;
    actor->kinematic = kinematic;
    actors_.push_back(std::move(actor));
    return static_cast<ActorId>(actors_.size() - 1);
  }

  // The per-shape vectors are filled together, after the last check that can fail, because the
  // contact code reads them all by the same child index. The actor also keeps the union of the
  // filter words and the smallest shape radius, which ApplyCcd uses.
  bool AttachShape(ActorId id, const ShapeDesc& shape) override {
    BtActor* actor = Pending(id);
    if (actor == nullptr || !IsFinite(shape.localPose)) return false;
    std::unique_ptr<bullet::ShapeHolder> holder =
        bullet::MakeShape(shape, Hull(shape.hull), Mesh(shape.mesh));
    if (!holder) return false;
    actor->radius = std::fmin(actor->radius, holder->radius);
    actor->shapes.push_back(std::move(holder));
    actor->localPoses.push_back(shape.localPose);
    actor->userData.push_back(shape.userData);
    actor->word0.push_back(shape.word0);
    actor->word1.push_back(shape.word1);
    actor->contactOffset.push_back(std::clamp(shape.contactOffset, 0.0f, 1.0f));
    actor->allWord0 |= shape.word0;
    actor->allWord1 |= shape.word1;
    return true;
  }

  void SetMassProperties(ActorId id, const MassProperties& mass) override {
    BtActor* actor = Pending(id);
    if (actor == nullptr || actor->kinematic) return;
    actor->mass = mass;
    // The floor matters because Bullet takes a mass of zero to mean an immovable body.
    actor->mass.mass = std::isfinite(mass.mass) ? std::fmax(mass.mass, 1e-6f) : 1.0f;
    V3& I = actor->mass.inertia;
    // Bullet reads a zero inertia as infinite, which would lock the rotation about that axis.
    I = Finite(I) ? V3::Max(I, V3(1e-9f, 1e-9f, 1e-9f)) : V3(1.0f, 1.0f, 1.0f);
    if (!IsFinite(mass.massFrame)) actor->mass.massFrame = Pose();
    QuatNormalize(actor->mass.massFrame.rotation);
  }

  // Works before and after AddActor: a pending actor only stores the values, and AddActor applies
  // them once there is a body. SetCcd follows the same pattern.
  void SetTuning(ActorId id, const ActorTuning& tuning) override {
    BtActor* actor = Live(id);
    if (actor == nullptr) actor = Pending(id);
    if (actor == nullptr) return;
    actor->tuning = tuning;
    if (actor->body) ApplyTuning(*actor);
  }

  void SetCcd(ActorId id, bool on) override {
    BtActor* actor = Live(id);
    if (actor == nullptr) actor = Pending(id);
    if (actor == nullptr) return;
    actor->ccd = on;
    if (actor->body) ApplyCcd(*actor);
  }

  // Builds the Bullet body from the pending record. Bullet wants the origin at the centre of mass
  // and a diagonal inertia, so the body is placed in the mass frame and the shapes are shifted
  // back by its inverse: with the mass frame at x = 1 and no rotation, a shape at x = 3 becomes a
  // child at x = 2. Kinematic actors keep the actor's own frame. A second call does nothing.
  void AddActor(ActorId id) override {
    BtActor* actor = Pending(id);
    if (actor == nullptr) return;
    actor->massFrame = actor->kinematic ? Pose() : actor->mass.massFrame;
    const Pose toBody = Inverse(actor->massFrame);
    btCollisionShape* shape = nullptr;
    if (actor->shapes.empty()) {
      actor->empty = std::make_unique<btEmptyShape>();
      shape = actor->empty.get();
    } else if (actor->shapes.size() == 1 && NearIdentity(Compose(toBody, actor->localPoses[0]))) {
      // A lone shape already in place is used directly, which saves the compound around it.
      shape = actor->shapes[0]->shape;
    } else {
      // A bounding tree over the children is built only above eight shapes.
      actor->compound = std::make_unique<btCompoundShape>(actor->shapes.size() > 8,
                                                          static_cast<int>(actor->shapes.size()));
      for (size_t i = 0; i < actor->shapes.size(); ++i) {
        actor->compound->addChildShape(ToBt(Compose(toBody, actor->localPoses[i])),
                                       actor->shapes[i]->shape);
      }
      shape = actor->compound.get();
    }
    const btTransform start = ToBt(Compose(actor->pose, actor->massFrame));
    // Bullet reads the pose of a kinematic body from its motion state in each step. Dynamic bodies
    // need none, as their pose is read from the body itself.
    if (actor->kinematic) actor->motion = std::make_unique<btDefaultMotionState>(start);
    const float mass = actor->kinematic ? 0.0f : actor->mass.mass;
    const btVector3 inertia = actor->kinematic ? btVector3(0, 0, 0) : ToBt(actor->mass.inertia);
    btRigidBody::btRigidBodyConstructionInfo info(mass, actor->motion.get(), shape, inertia);
    info.m_startWorldTransform = start;
    info.m_friction = desc_.material.staticFriction;
    info.m_restitution = desc_.material.restitution;
    actor->body = std::make_unique<btRigidBody>(info);
    btRigidBody& body = *actor->body;
    body.setWorldTransform(start);
    body.setInterpolationWorldTransform(start);
    // The user pointer tells the contact code that this object is an actor and not a static body;
    // the index carries the actor's id.
    body.setUserPointer(actor);
    body.setUserIndex(id);
    int flags = body.getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
    if (actor->kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    body.setCollisionFlags(flags);
    ApplyTuning(*actor);
    ApplyCcd(*actor);
    // Group 1 with a full mask lets every pair through to the scene's own filter. Bullet's default
    // groups would drop kinematic against static before that.
    world_.addRigidBody(&body, 1, -1);
    // An anchored actor never moves until something drives it: it rests from the start, which
    // keeps its pairs with other resting things out of the narrow phase.
    if (actor->kinematic) body.setActivationState(ISLAND_SLEEPING);
    actor->added = true;
    if (!actor->kinematic) {
      // The position in the list is stored so that ReleaseActor can take the actor out without a
      // search.
      actor->liveIndex = static_cast<int>(dynamicLive_.size());
      dynamicLive_.push_back(actor);
    }
  }

  // The order matters: constraints go before the body they refer to, and the neighbours are woken
  // while the body still has a shape and a place to measure.
  void ReleaseActor(ActorId id, bool wakeTouching) override {
    if (id < 0 || id >= static_cast<ActorId>(actors_.size()) || !actors_[id]) return;
    BtActor* actor = actors_[id].get();
    // The list may still name joints that were released earlier; Detach passes over them.
    for (JointId j : actor->joints) Detach(j);
    if (actor->body) {
      if (wakeTouching) {
        btVector3 lo, hi;
        actor->body->getCollisionShape()->getAabb(actor->body->getWorldTransform(), lo, hi);
        // The margin of 2 cm finds neighbours that rest against the actor without their boxes
        // quite overlapping.
        const btVector3 pad(0.02f, 0.02f, 0.02f);
        WakeAround wake;
        wake.self = actor->body.get();
        broadphase_.aabbTest(lo - pad, hi + pad, wake);
      }
      world_.removeRigidBody(actor->body.get());
    }
    // The last entry fills the gap: removing A from A, B, C leaves C, B. It also holds when the
    // actor is itself the last.
    if (actor->liveIndex >= 0) {
      BtActor* last = dynamicLive_.back();
      dynamicLive_[actor->liveIndex] = last;
      last->liveIndex = actor->liveIndex;
      dynamicLive_.pop_back();
    }
    actors_[id].reset();
  }

  Pose GlobalPose(ActorId id) const override {
    const BtActor* actor = Any(id);
    if (actor == nullptr) return Pose();
    if (!actor->body) return actor->pose;
    // The body stands at pose * massFrame, so the inverse of the mass frame gives back the actor's
    // pose.
    return Compose(FromBt(actor->body->getWorldTransform()), Inverse(actor->massFrame));
  }

  void SetGlobalPose(ActorId id, const Pose& pose) override {
    BtActor* actor = Live(id);
    if (actor == nullptr) {
      if (BtActor* pending = Pending(id)) pending->pose = pose;
      return;
    }
    const btTransform t = ToBt(Compose(pose, actor->massFrame));
    btRigidBody& body = *actor->body;
    body.setWorldTransform(t);
    // Bullet derives a kinematic body's velocity from the change between this transform and the
    // motion state. Setting both makes the move a jump without speed, not a fast sweep that would
    // throw things aside.
    body.setInterpolationWorldTransform(t);
    if (actor->motion) actor->motion->setWorldTransform(t);
    if (actor->kinematic) {
      body.setLinearVelocity(btVector3(0, 0, 0));
      body.setAngularVelocity(btVector3(0, 0, 0));
    } else {
      body.activate(true);
    }
    // A sleeping body's box is not refreshed by the step, so the broad phase would go on using the
    // old place.
    world_.updateSingleAabb(&body);
  }

  void SetKinematicTarget(ActorId id, const Pose& pose) override {
    BtActor* actor = Live(id);
    if (actor == nullptr || !actor->kinematic || !IsFinite(pose)) return;
    // Bullet picks the pose up in the next step and works out the velocity from it. No mass frame
    // is applied because that of a kinematic actor is the identity.
    actor->motion->setWorldTransform(ToBt(pose));
    if (!actor->targeted) {
      // AddActor put the body to sleep, and Bullet does not read the motion state of a sleeping
      // kinematic body. From the first target on it stays awake, so this is needed once.
      actor->body->forceActivationState(DISABLE_DEACTIVATION);
      actor->targeted = true;
    }
  }

  Pose MassFrame(ActorId id) const override {
    const BtActor* actor = Any(id);
    return actor != nullptr && !actor->kinematic ? actor->mass.massFrame : Pose();
  }
  float Mass(ActorId id) const override {
    const BtActor* actor = Any(id);
    return actor != nullptr && !actor->kinematic ? actor->mass.mass : 0.0f;
  }
  V3 MassSpaceInertia(ActorId id) const override {
    const BtActor* actor = Any(id);
    return actor != nullptr && !actor->kinematic ? actor->mass.inertia : V3();
  }
  V3 LinearVelocity(ActorId id) const override {
    const BtActor* actor = Any(id);
    return actor != nullptr && actor->body ? FromBt(actor->body->getLinearVelocity()) : V3();
  }
  V3 AngularVelocity(ActorId id) const override {
    const BtActor* actor = Any(id);
    return actor != nullptr && actor->body ? FromBt(actor->body->getAngularVelocity()) : V3();
  }
  void SetLinearVelocity(ActorId id, const V3& v) override {
    BtActor* actor = Live(id);
    if (actor == nullptr || actor->kinematic || !Finite(v)) return;
    actor->body->setLinearVelocity(ToBt(v));
    // A sleeping body is not integrated, so without waking it the new velocity would have no
    // effect.
    actor->body->activate(true);
  }
  void SetAngularVelocity(ActorId id, const V3& w) override {
    BtActor* actor = Live(id);
    if (actor == nullptr || actor->kinematic || !Finite(w)) return;
    actor->body->setAngularVelocity(ToBt(w));
    actor->body->activate(true);
  }
  // A force is collected and acts over the next step, after which Bullet clears it. The other
  // modes change the velocity at once, whatever the mass, and also wake the body.
  void AddForce(ActorId id, const V3& force, ForceMode mode) override {
    BtActor* actor = Live(id);
    if (actor == nullptr || actor->kinematic || !Finite(force)) return;
    if (mode == ForceMode::kForce) {
      actor->body->applyCentralForce(ToBt(force));
    } else {
      actor->body->setLinearVelocity(actor->body->getLinearVelocity() + ToBt(force));
      actor->body->activate(true);
    }
  }
  void AddTorque(ActorId id, const V3& torque) override {
    BtActor* actor = Live(id);
    if (actor == nullptr || actor->kinematic || !Finite(torque)) return;
    actor->body->applyTorque(ToBt(torque));
  }
  // A kinematic actor reads as asleep from AddActor until its first target.
  bool IsSleeping(ActorId id) const override {
    const BtActor* actor = Any(id);
    return actor != nullptr && actor->body && actor->body->getActivationState() == ISLAND_SLEEPING;
  }
  void WakeUp(ActorId id) override {
    BtActor* actor = Live(id);
    if (actor != nullptr && !actor->kinematic) actor->body->activate(true);
  }
  void PutToSleep(ActorId id) override {
    BtActor* actor = Live(id);
    if (actor == nullptr || actor->kinematic) return;
    btRigidBody& body = *actor->body;
    // Speeds and forces are cleared first, so that the body does not resume its old motion when
    // something wakes it.
    body.setLinearVelocity(btVector3(0, 0, 0));
    body.setAngularVelocity(btVector3(0, 0, 0));
    body.clearForces();
    body.setActivationState(ISLAND_SLEEPING);
  }

  // Both actors must be added and different, so a fixed end is made with a kinematic actor. Each
  // actor notes the joint's id, which lets the release of either one detach it.
  JointId CreateJoint(const JointDesc& d) override {
    BtActor* a = Live(d.actor0);
    BtActor* b = Live(d.actor1);
    if (a == nullptr || b == nullptr || a == b || !IsFinite(d.frame0) || !IsFinite(d.frame1)) {
      return kNone;
    }
    std::unique_ptr<BtJoint> joint = bullet::MakeJoint(d, *a, *b, lastDt_);
    // Jointed actors do not collide with each other, as in PhysX.
    world_.addConstraint(joint->constraint.get(), true);
    const JointId id = static_cast<JointId>(joints_.size());
    a->joints.push_back(id);
    b->joints.push_back(id);
    joint->liveIndex = static_cast<int>(liveJoints_.size());
    liveJoints_.push_back(joint.get());
    joints_.push_back(std::move(joint));
    return id;
  }

  void ReleaseJoint(JointId id) override {
    if (id < 0 || id >= static_cast<JointId>(joints_.size()) || !joints_[id]) return;
    Detach(id);
    joints_[id].reset();
  }

  // The record outlives its constraint: after one of the actors is released the answer still
  // stands, and only ReleaseJoint turns it to false.
  bool JointBroken(JointId id) const override {
    return id >= 0 && id < static_cast<JointId>(joints_.size()) && joints_[id] &&
           joints_[id]->broken;
  }

  bool Simulate(float dt) override {
    if (!(dt > 0.0f) || !std::isfinite(dt)) return false;
    // Bullet judges a break by impulse, force times step length: 1200 N is 5 N s in 1/240 s but 10
    // N s in 1/120 s. A changed step length therefore needs new thresholds on the live joints.
    if (dt != lastDt_) {
      lastDt_ = dt;
      for (BtJoint* joint : liveJoints_) bullet::SetBreakThreshold(*joint, dt);
    }
    // With zero substeps Bullet takes a single step of exactly dt and neither splits nor
    // interpolates it.
    world_.stepSimulation(dt, 0, dt);
    ClampVelocities();
    for (BtJoint* joint : liveJoints_) {
      if (!joint->broken && bullet::PastItsLimit(*joint)) {
        joint->broken = true;
        // The constraint stays in the world, disabled, until the joint or one of its actors is
        // released.
        joint->constraint->setEnabled(false);
      }
    }
    touches_.Gather(dispatcher_, pairs_, points_);
    return true;
  }

  // The results are handed over, not copied: a second call before the next step yields empty
  // lists. The caller's old vectors are cleared and serve as storage for the next step.
  void Contacts(std::vector<ContactPair>& pairs, std::vector<ContactPoint>& points) override {
    pairs.swap(pairs_);
    points.swap(points_);
    pairs_.clear();
    points_.clear();
  }

 private:
  bool AddStatic(StaticBody s, const btTransform& t) {
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, s.shape.get());
    info.m_startWorldTransform = t;
    info.m_friction = desc_.material.staticFriction;
    info.m_restitution = desc_.material.restitution;
    s.body = std::make_unique<btRigidBody>(info);
    s.body->setCollisionFlags(s.body->getCollisionFlags() |
                              btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    // No user pointer is set, which is how SideOf and Gather recognise a static body.
    s.body->setUserIndex(-1);
    world_.addRigidBody(s.body.get(), 1, -1);
    // Shape and body live behind pointers, so Bullet's references stay valid when the vector grows
    // and moves its records.
    statics_.push_back(std::move(s));
    return true;
  }

  bullet::HullData* Hull(HullId id) const {
    return id >= 0 && id < static_cast<HullId>(hulls_.size()) ? hulls_[id].get() : nullptr;
  }
  const bullet::MeshData* Mesh(MeshId id) const {
    return id >= 0 && id < static_cast<MeshId>(meshes_.size()) ? meshes_[id].get() : nullptr;
  }
  const BtActor* Any(ActorId id) const {
    return id >= 0 && id < static_cast<ActorId>(actors_.size()) ? actors_[id].get() : nullptr;
  }
  // The added flag splits an actor's life in two: Pending finds it before AddActor and Live after
  // it. Each gives null in the other stage, for a released slot and for an id out of range, so
  // such calls do nothing.
  BtActor* Pending(ActorId id) {
    BtActor* actor = const_cast<BtActor*>(Any(id));
    return actor != nullptr && !actor->added ? actor : nullptr;
  }
  BtActor* Live(ActorId id) {
    BtActor* actor = const_cast<BtActor*>(Any(id));
    return actor != nullptr && actor->added ? actor : nullptr;
  }

  void ApplyTuning(BtActor& actor) {
    const ActorTuning& t = actor.tuning;
    btRigidBody& body = *actor.body;
    body.setDamping(BulletDamping(t.linearDamping), BulletDamping(t.angularDamping));
    // The threshold is a kinetic energy per unit mass; Bullet compares speeds, linear and
    // angular apart: each alone would carry that energy.
    const float energy = 2.0f * std::fmax(t.sleepThreshold, 0.0f);
    // A threshold of 0.02 gives an energy term of 0.04 and a sleep speed of 0.2 m/s.
    const float speed = std::sqrt(energy);
    const V3 I = actor.mass.inertia;
    // The mean inertia per kilogram turns the same energy into a spin: three inertias of 0.1 at 10
    // kg give 0.01, and the sqrt of 0.04 / 0.01 is 2 rad/s.
    const float perMass = actor.kinematic ? 1.0f : (I.x + I.y + I.z) / (3.0f * actor.mass.mass);
    const float spin = std::sqrt(energy / std::fmax(perMass, 1e-12f));
    body.setSleepingThresholds(speed, std::isfinite(spin) ? spin : speed);
    btContactSolverInfo& info = world_.getSolverInfo();
    // Bullet has one iteration count for the whole world, so the highest request wins and it does
    // not come down again. A request of 4 + 1 leaves Bullet's default of 10 in place.
    info.m_numIterations = std::max(
        info.m_numIterations, std::clamp(t.positionIterations + t.velocityIterations, 1, 255));
  }

  // Bullet sweeps a body only in steps where it moves farther than the threshold, here its
  // smallest shape radius, and a threshold of zero turns the sweep off. A radius of 1e29 or more
  // counts as none.
  void ApplyCcd(BtActor& actor) {
    btRigidBody& body = *actor.body;
    const bool on = actor.ccd && !actor.kinematic && actor.radius < 1e29f;
    body.setCcdMotionThreshold(on ? actor.radius : 0.0f);
    body.setCcdSweptSphereRadius(on ? 0.9f * actor.radius : 0.0f);
  }

  // Takes the constraint out of the world but keeps the joint's record and its broken flag. A
  // second call finds no constraint and returns, so releasing both actors and then the joint works
  // in any order.
  void Detach(JointId id) {
    if (id < 0 || id >= static_cast<JointId>(joints_.size()) || !joints_[id]) return;
    BtJoint& joint = *joints_[id];
    if (!joint.constraint) return;
    world_.removeConstraint(joint.constraint.get());
    joint.constraint.reset();
    BtJoint* last = liveJoints_.back();
    liveJoints_[joint.liveIndex] = last;
    last->liveIndex = joint.liveIndex;
    liveJoints_.pop_back();
    joint.liveIndex = -1;
  }

  // Bullet has no such limits per body, so they are applied after each step. Scaling keeps the
  // direction: (30, 40, 0) with a limit of 25 becomes (15, 20, 0).
  void ClampVelocities() {
    for (BtActor* actor : dynamicLive_) {
      btRigidBody& body = *actor->body;
      if (!body.isActive()) continue;
      const float vmax = actor->tuning.maxLinearVelocity;
      const float wmax = actor->tuning.maxAngularVelocity;
      const btVector3 v = body.getLinearVelocity();
      const btScalar speed = v.length();
      if (speed > vmax) body.setLinearVelocity(v * (vmax / speed));
      const btVector3 w = body.getAngularVelocity();
      const btScalar spin = w.length();
      if (spin > wmax) body.setAngularVelocity(w * (wmax / spin));
    }
  }

  SceneDesc desc_;
  bullet::PairFilterCallback filter_;  // before the broadphase, which points at it
  // The world is built from the addresses of the next members, so they have to stay declared
  // before it: they are then constructed first and destroyed after it.
  btDefaultCollisionConfiguration config_;
  btCollisionDispatcher dispatcher_;
  btDbvtBroadphase broadphase_;
  btSequentialImpulseConstraintSolver solver_;
  btDiscreteDynamicsWorld world_;
  // Joints made before the first step take their threshold from this value; Simulate corrects them
  // if its step length differs.
  float lastDt_ = 1.0f / 240.0f;
  std::vector<std::unique_ptr<bullet::HullData>> hulls_;
  std::vector<std::unique_ptr<bullet::MeshData>> meshes_;
  std::vector<StaticBody> statics_;
  std::vector<std::unique_ptr<BtActor>> actors_;
  // Not owning and without gaps: the actor at place i has liveIndex i. The live joints below
  // follow the same rule.
  std::vector<BtActor*> dynamicLive_;
  std::vector<std::unique_ptr<BtJoint>> joints_;
  std::vector<BtJoint*> liveJoints_;
  std::vector<ContactPair> pairs_;
  std::vector<ContactPoint> points_;
  bullet::TouchTracker touches_;
};

}  // namespace

// Only a failed allocation becomes null with an error text; other exceptions pass through to the
// caller. The scene keeps its own copy of the description.
std::unique_ptr<Scene> CreateBulletScene(const SceneDesc& desc, std::string& error) {
  try {
    return std::make_unique<BulletScene>(desc);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return nullptr;
  }
}

}  // namespace shc::engine
