#pragma once
// Piece grouping: neighbouring pieces gathered into chunks whose inner bonds are stronger.
#include <cstdint>
#include <vector>

#include "fracture/FractureRecords.h"

namespace shc {

/// One group id per piece for groups of the given radius around shuffled centres; all -1 when
/// there are no pieces or the radius is 0 or less.
std::vector<std::int32_t> GroupIds(const FractureResult& result, float radius,
                                   const FractureSettings& settings, std::int32_t shuffleSeed,
                                   bool focusScaled);

/// Sets every piece's group and multiplies the strength of the bonds inside a group by
/// groupFactor (squared inside a fine group of mode 3). Ungrouped pieces (id -1) are never
/// counted as one group.
void GroupPieces(FractureResult& result, const FractureSettings& settings);

}  // namespace shc
