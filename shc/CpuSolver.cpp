// The own CPU solver: one substep in four parallel phases over the per-element functions that the
// device kernels share.
#include <cmath>
#include <cstdio>

#include "platform/Environment.h"
#include "shc/SolverPhases.h"
#include "shc/ThreadPool.h"
#include "shc/World.h"

namespace shc {

void World::SpheresPhase(float inv, std::uint32_t mask, int begin, int end) {
  for (int i = begin; i < end; ++i) {
    SphereElement(i, spheres.data(), bodies.data(), spherePos.data(), sphereCell.data(), inv, mask);
  }
}

void World::ContactsPhase(const SimP& p, float inv, std::uint32_t mask, int begin, int end) {
  const CellTable table{cellOrder.data(), cellStart.data(), cellEnd.data()};
  for (int a = begin; a < end; ++a) {
    ContactsElement(a, spherePos.data(), spheres.data(), bodies.data(), table, colliderSdf.data(),
                    colliders.data(), p, inv, mask, sphereForce.data(), sphereTorque.data(),
                    sphereLoad.data(), bodyConsts.data(), bodyBondList.data(), bonds.data(),
                    broken.data());
  }
}

void World::BondsPhase(const SimP& p, int begin, int end) {
  for (int i = begin; i < end; ++i) {
    if (broken[i] != 0) continue;
    const BondC& bond = bonds[i];
    float load = 0.0f, moment = 0.0f, limit = 0.0f;
    if (!BondBreaks(bond, bodies.data(), bodyConsts.data(), p, &load, &moment, &limit)) continue;
    broken[i] = 1;
    if (platform::GetEnv("SHC_BREAKLOG").has_value()) {
      const BodyS& A = bodies[bond.a];
      const BodyS& B = bodies[bond.b];
      const V3 at = V3::Rotate(A.rotation, bond.anchorA) + A.position;
      std::printf(
          "break bond %d at (%.2f %.2f %.2f): F %.1f T %.3f strength %.1f | A %d awake %d v %.3f "
          "w %.1f | B %d awake %d v %.3f w %.1f\n",
          i, at.x, at.y, at.z, load, moment, limit, bond.a, A.flags & kBodyAwake,
          V3::Length(A.velocity), V3::Length(A.angularVelocity), bond.b, B.flags & kBodyAwake,
          V3::Length(B.velocity), V3::Length(B.angularVelocity));
    }
  }
}

void World::BodiesPhase(const SimP& p, int begin, int end) {
  for (int i = begin; i < end; ++i) {
    BodyElement(i, bodies.data(), bodiesNext.data(), bodyConsts.data(), bonds.data(),
                bodyBondList.data(), broken.data(), sphereForce.data(), sphereTorque.data(),
                sphereLoad.data(), p);
  }
}

void World::CpuSubstep(const SimP& p, float cell, std::uint32_t mask) {
  const int S = static_cast<int>(spheres.size());
  const int B = static_cast<int>(bodies.size());
  const int K = static_cast<int>(bonds.size());
  const float inv = 1.0f / cell;
  spherePos.resize(S);
  sphereForce.resize(S);
  sphereTorque.resize(S);
  sphereLoad.resize(S);
  sphereCell.resize(S);
  cellOrder.resize(S);
  bodiesNext.resize(B);
  ThreadPool& workers = Pool();

  ParallelFor(workers, S, [&](int begin, int end) { SpheresPhase(inv, mask, begin, end); });

  // Counting sort by bucket; bucket mask + 1 holds the surface spheres.
  const size_t buckets = static_cast<size_t>(mask) + 2;
  cellStart.assign(buckets + 1, 0);
  for (int i = 0; i < S; ++i) ++cellStart[sphereCell[i] + 1];
  for (size_t c = 0; c < buckets; ++c) cellStart[c + 1] += cellStart[c];
  cellEnd.assign(cellStart.begin(), cellStart.begin() + static_cast<long>(buckets));
  for (int i = 0; i < S; ++i) cellOrder[cellEnd[sphereCell[i]]++] = i;

  ParallelFor(workers, S, [&](int begin, int end) { ContactsPhase(p, inv, mask, begin, end); });
  ParallelFor(workers, K, [&](int begin, int end) { BondsPhase(p, begin, end); });
  ParallelFor(workers, B, [&](int begin, int end) { BodiesPhase(p, begin, end); });
  bodies.swap(bodiesNext);
}

}  // namespace shc
