// Stress breaking of anchored clusters: every piece passes its load along its shortest bond
// path to the fixed pieces; vertical bonds carry a hundred times their strength, horizontal ones
// four times, and horizontal reach past 6 m adds to the demand.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/Environment.h"
#include "shc/PxWorld.h"

namespace shc {

// Marks overloaded bonds in broken and hands the clusters that lost one to SplitIslands. Each
// anchored cluster takes two passes: a breadth-first walk outward from the fixed pieces sets
// distance and reach, then the same order read backwards moves the loads inward. G is force per
// unit of mass, used unless pieceDragLoad has one entry per piece.
void PxWorld::StressBreak(const std::vector<BondC>& bonds, std::vector<int>& broken,
                          float strengthFactor, float G) {
  const int n = static_cast<int>(pieceActor.size());
  const bool drag = pieceDragLoad.size() == static_cast<size_t>(n) && n > 0;
  // The negated comparisons make NaN return early as well.
  if (!(strengthFactor > 0.0f) || (!drag && !(G > 0.0f))) return;
  const bool trackMax = platform::GetEnv("SHC_STRESSMAX").has_value();
  const bool log = platform::GetEnv("SHC_STRESSLOG").has_value();
  stressDist_.assign(n, -1);
  stressOrigin_.resize(n);
  stressReach_.assign(n, 0.0f);
  stressLoad_.assign(n, 0.0f);
  stressPos_.resize(n);
  auto usable = [&](int k) {
    return k >= 0 && static_cast<size_t>(k) < bonds.size() &&
           static_cast<size_t>(k) < broken.size() && bondKept[k] != 0 && broken[k] == 0;
  };
  std::vector<int> listed;
  std::vector<int> order;
  const int actorCount = static_cast<int>(actors.size());
  for (int a = 0; a < actorCount; ++a) {
    if (actors[a] == engine::kNone || actorAnchored[a] == 0 || actorPieces[a].size() < 2) continue;
    const std::vector<int>& pieces = actorPieces[a];
    const engine::Pose pose = ActorPose(a);
    order.clear();
    for (int p : pieces) {
      stressDist_[p] = -1;
      stressReach_[p] = 0.0f;
      stressPos_[p] = engine::Apply(pose, pieceLocalPose[p].position);
    }
    for (int p : pieces) {
      if (pieceFixed[p] == 0) continue;
      stressDist_[p] = 0;
      stressOrigin_[p] = stressPos_[p];
      order.push_back(p);
    }
    // order is both the queue and the record of the walk: it grows while being read, and distances
    // along it never decrease.
    for (size_t head = 0; head < order.size(); ++head) {
      const int u = order[head];
      for (int k : pieceBonds[u]) {
        if (!usable(k)) continue;
        const int o = bonds[k].a == u ? bonds[k].b : bonds[k].a;
        if (o < 0 || o >= n || pieceActor[o] != a || stressDist_[o] >= 0) continue;
        stressDist_[o] = stressDist_[u] + 1;
        order.push_back(o);
        const V3 d = stressPos_[o] - stressPos_[u];
        // A step steeper than 45 degrees, up or down, restarts the reach at the new piece; a
        // flatter one keeps the origin it came from. For d = (1, 0, 2), 4 > 2.5 restarts it.
        const bool steep = d.z * d.z > 0.5f * V3::Dot(d, d);
        stressOrigin_[o] = steep ? stressPos_[o] : stressOrigin_[u];
        const float dx = stressPos_[o].x - stressOrigin_[o].x;
        const float dy = stressPos_[o].y - stressOrigin_[o].y;
        stressReach_[o] = std::sqrt(dx * dx + dy * dy);
      }
    }
    for (int q : pieces) stressLoad_[q] = drag ? pieceDragLoad[q] : G * pieceMass[q];
    bool listedThis = false;
    // Going from the farthest piece inward means a piece has received every share from farther out
    // before it passes its own load on.
    for (size_t i = order.size(); i-- > 0;) {
      const int q = order[i];
      const int D = stressDist_[q];
      if (D <= 0) continue;
      float S = 0.0f, L = 0.0f;
      for (int k : pieceBonds[q]) {
        if (!usable(k)) continue;
        const int o = bonds[k].a == q ? bonds[k].b : bonds[k].a;
        if (o < 0 || o >= n || pieceActor[o] != a) continue;
        if (stressDist_[o] == D - 1) S += bonds[k].strength;
        if (stressDist_[o] == D) L += bonds[k].strength;
      }
      if (!(S > 0.0f)) continue;
      // Neighbours at the same distance take no load but stiffen the piece: L equal to S gives a
      // factor of 1.5.
      const float lateral = 0.5f * L / S + 1.0f;
      for (int k : pieceBonds[q]) {
        if (!usable(k)) continue;
        const int o = bonds[k].a == q ? bonds[k].b : bonds[k].a;
        if (o < 0 || o >= n || pieceActor[o] != a || stressDist_[o] != D - 1) continue;
        const float strength = bonds[k].strength;
        // Supports share the load by strength: 900 over strengths 100 and 200 becomes 300 and 600.
        // The share reaches the support even if this bond then breaks.
        const float share = stressLoad_[q] * strength / S;
        stressLoad_[o] += share;
        const V3 d = stressPos_[q] - stressPos_[o];
        // Squared cosine of the angle to vertical, counted only when q sits above its support: d =
        // (3, 0, 4) gives 16 / 25 = 0.64. Drag loads treat every bond as horizontal.
        const float down =
            !drag && d.z > 0.0f ? d.z * d.z / std::fmax(V3::Dot(d, d), 1e-12f) : 0.0f;
        // With reach 8 and down 0 the demand is (2 + 1) times the share; a bond straight down
        // ignores reach.
        const float demand =
            (std::fmax(stressReach_[q] - 6.0f, 0.0f) * (1.0f - down) + 1.0f) * share;
        const float capacity = (4.0f + 96.0f * down) * strengthFactor * strength;
        if (trackMax && demand / (capacity * lateral) > stressMax) {
          stressMax = demand / (capacity * lateral);
          stressMaxReach = stressReach_[q];
          stressMaxDown = down;
          stressMaxAt = stressPos_[q];
        }
        if (demand > capacity * lateral) {
          broken[k] = 1;
          listedThis = true;
          if (log) {
            const V3& P = stressPos_[q];
            const V3& O = stressPos_[o];
            std::printf(
                "  stress break: p (%.1f %.1f %.1f) -> o (%.1f %.1f %.1f) down %.2f reach %.1f "
                "demand %.0f cap %.0f area %.3f dist %d\n",
                P.x, P.y, P.z, O.x, O.y, O.z, down, stressReach_[q], demand, capacity,
                bonds[k].area, D);
          }
        }
      }
    }
    if (listedThis) listed.push_back(a);
  }
  // Splitting waits until the loop is over, since the loop holds references into actorPieces and
  // compares against pieceActor.
  if (!listed.empty()) SplitIslands(bonds, broken, std::move(listed));
  if (trackMax) {
    std::printf("  stress max %.2f at (%.1f %.1f %.1f) reach %.1f down %.2f, %zu clusters\n",
                stressMax, stressMaxAt.x, stressMaxAt.y, stressMaxAt.z, stressMaxReach,
                stressMaxDown, actors.size());
    stressMax = 0.0f;
  }
}

}  // namespace shc
