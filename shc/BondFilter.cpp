/*
 * Marks the bonds that count by first collecting the areas of bonds with valid piece indices, then
 * taking their median and each piece's largest bond, and last keeping a bond that is large enough
 * or the largest at either end. The per-piece lists and weakest strengths are filled from kept
 * bonds alone.
 */
#include "shc/BondFilter.h"

#include <algorithm>

namespace shc {

BondFilterResult FilterBonds(const std::vector<BondC>& bonds, int pieceCount,
                             float bondStrengthPerArea) {
  BondFilterResult r;
  const int n = std::max(pieceCount, 0);
  r.kept.assign(bonds.size(), 0);
  r.pieceBonds.assign(n, {});
  r.pieceWeakestBond.assign(n, 1e30f);
  auto valid = [n](const BondC& b) { return b.a >= 0 && b.b >= 0 && b.a < n && b.b < n; };
  std::vector<float> areas;
  areas.reserve(bonds.size());
  for (const BondC& b : bonds) {
    if (valid(b)) areas.push_back(b.area);
  }
  // Without bonds there is no median to take, and nothing to keep.
  if (areas.empty() || !(bondStrengthPerArea > 0.0f)) return r;
  const size_t middle = areas.size() / 2;
  // Only the copied areas are reordered, so bond indices stay valid. An even count takes the upper
  // middle: 1, 2, 3, 4 gives 3.
  std::nth_element(areas.begin(), areas.begin() + static_cast<long>(middle), areas.end());
  const float median = areas[middle];
  std::vector<int> largest(n, -1);
  for (size_t k = 0; k < bonds.size(); ++k) {
    const BondC& b = bonds[k];
    if (!valid(b)) continue;
    for (int piece : {b.a, b.b}) {
      if (largest[piece] < 0 || b.area > bonds[largest[piece]].area) {
        largest[piece] = static_cast<int>(k);
      }
    }
  }
  for (size_t k = 0; k < bonds.size(); ++k) {
    const BondC& b = bonds[k];
    if (!valid(b)) continue;
    const int index = static_cast<int>(k);
    const bool marked = largest[b.a] == index || largest[b.b] == index;
    // With a median of 2 the limit is 0.1, so a bond of 0.08 stays only when marked.
    if (!(b.area >= 0.05f * median) && !marked) continue;
    r.kept[k] = 1;
    r.pieceBonds[b.a].push_back(index);
    // A bond from a piece to itself is listed once.
    if (b.b != b.a) r.pieceBonds[b.b].push_back(index);
    r.pieceWeakestBond[b.a] = std::min(r.pieceWeakestBond[b.a], b.strength);
    r.pieceWeakestBond[b.b] = std::min(r.pieceWeakestBond[b.b], b.strength);
    r.weakestBond = std::min(r.weakestBond, b.strength);
  }
  return r;
}

}  // namespace shc
