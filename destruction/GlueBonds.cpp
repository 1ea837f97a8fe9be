/*
 * Finds which glued pieces touch, bonds them, and decides which bottom pieces hold to the ground
 * and how firmly. BuildGlueBonds enters the boxes into a grid, tests the pairs that share a cell,
 * and sets the strengths in a second pass, because they depend on the final bond counts.
 * SetAnchors reads bounds, break forces and radii, but no bonds. Both add to lists and counters in
 * the state, so a second run on the same state would pile up on the first. Random choices are
 * hashed from piece indices and repeat from run to run.
 */
#include "destruction/GlueBonds.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "destruction/SolverSettings.h"
#include "gpu/Lowbias32.h"

namespace {

constexpr double kMaxCellsPerPiece = 1 << 20;

// Boxes closer than this on every axis count as touching: cut faces of neighbours meet only
// up to the cutter's roughness.
float GlueTolerance(const TnPiece& a, const TnPiece& b) {
  // Sizes 1 and 2 give 0.04 * 1 + 0.03 = 0.07; the smaller piece decides, so a large one does not
  // reach out to distant crumbs.
  return 0.04f * std::min(a.size, b.size) + 0.03f;
}

bool BoxesTouch(const Box3& a, const Box3& b, float tol) {
  for (int k = 0; k < 3; ++k)
    if (a.pmin[k] > b.pmax[k] + tol || b.pmin[k] > a.pmax[k] + tol) return false;
  return true;
}

// Infinite or NaN corners have no cell coordinates, and an inverted box covers nothing.
bool UsableBox(const Box3& b) {
  for (int k = 0; k < 3; ++k)
    if (!std::isfinite(b.pmin[k]) || !std::isfinite(b.pmax[k]) || b.pmin[k] > b.pmax[k])
      return false;
  return true;
}

}  // namespace

void BuildGlueBonds(TnSolverState& s) {
  const size_t n = s.Count();
  double sizeSum = 0.0;
  size_t gluedCount = 0;
  for (size_t i = 0; i < n; ++i)
    if (s.glued[i]) {
      sizeSum += s.Piece(static_cast<uint32_t>(i)).size;
      ++gluedCount;
    }
  // One and a half mean sizes, so a typical box covers few cells: a mean of 2 gives 3, a mean of
  // 0.2 the floor of 0.5. The fallback avoids dividing by zero.
  const float cell =
      gluedCount ? std::max(0.5f, static_cast<float>(1.5 * sizeSum / gluedCount)) : 4.0f;

  // (cell key, piece) for every cell a glued piece's box covers; sorted, equal keys form a cell
  // with its pieces in index order.
  std::vector<std::pair<uint64_t, uint32_t>> entries;
  for (uint32_t i = 0; i < n; ++i) {
    if (!s.glued[i]) continue;
    const Box3& b = s.Piece(i).bounds;
    if (!UsableBox(b)) continue;
    int64_t lo[3], hi[3];
    double cells = 1.0;
    for (int k = 0; k < 3; ++k) {
      lo[k] = TnCellCoord(b.pmin[k], cell);
      hi[k] = TnCellCoord(b.pmax[k], cell);
      // Counted in double, since the product of three wide spans could overflow an integer.
      cells *= static_cast<double>(hi[k] - lo[k] + 1);
    }
    // Cut pieces are at most a few cells wide; one spanning millions is no wall part and gets
    // no glue rather than an entry in every cell.
    if (cells > kMaxCellsPerPiece) continue;
    for (int64_t z = lo[2]; z <= hi[2]; ++z)
      for (int64_t y = lo[1]; y <= hi[1]; ++y)
        for (int64_t x = lo[0]; x <= hi[0]; ++x) entries.emplace_back(TnCellKey(x, y, z), i);
  }
  std::sort(entries.begin(), entries.end());

  std::unordered_set<uint64_t> seen;
  for (size_t begin = 0; begin < entries.size();) {
    size_t end = begin + 1;
    while (end < entries.size() && entries[end].first == entries[begin].first) ++end;
    for (size_t p = begin; p < end; ++p)
      for (size_t q = p + 1; q < end; ++q) {
        const uint32_t a = entries[p].second;
        const uint32_t b = entries[q].second;
        // Index order within a cell puts the lower index in the upper half, so a pair sharing
        // several cells has one key and is bonded once.
        const uint64_t pair = (static_cast<uint64_t>(a) << 32) | b;
        if (seen.count(pair)) continue;
        const TnPiece& pa = s.Piece(a);
        const TnPiece& pb = s.Piece(b);
        if (!BoxesTouch(pa.bounds, pb.bounds, GlueTolerance(pa, pb))) continue;
        seen.insert(pair);
        // Where a list is full, the pairs met first in key order keep their places.
        if (s.bondListSize[a] >= kTnMaxBonds || s.bondListSize[b] >= kTnMaxBonds) continue;
        TnGlueBond bond;
        bond.a = a;
        bond.b = b;
        bond.restLength = (s.position[b] - s.position[a]).Length();
        const uint32_t index = static_cast<uint32_t>(s.bonds.size());
        s.bonds.push_back(bond);
        // Both lists hold indices into s.bonds, so bonds must not be reordered or erased
        // afterwards.
        s.bondList[a][s.bondListSize[a]++] = index;
        s.bondList[b][s.bondListSize[b]++] = index;
        ++s.bondCount[a];
        ++s.bondCount[b];
      }
    begin = end;
  }

  for (TnGlueBond& bond : s.bonds) {
    const float na = static_cast<float>(std::max(1, s.bondCount[bond.a]));
    const float nb = static_cast<float>(std::max(1, s.bondCount[bond.b]));
    const int32_t ga = s.Piece(bond.a).group;
    // Group 0 means no group, so two such pieces do not get the doubled strength.
    const bool sameGroup = ga != 0 && ga == s.Piece(bond.b).group;
    // Each piece spreads its break force over its bonds and the larger share counts: 600 over 3
    // bonds against 500 over 1 gives 500, before the hashed variation and the settings.
    bond.strength = (0.85f + 0.3f * tn::Lowbias32Unit(bond.b ^ (bond.a * 0x9E3779B1u))) *
                    std::max(s.breakForce[bond.a] / na, s.breakForce[bond.b] / nb) *
                    s.cfg.bondStrength * (sameGroup ? 2.0f : 1.0f);
  }
}

