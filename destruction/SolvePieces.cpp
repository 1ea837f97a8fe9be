/*
 * Breaks glued pieces loose and flies them, frame by frame, against one vortex record per frame.
 * Each frame picks the standing pieces near the funnel, loads them with wind, releases unglued
 * ones, breaks overloaded bonds and anchors, then searches the bonds for clusters without an
 * anchor. Only then are the loose pieces moved through the substeps and recorded. The steps work
 * through one shared TnSolverState: the wind pass fills the loads, load breaking reads them and
 * queues pieces, and the support search empties that queue, so their order matters.
 */
#include "destruction/SolvePieces.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "destruction/GlueBonds.h"
#include "destruction/FlightStep.h"
#include "destruction/PieceWind.h"
#include "destruction/SolverState.h"
#include "host/Interface.h"
#include "platform/Keyboard.h"
#include "platform/Text.h"
#include "plugin/DestructionLog.h"

namespace {

constexpr float kWindReleaseShare = 0.15f;    // of the wind, the speed of a piece it tears off
constexpr float kSupportReleaseShare = 0.1f;  // of the wind, the speed of a falling cluster
constexpr float kFirstFrameAnchor = 1.5f;     // x F: what holds an unsupported cluster at start
constexpr int kLoadPasses = 3;
constexpr int kProgressFrames = 8;

using State = TnSolverState;

// Standing pieces near the funnel: the only ones the wind can load this frame.
void ActiveSet(const State& s, const tn::VortexParams& v, std::vector<uint32_t>& active) {
  active.clear();
  const float cx = v.x + 0.5f * v.leanX;
  const float cy = v.y + 0.5f * v.leanY;
  // With a core radius of 10 the reach is 100, and a piece of size 30 still counts up to about 104
  // (the root of 10000 + 900). The centre lies half the lean away from the vortex position.
  const float reach = 6.0f * v.coreRadius + 40.0f;
  for (uint32_t i = 0; i < s.Count(); ++i) {
    if (!s.resting[i]) continue;
    const float dx = s.position[i].x - cx;
    const float dy = s.position[i].y - cy;
    const float size = s.Piece(i).size;
    if (dx * dx + dy * dy < reach * reach + size * size) active.push_back(i);
  }
}

// Each iteration writes only its own piece's entries, so any partition gives the same result.
void WindPass(State& s, const tn::VortexParams& v, const std::vector<uint32_t>& active,
              std::vector<float>& peakWind) {
  const auto one = [&](uint32_t i) {
    const Point3 w = TnWindAt(v, s.position[i]);
    const float speed = w.Length();
    peakWind[i] = std::max(peakWind[i], speed);
    s.load[i] = s.Piece(i).dragArea * kTnDragCoefficient * speed * speed;
    s.wind[i] = w;
  };
  if (active.size() == 1) {
    one(active.front());
    return;
  }
  tbb::parallel_for(tbb::blocked_range<size_t>(0, active.size()),
                    [&](const tbb::blocked_range<size_t>& r) {
                      for (size_t k = r.begin(); k != r.end(); ++k) one(active[k]);
                    });
}

// For unglued pieces strength is compared with the wind speed itself, not with a force. A wind of
// 60 against a strength of 50 releases the piece at 15 % of the wind, a speed of 9. Pieces at or
// above kTnStayFactor are passed over here, whatever the wind.
void WindRelease(State& s, const std::vector<uint32_t>& active, int frame) {
  for (const uint32_t i : active) {
    const TnPiece& p = s.Piece(i);
    if (s.glued[i] || p.strengthFactor >= kTnStayFactor) continue;
    if (s.wind[i].Length() >= p.strength) s.Release(i, frame, s.wind[i] * kWindReleaseShare);
  }
}

// The load spreads evenly over the piece's bonds and its anchor, if it has one: 1200 on three
// bonds and an anchor gives 300 each. The minimum of one carrier prevents a division by zero.
float Share(const State& s, uint32_t i) {
  const int carriers = s.bondCount[i] + (s.anchor[i] > 0.0f ? 1 : 0);
  return s.load[i] / static_cast<float>(std::max(1, carriers));
}

// Bonds whose load share exceeds their strength break, then anchors that carry too much.
void LoadBreaking(State& s, const std::vector<uint32_t>& active, bool firstFrame) {
  for (int pass = 0; pass < kLoadPasses; ++pass) {
    bool broke = false;
    for (const uint32_t a : active) {
      if (!s.resting[a] || !s.glued[a]) continue;
      for (uint8_t k = 0; k < s.bondListSize[a]; ++k) {
        const uint32_t index = s.bondList[a][k];
        const TnGlueBond& bond = s.bonds[index];
        if (!bond.alive || !s.resting[bond.a] || !s.resting[bond.b]) continue;
        if (std::max(Share(s, bond.a), Share(s, bond.b)) <= bond.strength) continue;
        s.BreakBond(index);
        s.supportQueue.push_back(bond.a);
        s.supportQueue.push_back(bond.b);
        if (firstFrame) ++s.bondsBrokenAtStart;
        broke = true;
      }
      const float anchor = s.anchor[a];
      // Anchors at or above kTnRemnantThreshold hold under any load. For weaker ones the load is
      // shared with the bonds, the anchor counting as one more carrier: 900 over two bonds and the
      // anchor is 300, which pulls out an anchor of 250.
      if (anchor > 0.0f && anchor < kTnRemnantThreshold &&
          s.load[a] / static_cast<float>(s.bondCount[a] + 1) > anchor) {
        s.anchor[a] = 0.0f;
        s.supportQueue.push_back(a);
        broke = true;
      }
    }
    if (!broke) break;
  }
}

// Clusters reached from the queued pieces over alive bonds: one without any anchor is held where
// it stands on the first frame and falls on any later one.
void SupportSearch(State& s, const tn::VortexParams& v, int frame, int stamp, bool firstFrame) {
  std::vector<uint32_t> cluster;
  for (size_t q = 0; q < s.supportQueue.size(); ++q) {
    const uint32_t start = s.supportQueue[q];
    // The stamp is different in every frame, so marks from earlier frames need no clearing. Within
    // a frame a cluster is walked once, however many of its pieces are queued.
    if (!s.resting[start] || !s.glued[start] || s.visited[start] == stamp) continue;
    cluster.clear();
    cluster.push_back(start);
    s.visited[start] = stamp;
    bool anchored = false;
    // The cluster list doubles as the search queue and grows during the walk, hence the index
    // loop. The walk goes on past an anchor so that the whole cluster gets stamped.
    for (size_t m = 0; m < cluster.size(); ++m) {
      const uint32_t i = cluster[m];
      anchored = anchored || s.anchor[i] > 0.0f;
      for (uint8_t k = 0; k < s.bondListSize[i]; ++k) {
        const TnGlueBond& bond = s.bonds[s.bondList[i][k]];
        if (!bond.alive) continue;
        const uint32_t j = bond.a == i ? bond.b : bond.a;
        if (!s.resting[j] || s.visited[j] == stamp) continue;
        s.visited[j] = stamp;
        cluster.push_back(j);
      }
    }
    if (anchored) continue;
    for (const uint32_t i : cluster) {
      if (firstFrame) {
        // A break force of 200 gives an anchor of 300. From then on it counts as support and as a
        // load carrier, and below the remnant threshold it can be pulled out like any other.
        s.anchor[i] = kFirstFrameAnchor * s.breakForce[i];
        continue;
      }
      s.Release(i, frame, TnWindAt(v, s.position[i]) * kSupportReleaseShare);
      if (s.glued[i]) s.AddCollapse(i, frame);
    }
    if (!firstFrame) s.fell += static_cast<int>(cluster.size());
  }
  s.supportQueue.clear();
}

// Each piece appends to its own track only.
void RecordTracks(State& s, int lastFrame) {
  tbb::parallel_for(
      tbb::blocked_range<uint32_t>(0, static_cast<uint32_t>(s.Count()), 256),
      [&](const tbb::blocked_range<uint32_t>& r) {
        for (uint32_t i = r.begin(); i != r.end(); ++i) {
          TnPiece& p = s.Piece(i);
          if (s.resting[i] || !p.Breaks()) continue;
          // Room for the rest of the solve is reserved once: breaking at frame 10 with the last
          // frame at 100 makes 91 records.
          if (p.track.empty())
            p.track.reserve(static_cast<size_t>(lastFrame - p.breakFrame + 1) * kTnTrackStride);
          const Point3 at = s.position[i] * s.unitsPerMetre;
          const Quat& q = s.orientation[i];
          p.track.insert(p.track.end(), {at.x, at.y, at.z, q.x, q.y, q.z, q.w});
        }
      });
}

void Report(const State& s, std::wstring& report) {
  int standing = 0;
  for (uint32_t i = 0; i < s.Count(); ++i)
    if (s.glued[i] && s.resting[i]) ++standing;
  report = platform::FormatW(
      L"\nglue: %d bonds; %d remnant anchors; %d collisions, %d pieces knocked loose by debris; "
      L"%d glued pieces still standing",
      static_cast<int>(s.bonds.size()), s.remnants, s.collisions, s.knocks, standing);
  if (s.cfg.roofs && s.cfg.roofs->loaded)
    report += L"\nCity roofs: " + std::to_wstring(s.roofStrikes) +
              L" debris strikes on standing buildings";
  report += L"\nanchors " + std::to_wstring(s.anchored) + L", bonds broken at start " +
            std::to_wstring(s.bondsBrokenAtStart) + L", fell (no support) " +
            std::to_wstring(s.fell) + L" of which at start " + std::to_wstring(s.fellAtStart);
}

}  // namespace

