/*
 * Gives each piece its size, mass, drag area and the wind that breaks it. SetMassAndStrength runs
 * the stages in a fixed order: SetPieceStatistics writes the rest positions and bounds,
 * SetPieceStrengths grades strength from them, and ApplyPeakWind corrects that strength against
 * the strongest wind PeakWindAtPieces finds at each piece. Variation comes from hashes of a group
 * or index, so the same input gives the same result again.
 */
#include "destruction/PieceStrength.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "destruction/PieceWind.h"
#include "gpu/Lowbias32.h"
#include "plugin/DestructionLog.h"
#include "plugin/ParamRead.h"
#include "plugin/TornadoParamIds.h"

namespace {

// Above this factor a piece is meant to stay and the strength stage leaves it alone.
constexpr float kLeftAlone = 100000.0f;
// Indexed by KindIndex, as is the weights array in SetPieceStatistics; the two must keep the same
// order.
constexpr float kMassFactor[4] = {1.0f, 60.0f, 4.0f, 8.0f};

int KindIndex(const TnPiece& p) {
  return std::clamp(p.kind, 0, 3);
}

Box3 SceneBox(const TnPiece& p) {
  if (p.ownNode) return p.nodeBox;
  Box3 b;
  for (const Point3& c : p.corners) b += c;
  return b;
}

uint32_t HashSeed(const TnPiece& p, size_t i) {
  // Pieces of one group share a seed and so the same draws; a piece without a group uses its
  // index, so index 2 gives 15841.
  return p.group != 0 ? static_cast<uint32_t>(p.group) : static_cast<uint32_t>(i) * 7919u + 3u;
}

float KindSpread(uint32_t h) {
  // For draws from 0 to 1 the factor lies between 0.7 and 2.3.
  return tn::Lowbias32Unit(h * 13u + 101u) * 1.6f + 0.7f;
}

struct NodeSpan {
  float low = 1e30f;
  float high = -1e30f;
};

}  // namespace

TnStrengthSettings ReadStrengthSettings(IParamBlock2* pb, TimeValue t) {
  TnStrengthSettings s;
  s.pieceWeight = tn::ParamFloat(pb, tp::pieceWeight, t);
  s.buildingWeight = tn::ParamFloat(pb, tp::buildingWeight, t);
  s.carWeight = tn::ParamFloat(pb, tp::carWeight, t);
  s.treeWeight = tn::ParamFloat(pb, tp::treeWeight, t);
  s.poleWeight = tn::ParamFloat(pb, tp::poleWeight, t);
  s.damageWind = tn::ParamFloat(pb, tp::damageWind, t);
  s.maxWind = tn::ParamFloat(pb, tp::maxWind, t);
  return s;
}

void SetPieceStatistics(TnDestruct& destruct, float u, const TnStrengthSettings& settings) {
  const float weights[4] = {settings.buildingWeight, settings.carWeight, settings.treeWeight,
                            settings.poleWeight};
  for (TnPiece& p : destruct.pieces) {
    Box3 b = SceneBox(p);
    // A piece without geometry sits at its node's base rather than at the empty box's far end.
    if (b.IsEmpty()) b = Box3(p.base, p.base);
    const Point3 w = b.Width() / u;
    p.restPosition = b.Center();
    p.size = std::max(0.3f, std::max(w.x, std::max(w.y, w.z)));
    const int k = KindIndex(p);
    // Sides count as at least 0.3 m, so a thin panel is not almost weightless: 2 by 3 by 0.1 m is
    // taken as 1.8 m3.
    p.mass = std::max(0.05f, std::max(0.3f, w.x) * std::max(0.3f, w.y) * std::max(0.3f, w.z)) *
             settings.pieceWeight * kMassFactor[k] * weights[k];
    p.bounds = Box3(b.pmin / u, b.pmax / u);
    // The mean of the three face areas, since a tumbling piece shows no fixed side: the same panel
    // gives (0.3 + 6 + 0.2) / 3 = 2.17 m2.
    p.dragArea = std::max(0.1f, (w.z * w.y + w.y * w.x + w.z * w.x) / 3.0f);
  }
}

