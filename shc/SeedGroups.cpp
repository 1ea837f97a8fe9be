/*
 * Picks seeds greedily and then assigns pieces to them, using a hash grid so that each search
 * looks only at neighbouring cells. GroupPieces first visits the pieces in a repeatable shuffled
 * order to build the seed set, and assigns groups only when that set is complete, since a later
 * seed may be nearer than an earlier one. A seed's index in the grid is also its group number.
 */
#include "shc/SeedGroups.h"

#include <algorithm>
#include <numeric>

#include "shc/PxWorld.h"
#include "shc/SolverMath.h"

namespace shc {

std::uint64_t SeedGrid::Key(int x, int y, int z) const {
  constexpr std::uint64_t kMask = 0x1FFFFF;
  // Each coordinate keeps its low 21 bits, so -1 becomes 0x1FFFFF. Cells 2^21 apart share a key,
  // but the distance test in NearestSeed rejects such far seeds.
  return ((static_cast<std::uint64_t>(static_cast<std::uint32_t>(z)) & kMask) << 42) |
         ((static_cast<std::uint64_t>(static_cast<std::uint32_t>(y)) & kMask) << 21) |
         (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) & kMask);
}

void SeedGrid::CellOf(const V3& p, int* x, int* y, int* z) const {
  *x = FloorCell(p.x / cell_);
  *y = FloorCell(p.y / cell_);
  *z = FloorCell(p.z / cell_);
}

void SeedGrid::Add(const V3& p) {
  int x, y, z;
  CellOf(p, &x, &y, &z);
  cells_[Key(x, y, z)].push_back(static_cast<int>(seeds_.size()));
  seeds_.push_back(p);
}

int SeedGrid::NearestSeed(const V3& p, float radius) const {
  int x, y, z;
  CellOf(p, &x, &y, &z);
  int best = -1;
  float bestDistance = radius;
  for (int dz = -1; dz <= 1; ++dz) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const auto found = cells_.find(Key(x + dx, y + dy, z + dz));
        if (found == cells_.end()) continue;
        for (int seed : found->second) {
          const float d = V3::Length(seeds_[seed] - p);
          if (d < bestDistance) {
            best = seed;
            bestDistance = d;
          }
        }
      }
    }
  }
  return best;
}

PieceGroupResult GroupPieces(const std::vector<V3>& positions, float R) {
  PieceGroupResult r;
  const int n = static_cast<int>(positions.size());
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::vector<float> key(n);
  for (int i = 0; i < n; ++i) {
    // The key depends on the piece index alone, so the same input gives the same groups.
    key[i] = HashFraction(static_cast<std::uint32_t>(i) * 0x9e3779b9u ^ 0xf2d332dfu);
  }
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key[a] < key[b]; });
  SeedGrid seeds(R);
  for (int i : order) {
    if (seeds.NearestSeed(positions[i], R) < 0) seeds.Add(positions[i]);
  }
  r.pieceGroup.assign(n, 0);
  r.groupPieces.assign(seeds.Count(), {});
  for (int i = 0; i < n; ++i) {
    // A piece that is no seed had one closer than R in the first pass, which the neighbouring
    // cells cover; a seed finds itself at distance 0.
    const int g = seeds.NearestSeed(positions[i], 2.0f * R);
    r.pieceGroup[i] = g >= 0 ? g : 0;
    if (!r.groupPieces.empty()) r.groupPieces[r.pieceGroup[i]].push_back(i);
  }
  return r;
}

}  // namespace shc
