#pragma once
// Boxes of one side on a ground plane in a single-threaded Bullet world: the reference that the
// benchmarks of the own solvers step beside them in the same run.
#include <btBulletDynamicsCommon.h>

#include "bench/BulletWorld.h"

#include <memory>
#include <vector>

namespace tn::bench {

/// How a box meets the others and the ground.
struct BulletBoxContact {
  float friction = 0.5f;
  float restitution = 0.2f;
  float linearDamping = 0.0f;
  float angularDamping = 0.0f;
};

class BulletBoxes {
 public:
  /// An empty world with gravity (0, 0, -9.81) and a static plane at z = 0; boxes of side m.
  explicit BulletBoxes(float side) : box_(btVector3(side * 0.5f, side * 0.5f, side * 0.5f)) {
    states_.push_back(std::make_unique<btDefaultMotionState>());
    bodies_.push_back(std::make_unique<btRigidBody>(0.0f, states_.back().get(), &bullet_.plane));
    world_.addRigidBody(bodies_.back().get());
  }
  ~BulletBoxes() {
    for (auto& b : bodies_) world_.removeRigidBody(b.get());
  }
  BulletBoxes(const BulletBoxes&) = delete;
  BulletBoxes& operator=(const BulletBoxes&) = delete;

  /// A dynamic box of mass kg centred at (x, y, z), axis-aligned.
  void Add(float x, float y, float z, float mass, const BulletBoxContact& contact) {
    btVector3 inertia;
    box_.calculateLocalInertia(mass, inertia);
    btTransform t;
    t.setIdentity();
    t.setOrigin(btVector3(x, y, z));
    states_.push_back(std::make_unique<btDefaultMotionState>(t));
    btRigidBody::btRigidBodyConstructionInfo info(mass, states_.back().get(), &box_, inertia);
    info.m_friction = contact.friction;
    info.m_restitution = contact.restitution;
    info.m_linearDamping = contact.linearDamping;
    info.m_angularDamping = contact.angularDamping;
    bodies_.push_back(std::make_unique<btRigidBody>(info));
    world_.addRigidBody(bodies_.back().get());
  }
  /// One frame of frameTime s in substeps fixed substeps.
  void Frame(float frameTime, int substeps) {
    world_.stepSimulation(frameTime, substeps, frameTime / static_cast<float>(substeps));
  }

 private:
  BulletWorld bullet_;
  btDiscreteDynamicsWorld& world_ = bullet_.world;
  btBoxShape box_;
  std::vector<std::unique_ptr<btDefaultMotionState>> states_;
  std::vector<std::unique_ptr<btRigidBody>> bodies_;
};

}  // namespace tn::bench