TnSolveOutcome SolvePieces(TnDestruct& destruct, const std::vector<tn::VortexParams>& track,
                           int firstFrame, int lastFrame, float unitsPerMetre,
                           const TnSolverCfg& cfg, std::vector<float>& peakWind,
                           std::wstring& report) {
  TnSolveOutcome outcome;
  // An array that is already long enough keeps its old peaks, which WindPass only raises. For the
  // peaks of this solve alone, pass an empty or zeroed array.
  if (peakWind.size() < destruct.pieces.size()) peakWind.resize(destruct.pieces.size(), 0.0f);
  if (!(unitsPerMetre > 0.0f)) unitsPerMetre = 1.0f;
  // A short track ends the solve at its last record rather than reading past it.
  const long long frames = std::min<long long>(static_cast<long long>(lastFrame) - firstFrame + 1,
                                               static_cast<long long>(track.size()));
  // Frames 0 to 100 with 60 records end at 59. An empty track or a reversed range puts last before
  // firstFrame, and the loop does not run.
  const int last = frames > 0 ? static_cast<int>(firstFrame + frames - 1) : firstFrame - 1;

  State s(destruct, cfg, unitsPerMetre);
  BuildGlueBonds(s);
  LogLine("  solver: %zu bonds built", s.bonds.size());
  SetAnchors(s, track);

  Interface* ip = GetCOREInterface();
  std::vector<uint32_t> active;
  for (int f = firstFrame; f <= last; ++f) {
    const tn::VortexParams& v = track[static_cast<size_t>(f - firstFrame)];
    const bool first = f == firstFrame;
    ActiveSet(s, v, active);
    WindPass(s, v, active, peakWind);
    WindRelease(s, active, f);
    LoadBreaking(s, active, first);
    // Only active pieces get a fresh load each frame. Without this reset, a piece that left the
    // active set would still bring its old load to a bond shared with an active neighbour.
    for (const uint32_t i : active) s.load[i] = 0.0f;
    // Every glued piece is queued at the start, whether or not a bond broke, so that clusters
    // without an anchor are found and held now instead of falling later.
    if (first)
      for (uint32_t i = 0; i < s.Count(); ++i)
        if (s.glued[i]) s.supportQueue.push_back(i);
    SupportSearch(s, v, f, f - firstFrame + 1, first);
    s.BuildFlyingSet();
    s.BuildLooseBonds();
    for (int sub = 0; sub < kTnSubsteps; ++sub) FlightStep(s, v, f, sub);
    RecordTracks(s, last);
    if ((f - firstFrame) % kProgressFrames == 0 && ip)
      ip->ReplacePrompt(platform::FormatW(L"QuorvaneTornado: breaking frame %d / %d  (%d flying)",
                                          f, lastFrame, static_cast<int>(s.flying.size()))
                            .c_str());
    // Polled after the frame is solved and recorded, so stoppedFrame is a complete frame. Break
    // frames and tracks written so far are not rolled back.
    if (platform::EscPressed()) {
      outcome.stopped = true;
      outcome.stoppedFrame = f;
      break;
    }
  }

  outcome.bonds = s.bonds.size();
  outcome.remnants = static_cast<size_t>(s.remnants);
  if (outcome.stopped) {
    report = platform::FormatW(
        L"The destruction was stopped with Esc at frame %d of %d-%d: nothing was stored.",
        outcome.stoppedFrame, firstFrame, lastFrame);
    return outcome;
  }
  Report(s, report);
  return outcome;
}
