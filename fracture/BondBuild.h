#pragma once
// Cut-face texture coordinates, contact bookkeeping, bonds and face neighbours of the pieces.
#include <cstdint>
#include <vector>

#include "fracture/FractureRecords.h"

namespace shc {

/// The cut faces a piece shares with one neighbouring seed.
struct SeedContact {
  std::int32_t seed = -1;
  double area = 0.0;
  double centroidSum[3] = {0.0, 0.0, 0.0};  ///< face centroids times their areas
  std::int32_t neighbour = -1;              ///< the matched piece of that seed, or -1
};

/// Gives the cut faces of piece (mesh coordinates) planar texture coordinates scaled by uvScale
/// and gathers their areas and centroids per neighbouring seed, sorted by seed.
void CutFaceContacts(Piece& piece, const std::vector<std::int32_t>& faceSeed, float uvScale,
                     std::vector<SeedContact>& outContacts);

/// Bonds between pieces whose cut faces meet (unique, a < b, strength 1) and every piece's
/// faceNeighbour. piecesOfSeed lists each seed's pieces in order. The matching runs on up to
/// threads workers; the result does not depend on their number.
void BuildBonds(FractureResult& result, std::vector<std::vector<SeedContact>>& contacts,
                const std::vector<std::vector<std::int32_t>>& piecesOfSeed,
                const std::vector<std::vector<std::int32_t>>& faceSeeds, int threads);

}  // namespace shc