void SetPieceStrengths(TnDestruct& destruct, float u, const TnStrengthSettings& settings) {
  std::unordered_map<uint32_t, NodeSpan> spans;
  // A full pass first, because a piece's relative height needs the whole extent of its node.
  for (const TnPiece& p : destruct.pieces) {
    NodeSpan& span = spans[p.node];
    span.low = std::min(span.low, p.bounds.pmin.z);
    span.high = std::max(span.high, p.bounds.pmax.z);
  }
  for (size_t i = 0; i < destruct.pieces.size(); ++i) {
    TnPiece& p = destruct.pieces[i];
    const float s = p.strengthFactor;
    const uint32_t h = HashSeed(p, i);
    const NodeSpan& span = spans[p.node];
    const float rel = (p.restPosition.z / u - span.low) / std::max(1.0f, span.high - span.low);
    // Up to 35% stronger towards the node's base. With s = 1, damageWind 40, a draw of 0.5 and rel
    // 0 this is 40 * 1.0 * 1.35 = 54.
    p.strength = s * settings.damageWind * (tn::Lowbias32Unit(h) * 0.5f + 0.75f) *
                 ((1.0f - rel) * 0.35f + 1.0f);
    if (s < kLeftAlone) {
      // Caps strength by the tornado's own wind: maxWind 90 and s = 1 give 49.5, so the 54 above
      // is cut. The spread follows the cap and can lift other kinds over it.
      p.strength = std::min(p.strength, 0.55f * settings.maxWind * std::min(s, 1.6f));
      if (p.kind != kTnPieceBuilding) p.strength *= KindSpread(h);
    }
    const uint32_t k = static_cast<uint32_t>(i);
    // Seeded by index, not group, so grouped pieces still get different axes. The 0.001 avoids
    // normalizing a zero vector when all three draws are 0.5.
    p.axis = Point3(tn::Lowbias32Unit(3u * k + 1u) - 0.5f, tn::Lowbias32Unit(5u * k + 2u) - 0.5f,
                    tn::Lowbias32Unit(11u * k + 4u) - 0.5f + 0.001f)
                 .Normalize();
  }
}

std::vector<float> PeakWindAtPieces(const TnDestruct& destruct,
                                    const std::vector<tn::VortexParams>& track, int first, int last,
                                    float u) {
  const size_t n = destruct.pieces.size();
  std::vector<float> peak(n, 0.0f);
  // Both end frames count, limited to the records there are; 64-bit sums avoid overflow, and an
  // empty range leaves every peak at 0.
  const long long frames =
      std::max<long long>(0, std::min<long long>(static_cast<long long>(last) - first + 1,
                                                 static_cast<long long>(track.size())));
  // A pure function of each piece: each iteration writes only its own entry.
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i != r.end(); ++i) {
      const Point3 at = destruct.pieces[i].restPosition / u;
      float best = 0.0f;
      for (long long f = 0; f < frames; ++f)
        best = std::max(best, TnWindAt(track[static_cast<size_t>(f)], at).Length());
      peak[i] = best;
    }
  });
  return peak;
}

void ApplyPeakWind(TnDestruct& destruct, const std::vector<float>& peakWind) {
  float strongest = 0.0f;
  for (const float w : peakWind) strongest = std::max(strongest, w);
  for (size_t i = 0; i < destruct.pieces.size() && i < peakWind.size(); ++i) {
    TnPiece& p = destruct.pieces[i];
    const float s = p.strengthFactor;
    if (s > kLeftAlone) continue;
    const float w = peakWind[i];
    // Away from the strongest wind a piece is raised above its own peak so that it holds: a peak
    // of 20 against 100 needs at least 23.
    if (w < 0.45f * strongest) {
      p.strength = std::max(p.strength, 1.1f * w + 1.0f);
      continue;
    }
    const uint32_t h = HashSeed(p, i);
    const float share =
        std::min(0.95f, (tn::Lowbias32Unit(h + 17u) * 0.25f + 0.7f) * std::sqrt(std::min(1.6f, s)));
    // Near the path strength is cut below the local peak so that the piece gives way: s = 1, a
    // draw of 0.5 and a peak of 60 allow 0.825 * 60 = 49.5. For other kinds the spread can raise
    // it past the peak again, so some stay.
    p.strength = std::min(p.strength, share * w);
    if (p.kind != kTnPieceBuilding) p.strength *= KindSpread(h);
  }
}

void SetMassAndStrength(TnDestruct& destruct, const std::vector<tn::VortexParams>& track, int first,
                        int last, float u, const TnStrengthSettings& settings) {
  SetPieceStatistics(destruct, u, settings);
  SetPieceStrengths(destruct, u, settings);
  ApplyPeakWind(destruct, PeakWindAtPieces(destruct, track, first, last, u));
  LogLine("stats + strength done, %d chunks", static_cast<int>(destruct.pieces.size()));
}
