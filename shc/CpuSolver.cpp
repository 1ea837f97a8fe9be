// The own CPU solver: one substep in four parallel phases over the per-element functions that the
// device kernels share.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>
#include <cstdio>

#include "platform/Environment.h"
#include "shc/ContactGrid.h"
#include "shc/SolverPhases.h"
#include "shc/ThreadPool.h"
#include "shc/World.h"

namespace shc {

// Must finish before the other phases: the contact phases read the positions from spherePos, and
// the counting sort in CpuSubstep reads the buckets from sphereCell. inv is one over the cell
// size.
void World::SpheresPhase(float inv, std::uint32_t mask, int begin, int end) {
  for (int i = begin; i < end; ++i) {
    SphereElement(i, spheres.data(), bodies.data(), spherePos.data(), sphereCell.data(), inv, mask);
  }
}

// Searches through the bucket table that CpuSubstep sorts just before this phase, so cellOrder,
// cellStart and cellEnd must belong to the current spherePos.
void World::ContactsPhase(const SimP& p, float inv, std::uint32_t mask, int begin, int end) {
  const CellTable table{cellOrder.data(), cellStart.data(), cellEnd.data()};
  for (int a = begin; a < end; ++a) {
    ContactsElement(a, spherePos.data(), spheres.data(), bodies.data(), table, colliderSdf.data(),
                    colliders.data(), p, inv, mask, sphereForce.data(), sphereTorque.data(),
                    sphereLoad.data(), bodyConsts.data(), bodyBondList.data(), bonds.data(),
                    broken.data());
  }
}

// Stands in for ContactsPhase when the contact grid is in use. Each sphere collects its touching
// partners in the order the grid offers them, sorts them into bucket order and only then adds them
// up, because a float sum depends on the order of its terms. Results go to the sphere's own index,
// so two ranges do not write the same element.
void World::GridContactsPhase(const SimP& p, float inv, std::uint32_t mask, int begin, int end) {
  struct Found {
    std::uint64_t key;
    V3 force;
    V3 at;
  };
  // Lives outside the loop so that its memory is reused from sphere to sphere.
  std::vector<Found> found;
  for (int a = begin; a < end; ++a) {
    SphereSums sums;
    // Surface spheres skip the search for other spheres but still go through EnvironmentContacts
    // below.
    if (spheres[a].surface == 0) {
      // The buckets in the order the search over cells of twice the largest radius visits them:
      // each contact is summed at its place in that order.
      const V3 pos = spherePos[a];
      const int cx = FloorCell(pos.x * inv), cy = FloorCell(pos.y * inv);
      const int cz = FloorCell(pos.z * inv);
      // The 3 x 3 x 3 neighbouring cells give at most 27 buckets. Different cells can hash to the
      // same bucket, which then keeps only its first place.
      std::uint32_t seen[27];
      int seenCount = 0;
      for (int dz = -1; dz <= 1; ++dz) {
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const std::uint32_t bucket = CellHash(cx + dx, cy + dy, cz + dz, mask);
            bool visited = false;
            for (int j = 0; j < seenCount; ++j) visited = visited || seen[j] == bucket;
            if (!visited) seen[seenCount++] = bucket;
          }
        }
      }
      found.clear();
      contactGrid->ForCandidates(a, spheres, spherePos, [&](int b) {
        Found f;
        if (!SphereContactForce(a, b, spherePos.data(), spheres.data(), bodies.data(),
                                bodyConsts.data(), bodyBondList.data(), bonds.data(),
                                broken.data(), p, &f.force, &f.at)) {
          return;
        }
        const V3 q = spherePos[b];
        const std::uint32_t bucket =
            CellHash(FloorCell(q.x * inv), FloorCell(q.y * inv), FloorCell(q.z * inv), mask);
        // The place of b's bucket in the visiting order. A bucket that is not in the list ends at
        // seenCount and sorts last.
        std::uint64_t rank = 0;
        while (rank < static_cast<std::uint64_t>(seenCount) && seen[rank] != bucket) ++rank;
        // Bucket rank in the high half, sphere index in the low half: rank 2 and sphere 7 give 2 *
        // 2^32 + 7, which sorts after the spheres of rank 1 and before sphere 8 of rank 2.
        // Ascending indices within a bucket are also what the counting sort yields.
        f.key = rank << 32 | static_cast<std::uint32_t>(b);
        found.push_back(f);
      });
      std::sort(found.begin(), found.end(),
                [](const Found& x, const Found& y) { return x.key < y.key; });
      const V3 centre = bodies[spheres[a].body].position;
      for (const Found& f : found) sums.Add(f.force, f.at - centre);
    }
    EnvironmentContacts(a, spherePos.data(), spheres.data(), bodies.data(), bodyConsts.data(),
                        colliderSdf.data(), colliders.data(), p, sums);
    sphereForce[a] = sums.force;
    sphereTorque[a] = sums.torque;
    sphereLoad[a] = sums.load;
  }
}

