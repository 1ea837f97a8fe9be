#pragma once
// A single-threaded Bullet world with gravity (0, 0, -9.81) and a static ground plane at z = 0,
// as the benchmarks' plain references build it. Bodies are the owner's to add and remove.
#include <btBulletDynamicsCommon.h>

namespace tn::bench {

struct BulletWorld {
  BulletWorld() { world.setGravity(btVector3(0, 0, -9.81f)); }
  BulletWorld(const BulletWorld&) = delete;
  BulletWorld& operator=(const BulletWorld&) = delete;

  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  btStaticPlaneShape plane{btVector3(0, 0, 1), 0};
};

}  // namespace tn::bench
