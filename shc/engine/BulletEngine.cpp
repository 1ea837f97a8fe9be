#include "shc/engine/BulletEngine.h"

#include <btBulletDynamicsCommon.h>

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <unordered_set>
#include <utility>

#include "shc/engine/BulletShapes.h"

namespace shc::engine {
namespace {

using bullet::FromBt;
using bullet::ToBt;

// Both sides' values averaged, as the original engine combines materials; Bullet's own rule is
// the product. Bullet calls this only for objects that carry the custom-material flag, which
// only this scene's objects do.
bool AverageMaterial(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                     const btCollisionObjectWrapper* w1, int, int) {
  const btCollisionObject* a = w0->getCollisionObject();
  const btCollisionObject* b = w1->getCollisionObject();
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
  return std::clamp(1.0f - std::exp(-std::fmax(perSecond, 0.0f)), 0.0f, 1.0f);
}

// The contact offset of the ground and the height field: the original engine's default.
constexpr float kStaticContactOffset = 0.02f;

// Within rounding of the identity: a hundredth of a millimetre, some 1e-5 rad.
bool NearIdentity(const Pose& p) {
  return std::fabs(p.position.x) < 1e-5f && std::fabs(p.position.y) < 1e-5f &&
         std::fabs(p.position.z) < 1e-5f && std::fabs(p.rotation[1]) < 1e-5f &&
         std::fabs(p.rotation[2]) < 1e-5f && std::fabs(p.rotation[3]) < 1e-5f;
}

struct BtActor {
  Pose pose;  // until the actor is added
  bool kinematic = false;
  bool added = false;
  std::vector<std::unique_ptr<bullet::ShapeHolder>> shapes;
  std::vector<Pose> localPoses;
  std::vector<std::int32_t> userData;
  std::vector<std::uint32_t> word0;
  std::vector<std::uint32_t> word1;
  std::vector<float> contactOffset;
  std::uint32_t allWord0 = 0;
  std::uint32_t allWord1 = 0;
  MassProperties mass;
  Pose massFrame;  // the Bullet body's frame in the actor frame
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

PairSide SideOf(const btCollisionObject* object) {
  PairSide side;
  const auto* actor = static_cast<const BtActor*>(object->getUserPointer());
  if (actor == nullptr) {
    side.isStatic = true;
    return side;
  }
  side.kinematic = actor->kinematic;
  side.word0 = actor->allWord0;
  side.word1 = actor->allWord1;
  return side;
}

struct BtPairFilter : btOverlapFilterCallback {
  PairFilter keep = nullptr;
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    if ((p0->m_collisionFilterGroup & p1->m_collisionFilterMask) == 0 ||
        (p1->m_collisionFilterGroup & p0->m_collisionFilterMask) == 0) {
      return false;
    }
    const PairSide a = SideOf(static_cast<const btCollisionObject*>(p0->m_clientObject));
    const PairSide b = SideOf(static_cast<const btCollisionObject*>(p1->m_clientObject));
    if (a.isStatic && b.isStatic) return false;
    return keep == nullptr || keep(a, b);
  }
};

struct WakeAround : btBroadphaseAabbCallback {
  const btCollisionObject* self = nullptr;
  bool process(const btBroadphaseProxy* proxy) override {
    auto* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
    if (object != self && !object->isStaticOrKinematicObject()) object->activate(true);
    return true;
  }
};

// The points of one manifold that belong to one pair of child shapes; a manifold holds at most
// four points.
struct GatherGroup {
  int child0, child1;
  int count;
  int members[MANIFOLD_CACHE_SIZE];
};

struct TouchKey {
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  bool operator==(const TouchKey& o) const { return a == o.a && b == o.b; }
};
struct TouchHash {
  size_t operator()(const TouchKey& k) const {
    return std::hash<std::uint64_t>()(k.a * 0x9e3779b97f4a7c15ull ^ k.b);
  }
};

// Bullet's process-wide settings, set once for the process: only these scenes use Bullet in the
// plug-in. The material callback acts only on objects that ask for it.
void SetBulletGlobals() {
  static std::once_flag once;
  std::call_once(once, [] {
    gContactAddedCallback = AverageMaterial;
    // A body rests after 0.4 s below its sleep speeds, as long as the original engine's wake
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
    broadphase_.getOverlappingPairCache()->setOverlapFilterCallback(&filter_);
    world_.setGravity(ToBt(desc.gravity));
    world_.setForceUpdateAllAabbs(false);
    btContactSolverInfo& info = world_.getSolverInfo();
    // Bounces below 2 m/s are dropped, as the original engine's default bounce threshold.
    info.m_restitutionVelocityThreshold = 2.0f;
  }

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
    const size_t count = static_cast<size_t>(std::max(d.rows, 0)) * std::max(d.columns, 0);
    if (d.rows < 2 || d.columns < 2 || d.samples.size() != count || !(d.heightScale > 0.0f) ||
        !(d.cellX > 0.0f) || !(d.cellY > 0.0f) || !IsFinite(d.pose)) {
      return false;
    }
    StaticBody s;
    s.heights = d.samples;
    const auto [lo, hi] = std::minmax_element(s.heights.begin(), s.heights.end());
    const float minHeight = *lo * d.heightScale, maxHeight = *hi * d.heightScale;
    auto shape = std::make_unique<btHeightfieldTerrainShape>(d.columns, d.rows, s.heights.data(),
                                                             d.heightScale, minHeight, maxHeight, 2,
                                                             PHY_SHORT, false);
    shape->setLocalScaling(btVector3(d.cellX, d.cellY, 1.0f));
    s.shape = std::move(shape);
    // Bullet centres a height field on its box; the grid's first sample sits at the pose.
    Pose centre;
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
    actor->mass.mass = std::isfinite(mass.mass) ? std::fmax(mass.mass, 1e-6f) : 1.0f;
    V3& I = actor->mass.inertia;
    I = Finite(I) ? V3::Max(I, V3(1e-9f, 1e-9f, 1e-9f)) : V3(1.0f, 1.0f, 1.0f);
    if (!IsFinite(mass.massFrame)) actor->mass.massFrame = Pose();
    QuatNormalize(actor->mass.massFrame.rotation);
  }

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
      shape = actor->shapes[0]->shape;
    } else {
      actor->compound = std::make_unique<btCompoundShape>(actor->shapes.size() > 8,
                                                          static_cast<int>(actor->shapes.size()));
      for (size_t i = 0; i < actor->shapes.size(); ++i) {
        actor->compound->addChildShape(ToBt(Compose(toBody, actor->localPoses[i])),
                                       actor->shapes[i]->shape);
      }
      shape = actor->compound.get();
    }
    const btTransform start = ToBt(Compose(actor->pose, actor->massFrame));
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
    body.setUserPointer(actor);
    body.setUserIndex(id);
    int flags = body.getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
    if (actor->kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    body.setCollisionFlags(flags);
    ApplyTuning(*actor);
    ApplyCcd(*actor);
    world_.addRigidBody(&body, 1, -1);
    // An anchored actor never moves until something drives it: it rests from the start, which
    // keeps its pairs with other resting things out of the narrow phase.
    if (actor->kinematic) body.setActivationState(ISLAND_SLEEPING);
    actor->added = true;
    if (!actor->kinematic) {
      actor->liveIndex = static_cast<int>(dynamicLive_.size());
      dynamicLive_.push_back(actor);
    }
  }

