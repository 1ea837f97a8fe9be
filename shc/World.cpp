/*
 * Releases the solver back ends a world owns through raw pointers and reads its poses out.
 * ReleaseBackEnd nulls both pointers, because the world lives on when Clear calls it before a
 * rebuild. GetTransforms divides by unitScale, so 2.5 m at 0.01 comes back as 250 units.
 */
#include "shc/World.h"

#include "shc/ContactGrid.h"
#include "shc/GpuSolver.h"
#include "shc/PxBackEnd.h"
#include "shc/ThreadPool.h"

namespace shc {

World::World() = default;

World::~World() {
  ReleaseBackEnd();
}

void World::ReleaseBackEnd() {
  GpuFree(gpu);
  gpu = nullptr;
  DeletePxWorld(px);
  px = nullptr;
  pxGpuScene = false;
}

ThreadPool& World::Pool() const {
  return pool != nullptr ? *pool : ThreadPool::Instance();
}

void World::GetTransforms(std::vector<V3>& positions,
                          std::vector<std::array<float, 4>>& rotations) const {
  positions.resize(bodies.size());
  rotations.resize(bodies.size());
  for (size_t i = 0; i < bodies.size(); ++i) {
    const V3& p = bodies[i].position;
    positions[i] = V3(p.x / unitScale, p.y / unitScale, p.z / unitScale);
    for (int k = 0; k < 4; ++k) rotations[i][k] = bodies[i].rotation[k];
  }
}

}  // namespace shc
