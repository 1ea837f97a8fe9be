#pragma once
// Which bonds the engine world takes into account: tiny contact patches between pieces are
// dropped, but every piece keeps its largest bond.
#include <cstdint>
#include <vector>

#include "shc/SolverRecords.h"

namespace shc {

struct BondFilterResult {
  std::vector<std::uint8_t> kept;            ///< per bond
  std::vector<std::vector<int>> pieceBonds;  ///< per piece: its kept bonds, in bond order
  std::vector<float> pieceWeakestBond;       ///< per piece: N, 1e30 without a kept bond
  float weakestBond = 1e30f;
};

/// Keeps, when bondStrengthPerArea > 0, the bonds whose area is at least 5 % of the median area
/// and the largest bond of every piece (the first on ties). Bonds naming a piece outside
/// [0, pieceCount) are never kept; an empty list keeps nothing.
BondFilterResult FilterBonds(const std::vector<BondC>& bonds, int pieceCount,
                             float bondStrengthPerArea);

}  // namespace shc
