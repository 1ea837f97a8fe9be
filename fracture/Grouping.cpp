/*
 * Gathers pieces into groups around scattered centres and strengthens the bonds inside each group.
 * GroupIds visits the pieces in a seeded shuffle, lets uncovered ones become centres, and gives
 * each piece the centre that is nearest in proportion to its radius. GroupPieces runs it once, or
 * twice for nested groups, then writes the ids and multiplies bond strengths, so those strengths
 * must already be set.
 */
#include "fracture/Grouping.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <utility>

namespace shc {

std::vector<std::int32_t> GroupIds(const FractureResult& result, float radius,
                                   const FractureSettings& settings, std::int32_t shuffleSeed,
                                   bool focusScaled) {
  const std::size_t n = result.pieces.size();
  std::vector<std::int32_t> ids(n, -1);
  // The negated test also turns away a NaN radius.
  if (n == 0 || !(radius > 0.0f)) return ids;

  V3 lo(1e30f, 1e30f, 1e30f);
  V3 hi(-1e30f, -1e30f, -1e30f);
  for (const Piece& piece : result.pieces) {
    lo = V3::Min(lo, piece.position);
    hi = V3::Max(hi, piece.position);
  }
  const float extent = std::fmax(V3::Length(hi - lo), 1e-6f);
  // With focus scaling the radius grows from 0.35 of its value at the focus to 1.65 at one extent
  // away or farther: 50 becomes 17.5 and 82.5.
  auto localRadius = [&](const V3& q) {
    if (!focusScaled) return radius;
    const float t = std::fmin(V3::Length(q - settings.focusPoint) / extent, 1.0f);
    return radius * (1.3f * t + 0.35f);
  };

  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // A seeded Fisher-Yates shuffle in wrapping unsigned arithmetic, so equal seeds give equal
  // groups.
  std::uint32_t v = 7u - static_cast<std::uint32_t>(shuffleSeed) * 1640531535u;
  for (std::size_t m = n; m >= 2; --m) {
    v = v * 1664525u + 1013904223u;
    const std::size_t j = static_cast<std::size_t>((v >> 8) % static_cast<std::uint32_t>(m));
    std::swap(order[m - 1], order[j]);
  }

  std::vector<V3> centres;
  std::vector<float> centreRadius;
  for (std::size_t index : order) {
    const V3& p = result.pieces[index].position;
    const float rp = localRadius(p);
    bool covered = false;
    for (std::size_t c = 0; c < centres.size() && !covered; ++c) {
      // Covered means closer than the mean of the two radii; with a uniform radius of 50, centres
      // end up at least 50 apart.
      covered = V3::Length(centres[c] - p) < (rp + centreRadius[c]) * 0.5f;
    }
    if (covered) continue;
    centres.push_back(p);
    centreRadius.push_back(rp);
  }

  for (std::size_t i = 0; i < n; ++i) {
    const V3& p = result.pieces[i].position;
    float best = 1e30f;
    for (std::size_t c = 0; c < centres.size(); ++c) {
      // Dividing by the centre's radius lets wide groups reach farther: 40 away at radius 50
      // scores 0.8 and beats 30 away at radius 20, which scores 1.5. A tie stays with the earlier
      // centre.
      const float score = V3::Length(centres[c] - p) / centreRadius[c];
      if (score < best) {
        best = score;
        ids[i] = static_cast<std::int32_t>(c);
      }
    }
  }
  return ids;
}

void GroupPieces(FractureResult& result, const FractureSettings& settings) {
  if (settings.groupMode <= 0 || result.pieces.empty()) return;
  // At least 1, so grouping never weakens a bond.
  const float factor = std::fmax(settings.groupFactor, 1.0f);
  const std::size_t n = result.pieces.size();
  auto valid = [n](std::int32_t piece) {
    return piece >= 0 && static_cast<std::size_t>(piece) < n;
  };

  if (settings.groupMode == 3) {
    const std::vector<std::int32_t> coarse =
        GroupIds(result, settings.groupRadius * 2.5f, settings, settings.seed + 11, false);
    const std::vector<std::int32_t> fine =
        GroupIds(result, settings.groupRadius, settings, settings.seed + 23, false);
    // Each coarse and fine pair gets its own id in order of first appearance, so a fine group that
    // straddles two coarse groups is split.
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> pairIds;
    for (std::size_t i = 0; i < n; ++i) {
      if (coarse[i] < 0 && fine[i] < 0) {
        result.pieces[i].group = -1;
        continue;
      }
      const auto key = std::make_pair(coarse[i], fine[i]);
      auto found = pairIds.find(key);
      if (found == pairIds.end()) {
        found = pairIds.emplace(key, static_cast<std::int32_t>(pairIds.size())).first;
      }
      result.pieces[i].group = found->second;
    }
    for (PieceBond& bond : result.bonds) {
      if (!valid(bond.a) || !valid(bond.b)) continue;
      const std::size_t a = static_cast<std::size_t>(bond.a);
      const std::size_t b = static_cast<std::size_t>(bond.b);
      if (coarse[a] < 0 || coarse[a] != coarse[b]) continue;
      const bool sameFine = fine[a] >= 0 && fine[a] == fine[b];
      // With factor 4 a bond inside both groups gains 16 and one inside the coarse group alone
      // gains 4; across coarse groups it is unchanged.
      bond.strength *= sameFine ? factor * factor : factor;
    }
    return;
  }

  const std::vector<std::int32_t> ids =
      GroupIds(result, settings.groupRadius, settings, settings.seed + 11, settings.groupMode == 2);
  for (std::size_t i = 0; i < n; ++i) result.pieces[i].group = ids[i];
  for (PieceBond& bond : result.bonds) {
    if (!valid(bond.a) || !valid(bond.b)) continue;
    const std::int32_t ga = ids[static_cast<std::size_t>(bond.a)];
    if (ga >= 0 && ga == ids[static_cast<std::size_t>(bond.b)]) bond.strength *= factor;
  }
}

}  // namespace shc