void SetAnchors(TnSolverState& s, const std::vector<tn::VortexParams>& track) {
  const size_t n = s.Count();
  std::unordered_map<uint32_t, float> nodeBottom;
  if (n == 0) {
    s.groundHeight = track.empty() ? 0.0f : track.front().z;
  } else {
    s.groundHeight = s.Piece(0).bounds.pmin.z;
    for (uint32_t i = 0; i < n; ++i) {
      const TnPiece& p = s.Piece(i);
      s.groundHeight = std::min(s.groundHeight, p.bounds.pmin.z);
      // A node seen before keeps its entry, which is then lowered to the new bottom if that is
      // deeper.
      const auto [at, fresh] = nodeBottom.emplace(p.node, p.bounds.pmin.z);
      if (!fresh) at->second = std::min(at->second, p.bounds.pmin.z);
    }
  }
  constexpr float kBaseBand = 0.6f;
  const float remnants = s.cfg.remnants;
  for (uint32_t i = 0; i < n; ++i) {
    if (!s.glued[i]) continue;
    const TnPiece& p = s.Piece(i);
    const float bottom = p.bounds.pmin.z;
    // The node's own bottom counts too, so a house on a slope gets a base: with its lowest bottom
    // at 5.0 above the ground, a piece at 5.4 qualifies.
    const bool base =
        bottom - nodeBottom[p.node] <= kBaseBand || bottom - s.groundHeight <= kBaseBand;
    if (!base) continue;
    // With remnants at 0.5, a strong piece stays with chance 0.8, another with 0.35.
    const float chance =
        p.strengthFactor >= 1.5f ? std::min(1.0f, 1.6f * remnants) : 0.7f * remnants;
    if (tn::Lowbias32Unit(977u * i + 5u) < chance) {
      s.anchor[i] = kTnRemnantAnchor;
      ++s.remnants;
    } else {
      // A different seed keeps this draw apart from the one above. With remnants at 0 the anchor
      // is exactly 1.2 times the break force.
      s.anchor[i] = (tn::Lowbias32Unit(977u * i + 6u) * 3.0f * remnants + 1.2f) * s.breakForce[i];
    }
  }
  for (uint32_t i = 0; i < n; ++i)
    if (s.anchor[i] > 0.0f) ++s.anchored;
  for (uint32_t i = 0; i < n; ++i) s.largestRadius = std::max(s.largestRadius, s.radius[i]);
  // Two pieces touch within twice the largest radius at most, which sets the cell size between the
  // limits: a radius of 1.5 gives 3, one of 0.1 gives 0.5.
  s.collisionCell = std::max(0.5f, std::min(12.0f, 2.0f * s.largestRadius));
}