  void ReleaseActor(ActorId id, bool wakeTouching) override {
    if (id < 0 || id >= static_cast<ActorId>(actors_.size()) || !actors_[id]) return;
    BtActor* actor = actors_[id].get();
    for (JointId j : actor->joints) Detach(j);
    if (actor->body) {
      if (wakeTouching) {
        btVector3 lo, hi;
        actor->body->getCollisionShape()->getAabb(actor->body->getWorldTransform(), lo, hi);
        const btVector3 pad(0.02f, 0.02f, 0.02f);
        WakeAround wake;
        wake.self = actor->body.get();
        broadphase_.aabbTest(lo - pad, hi + pad, wake);
      }
      world_.removeRigidBody(actor->body.get());
    }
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
    body.setInterpolationWorldTransform(t);
    if (actor->motion) actor->motion->setWorldTransform(t);
    if (actor->kinematic) {
      body.setLinearVelocity(btVector3(0, 0, 0));
      body.setAngularVelocity(btVector3(0, 0, 0));
    } else {
      body.activate(true);
    }
    world_.updateSingleAabb(&body);
  }

  void SetKinematicTarget(ActorId id, const Pose& pose) override {
    BtActor* actor = Live(id);
    if (actor == nullptr || !actor->kinematic || !IsFinite(pose)) return;
    actor->motion->setWorldTransform(ToBt(pose));
    if (!actor->targeted) {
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
    actor->body->activate(true);
  }
  void SetAngularVelocity(ActorId id, const V3& w) override {
    BtActor* actor = Live(id);
    if (actor == nullptr || actor->kinematic || !Finite(w)) return;
    actor->body->setAngularVelocity(ToBt(w));
    actor->body->activate(true);
  }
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
    body.setLinearVelocity(btVector3(0, 0, 0));
    body.setAngularVelocity(btVector3(0, 0, 0));
    body.clearForces();
    body.setActivationState(ISLAND_SLEEPING);
  }

