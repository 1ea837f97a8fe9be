#pragma once
// Roughening: the flat cut faces of the pieces are refined and pushed along their normal by a
// fractal value noise of the object-space position, so that both sides of a cut move alike.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "fracture/FractureRecords.h"

namespace shc {

/// Refines and displaces the cut faces of every piece in place (vertices stay in the local
/// frame; volume and mass frame are kept). Nothing happens for roughness 0 or less. Outline,
/// crease and surface vertices stay where they are, and pieces stay closed: a surface face beside
/// a refined cut face is split at the same midpoints.
void RoughenPieces(FractureResult& result, float roughness, std::int32_t seed);

/// Value noise on the integer lattice, in [-1, 1].
float RoughNoise(const V3& p, std::uint32_t seed);

/// The key of an unordered vertex pair.
inline std::uint64_t RoughEdgeKey(std::int32_t a, std::int32_t b) {
  const std::uint32_t lo = static_cast<std::uint32_t>(a < b ? a : b);
  const std::uint32_t hi = static_cast<std::uint32_t>(a < b ? b : a);
  return (static_cast<std::uint64_t>(lo) << 32) | hi;
}

/// Class of every edge: 0 inside a flat cut region, 1 a cut edge with no partner, 2 an outline,
/// surface or crease edge (partners' normals differ by more than dot 0.999).
std::unordered_map<std::uint64_t, std::int32_t> ClassifyRoughEdges(
    const std::vector<std::int32_t>& triangles, const std::vector<std::uint8_t>& interior,
    const std::vector<V3>& normals);

}  // namespace shc