// Flags go from 0 to 1 here and are not reset, so a bond is tested until it breaks and logged at
// most once. Each range writes only the flags of its own bonds.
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

// The new states go to bodiesNext, so that a body handled late in the phase still finds the other
// bodies as they were at the start of the substep.
void World::BodiesPhase(const SimP& p, int begin, int end) {
  for (int i = begin; i < end; ++i) {
    BodyElement(i, bodies.data(), bodiesNext.data(), bodyConsts.data(), bonds.data(),
                bodyBondList.data(), broken.data(), sphereForce.data(), sphereTorque.data(),
                sphereLoad.data(), p);
  }
}

// Runs one substep; cell must not be zero, since inv divides by it.
void World::CpuSubstep(const SimP& p, float cell, std::uint32_t mask) {
  const int S = static_cast<int>(spheres.size());
  const int B = static_cast<int>(bodies.size());
  const int K = static_cast<int>(bonds.size());
  const float inv = 1.0f / cell;
  // The arrays get their sizes before the first parallel phase, because the workers index them
  // directly and a later resize could move them.
  spherePos.resize(S);
  sphereForce.resize(S);
  sphereTorque.resize(S);
  sphereLoad.resize(S);
  sphereCell.resize(S);
  cellOrder.resize(S);
  bodiesNext.resize(B);
  ThreadPool& workers = Pool();

  ParallelFor(workers, S, [&](int begin, int end) { SpheresPhase(inv, mask, begin, end); });

  if (ContactGrid::Wanted(largestRadius, commonRadius)) {
    // Created on first use and kept for later substeps; Fill loads the current positions each
    // time.
    if (!contactGrid) contactGrid = std::make_unique<ContactGrid>();
    contactGrid->Fill(spheres, spherePos, commonRadius, mask);
    ParallelFor(workers, S,
                [&](int begin, int end) { GridContactsPhase(p, inv, mask, begin, end); });
  } else {
    // Counting sort by bucket; bucket mask + 1 holds the surface spheres.
    const size_t buckets = static_cast<size_t>(mask) + 2;
    cellStart.assign(buckets + 1, 0);
    // Counts are stored one place up, so that the running sum turns cellStart[c] into the first
    // slot of bucket c. With mask 3 and sphereCell {2, 0, 2}, the counts {0, 1, 0, 2, 0, 0} become
    // {0, 1, 1, 3, 3, 3}.
    for (int i = 0; i < S; ++i) ++cellStart[sphereCell[i] + 1];
    for (size_t c = 0; c < buckets; ++c) cellStart[c + 1] += cellStart[c];
    cellEnd.assign(cellStart.begin(), cellStart.begin() + static_cast<long>(buckets));
    // cellEnd starts as a copy of the bucket starts and moves up with each sphere placed, ending
    // one past the last. In the example cellOrder becomes {1, 0, 2} and bucket 2 spans slots 1 to
    // 3, end excluded.
    for (int i = 0; i < S; ++i) cellOrder[cellEnd[sphereCell[i]]++] = i;
    ParallelFor(workers, S, [&](int begin, int end) { ContactsPhase(p, inv, mask, begin, end); });
  }
  // Bonds break after the contact phase, which reads broken, and before the bodies move, so
  // BodiesPhase sees this substep's breaks.
  ParallelFor(workers, K, [&](int begin, int end) { BondsPhase(p, begin, end); });
  ParallelFor(workers, B, [&](int begin, int end) { BodiesPhase(p, begin, end); });
  bodies.swap(bodiesNext);
}

}  // namespace shc
