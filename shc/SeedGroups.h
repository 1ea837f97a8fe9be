#pragma once
// Grouping of pieces around random seeds at least a radius apart: the wind tears a group loose
// as a whole.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "fracture/V3.h"

namespace shc {

/// Seeds kept in cubic cells of the grouping radius.
class SeedGrid {
 public:
  explicit SeedGrid(float radius) : cell_(radius) {}
  /// Adds a seed; its index is the number of seeds before it.
  void Add(const V3& p);
  /// The seed nearest to p within the 27 cells around p's cell and strictly closer than
  /// radius, or -1.
  int NearestSeed(const V3& p, float radius) const;
  int Count() const { return static_cast<int>(seeds_.size()); }

 private:
  std::uint64_t Key(int x, int y, int z) const;
  void CellOf(const V3& p, int* x, int* y, int* z) const;

  float cell_;
  std::vector<V3> seeds_;
  std::unordered_map<std::uint64_t, std::vector<int>> cells_;
};

struct PieceGroupResult {
  std::vector<int> pieceGroup;                ///< per piece: its seed
  std::vector<std::vector<int>> groupPieces;  ///< per seed: its pieces in piece order
};

/// Groups pieces at the given positions (m) with radius R > 0: pieces visited in the order of
/// their hash become seeds when no seed is closer than R; each piece joins its nearest seed
/// within 2R (seed 0 when none is found).
PieceGroupResult GroupPieces(const std::vector<V3>& positions, float R);

}  // namespace shc