  JointId CreateJoint(const JointDesc& d) override {
    BtActor* a = Live(d.actor0);
    BtActor* b = Live(d.actor1);
    if (a == nullptr || b == nullptr || a == b || !IsFinite(d.frame0) || !IsFinite(d.frame1)) {
      return kNone;
    }
    auto joint = std::make_unique<BtJoint>();
    const btTransform frameA = ToBt(Compose(Inverse(a->massFrame), d.frame0));
    const btTransform frameB = ToBt(Compose(Inverse(b->massFrame), d.frame1));
    joint->constraint =
        std::make_unique<btGeneric6DofSpring2Constraint>(*a->body, *b->body, frameA, frameB);
    btGeneric6DofSpring2Constraint& c = *joint->constraint;
    // The original engine's limits are soft (a spring acts only past them); Bullet's are hard.
    // The limits stay where they were asked for, and the same springs pull towards the rest
    // pose inside them.
    const float linear = d.linearLocked ? 0.0f : std::fmax(d.linearLimit, 0.0f);
    c.setLinearLowerLimit(btVector3(-linear, -linear, -linear));
    c.setLinearUpperLimit(btVector3(linear, linear, linear));
    if (d.angularFree) {
      c.setAngularLowerLimit(btVector3(1, 1, 1));
      c.setAngularUpperLimit(btVector3(-1, -1, -1));
    } else {
      // The middle axis of Bullet's Euler decomposition must stay inside a quarter turn.
      const float swing = std::clamp(d.swingLimit, 0.0f, 1.48f);
      c.setAngularLowerLimit(btVector3(std::fmin(d.twistLow, 0.0f), -swing, -swing));
      c.setAngularUpperLimit(btVector3(std::fmax(d.twistHigh, 0.0f), swing, swing));
    }
    for (int axis = 0; axis < 6; ++axis) {
      const bool linearAxis = axis < 3;
      if (linearAxis ? d.linearLocked : d.angularFree) continue;
      const float k = linearAxis ? d.linearStiffness : d.angularStiffness;
      const float damping = linearAxis ? d.linearDamping : d.angularDamping;
      if (!(k > 0.0f) && !(damping > 0.0f)) continue;
      c.enableSpring(axis, true);
      c.setStiffness(axis, std::fmax(k, 0.0f));
      c.setDamping(axis, std::fmax(damping, 0.0f));
      c.setEquilibriumPoint(axis, 0.0f);
    }
    joint->feedback = std::make_unique<btJointFeedback>();
    c.setJointFeedback(joint->feedback.get());
    joint->actor0 = d.actor0;
    joint->actor1 = d.actor1;
    joint->breakForce = std::isfinite(d.breakForce) ? std::fmax(d.breakForce, 0.0f) : 1e30f;
    joint->breakTorque = std::isfinite(d.breakTorque) ? std::fmax(d.breakTorque, 0.0f) : 1e30f;
    SetThreshold(*joint, lastDt_);
    // Jointed actors do not collide with each other, as in the original engine.
    world_.addConstraint(&c, true);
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

  bool JointBroken(JointId id) const override {
    return id >= 0 && id < static_cast<JointId>(joints_.size()) && joints_[id] &&
           joints_[id]->broken;
  }

  bool Simulate(float dt) override {
    if (!(dt > 0.0f) || !std::isfinite(dt)) return false;
    if (dt != lastDt_) {
      lastDt_ = dt;
      for (BtJoint* joint : liveJoints_) SetThreshold(*joint, dt);
    }
    world_.stepSimulation(dt, 0, dt);
    ClampVelocities();
    CheckJoints(dt);
    GatherContacts();
    return true;
  }

  void Contacts(std::vector<ContactPair>& pairs, std::vector<ContactPoint>& points) override {
    pairs = pairs_;
    points = points_;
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
    s.body->setUserIndex(-1);
    world_.addRigidBody(s.body.get(), 1, -1);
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
    const float speed = std::sqrt(energy);
    const V3 I = actor.mass.inertia;
    const float perMass = actor.kinematic ? 1.0f : (I.x + I.y + I.z) / (3.0f * actor.mass.mass);
    const float spin = std::sqrt(energy / std::fmax(perMass, 1e-12f));
    body.setSleepingThresholds(speed, std::isfinite(spin) ? spin : speed);
    btContactSolverInfo& info = world_.getSolverInfo();
    info.m_numIterations = std::max(
        info.m_numIterations, std::clamp(t.positionIterations + t.velocityIterations, 1, 255));
  }

  void ApplyCcd(BtActor& actor) {
    btRigidBody& body = *actor.body;
    const bool on = actor.ccd && !actor.kinematic && actor.radius < 1e29f;
    body.setCcdMotionThreshold(on ? actor.radius : 0.0f);
    body.setCcdSweptSphereRadius(on ? 0.9f * actor.radius : 0.0f);
  }

  void SetThreshold(BtJoint& joint, float dt) {
    const float most = std::fmax(joint.breakForce, joint.breakTorque);
    const float impulse = most * dt;
    joint.constraint->setBreakingImpulseThreshold(
        most >= 1e29f || !std::isfinite(impulse) ? SIMD_INFINITY : impulse);
  }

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

  // A joint breaks when the force it carried, or its torque about the joint point, went past
  // its limit; Bullet's own threshold covers single rows only.
  void CheckJoints(float dt) {
    for (size_t i = 0; i < liveJoints_.size(); ++i) {
      BtJoint& joint = *liveJoints_[i];
      btGeneric6DofSpring2Constraint& c = *joint.constraint;
      bool broken = !c.isEnabled();
      if (!broken) {
        const btJointFeedback& fb = *joint.feedback;
        const btRigidBody& a = c.getRigidBodyA();
        const btVector3 at = (a.getWorldTransform() * c.getFrameOffsetA()).getOrigin();
        const btVector3 torque = fb.m_appliedTorqueBodyA -
                                 (at - a.getCenterOfMassPosition()).cross(fb.m_appliedForceBodyA);
        broken = fb.m_appliedForceBodyA.length() > joint.breakForce ||
                 torque.length() > joint.breakTorque;
      }
      if (broken) {
        joint.broken = true;
        c.setEnabled(false);
      }
    }
    (void)dt;
  }

  // The touching pairs of the step. Bullet keeps manifold points out to its breaking distance,
  // which for large compounds is tens of centimetres; a pair touches, as in the original
  // engine, only where its shapes come within their two contact offsets.
  void GatherContacts() {
    pairs_.clear();
    points_.clear();
    std::unordered_set<TouchKey, TouchHash>& now = touchesNow_;
    now.clear();
    const int manifolds = dispatcher_.getNumManifolds();
    using Group = GatherGroup;
    std::vector<Group>& groups = groups_;
    for (int i = 0; i < manifolds; ++i) {
      btPersistentManifold* m = dispatcher_.getManifoldByIndexInternal(i);
      const int count = m->getNumContacts();
      if (count == 0) continue;
      const btCollisionObject* o[2] = {m->getBody0(), m->getBody1()};
      // A pair that rests asleep was not stepped: its points are old.
      if (!o[0]->isActive() && !o[1]->isActive()) continue;
      const BtActor* side[2] = {static_cast<const BtActor*>(o[0]->getUserPointer()),
                                static_cast<const BtActor*>(o[1]->getUserPointer())};
      groups.clear();
      for (int j = 0; j < count; ++j) {
        const btManifoldPoint& pt = m->getContactPoint(j);
        const int index[2] = {pt.m_index0, pt.m_index1};
        int child[2] = {0, 0};
        float reach = 0.0f;
        for (int k = 0; k < 2; ++k) {
          if (side[k] == nullptr) {
            reach += kStaticContactOffset;
            continue;
          }
          if (side[k]->shapes.size() > 1 && index[k] >= 0 &&
              index[k] < static_cast<int>(side[k]->shapes.size())) {
            child[k] = index[k];
          }
          reach += side[k]->contactOffset.empty() ? 0.0f : side[k]->contactOffset[child[k]];
        }
        if (!(pt.getDistance() <= reach)) continue;
        auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) {
          return x.child0 == child[0] && x.child1 == child[1];
        });
        if (g == groups.end()) {
          groups.push_back({child[0], child[1], 0, {}});
          g = groups.end() - 1;
        }
        if (g->count < MANIFOLD_CACHE_SIZE) g->members[g->count++] = j;
      }
      for (const Group& g : groups) {
        ContactPair pair;
        const int child[2] = {g.child0, g.child1};
        for (int k = 0; k < 2; ++k) {
          if (side[k] == nullptr || side[k]->shapes.empty()) continue;
          pair.actor[k] = o[k]->getUserIndex();
          pair.userData[k] = side[k]->userData[child[k]];
          pair.word0[k] = side[k]->word0[child[k]];
          pair.word1[k] = side[k]->word1[child[k]];
          pair.kinematic[k] = side[k]->kinematic;
        }
        const bool still0 = side[0] == nullptr || side[0]->kinematic;
        const bool still1 = side[1] == nullptr || side[1]->kinematic;
        pair.hasImpulses = !(still0 && still1);
        pair.firstPoint = static_cast<int>(points_.size());
        for (int member = 0; member < g.count; ++member) {
          const btManifoldPoint& pt = m->getContactPoint(g.members[member]);
          ContactPoint cp;
          cp.position = FromBt((pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * 0.5f);
          cp.normal = FromBt(pt.m_normalWorldOnB);
          cp.separation = pt.getDistance();
          cp.impulse = std::sqrt(pt.m_appliedImpulse * pt.m_appliedImpulse +
                                 pt.m_appliedImpulseLateral1 * pt.m_appliedImpulseLateral1 +
                                 pt.m_appliedImpulseLateral2 * pt.m_appliedImpulseLateral2);
          points_.push_back(cp);
        }
        pair.pointCount = g.count;
        std::uint64_t k0 =
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(pair.actor[0])) << 32) |
            static_cast<std::uint32_t>(g.child0);
        std::uint64_t k1 =
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(pair.actor[1])) << 32) |
            static_cast<std::uint32_t>(g.child1);
        if (k1 < k0) std::swap(k0, k1);
        const TouchKey key{k0, k1};
        pair.newTouch = touches_.find(key) == touches_.end();
        now.insert(key);
        pairs_.push_back(pair);
      }
    }
    touches_.swap(now);
  }

  SceneDesc desc_;
  BtPairFilter filter_;  // before the broadphase, which points at it
  btDefaultCollisionConfiguration config_;
  btCollisionDispatcher dispatcher_;
  btDbvtBroadphase broadphase_;
  btSequentialImpulseConstraintSolver solver_;
  btDiscreteDynamicsWorld world_;
  float lastDt_ = 1.0f / 240.0f;
  std::vector<std::unique_ptr<bullet::HullData>> hulls_;
  std::vector<std::unique_ptr<bullet::MeshData>> meshes_;
  std::vector<StaticBody> statics_;
  std::vector<std::unique_ptr<BtActor>> actors_;
  std::vector<BtActor*> dynamicLive_;
  std::vector<std::unique_ptr<BtJoint>> joints_;
  std::vector<BtJoint*> liveJoints_;
  std::vector<ContactPair> pairs_;
  std::vector<ContactPoint> points_;
  std::unordered_set<TouchKey, TouchHash> touches_;
  std::unordered_set<TouchKey, TouchHash> touchesNow_;
  std::vector<GatherGroup> groups_;
};

}  // namespace

std::unique_ptr<Scene> CreateBulletScene(const SceneDesc& desc, std::string& error) {
  try {
    return std::make_unique<BulletScene>(desc);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return nullptr;
  }
}

}  // namespace shc::engine
