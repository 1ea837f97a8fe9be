/*
 * Walks the buckets built by Fill and passes each possible partner of a sphere to visit without
 * repeats. A large sphere sits in many cells and several cells can share a bucket, so each pair is
 * accepted in one chosen cell only. Fill must have run with the same spheres and positions, since
 * cells are computed again here.
 */
#pragma once
// ContactGrid::ForCandidates, kept apart so that the grid's declaration stays short.
#include <algorithm>
#include <cstdint>

#include "shc/ContactGrid.h"
#include "shc/SolverMath.h"

namespace shc {

template <class Visit>
void ContactGrid::ForCandidates(int a, const std::vector<SphereC>& spheres,
                                const std::vector<V3>& positions, Visit&& visit) const {
  const int S = static_cast<int>(spheres.size());
  // Such a sphere is in no bucket, so it scans all searched spheres directly.
  if (isEverywhere[a] != 0) {
    for (int b = 0; b < S; ++b) {
      if (b != a && spheres[b].surface == 0) visit(b);
    }
    return;
  }
  const V3 pa = positions[a];
  const bool largeA = Large(spheres[a].radius);
  const int centre[3] = {CellOf(pa.x), CellOf(pa.y), CellOf(pa.z)};
  Box box;
  if (largeA) {
    box = BoxOf(pa, spheres[a].radius);
  } else {
    for (int k = 0; k < 3; ++k) {
      // Two common spheres touch within one cell's width, so the neighbouring cells suffice.
      box.lo[k] = centre[k] - 1;
      box.hi[k] = centre[k] + 1;
    }
  }
  for (int z = box.lo[2]; z <= box.hi[2]; ++z) {
    for (int y = box.lo[1]; y <= box.hi[1]; ++y) {
      for (int x = box.lo[0]; x <= box.hi[0]; ++x) {
        const std::uint32_t bucket = CellHash(x, y, z, mask);
        for (int j = start[bucket]; j < start[bucket + 1]; ++j) {
          const int b = order[j];
          if (b == a) continue;
          const V3 pb = positions[b];
          if (!Large(spheres[b].radius)) {
            // Its own cell only, so a bucket shared by two cells counts it once.
            if (CellOf(pb.x) != x || CellOf(pb.y) != y || CellOf(pb.z) != z) continue;
          } else if (!largeA) {
            // A large sphere is entered in every cell it reaches, so looking in a's own cell finds
            // it.
            if (x != centre[0] || y != centre[1] || z != centre[2]) continue;
          } else {
            // Two large spheres meet in the first cell both reach.
            const Box other = BoxOf(pb, spheres[b].radius);
            // Boxes starting at x 2 and 4 meet at x 4.
            if (x != std::max(box.lo[0], other.lo[0]) || y != std::max(box.lo[1], other.lo[1]) ||
                z != std::max(box.lo[2], other.lo[2])) {
              continue;
            }
          }
          visit(b);
        }
      }
    }
  }
  for (int b : everywhere) {
    if (b != a) visit(b);
  }
}

}  // namespace shc
