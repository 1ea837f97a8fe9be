// Breaking bonds around hits and rebuilding the actors whose pieces no longer hang together or
// lost their anchor.
#include <algorithm>
#include <cmath>

#include "shc/PxWorld.h"

namespace shc {

engine::Pose PxWorld::ActorPose(int actor) const {
  return scene->GlobalPose(actors[actor]);
}

// A mass frame at the actor's origin needs no transform, so the pose's position is the answer.
V3 PxWorld::CentreOfMass(int actor, const engine::Pose& pose) const {
  const V3 local = scene->MassFrame(actors[actor]).position;
  if (local.x == 0.0f && local.y == 0.0f && local.z == 0.0f) return pose.position;
  return engine::Apply(pose, local);
}

// Spreads each hit from the struck piece across intact bonds and breaks those too weak for the
// force left at their distance. Flags change at once, so later hits see earlier breaks, but actors
// are split only after the whole list, which keeps pieceActor and actorPieces valid throughout.
void PxWorld::BreakAtHits(const std::vector<BondC>& bonds, std::vector<int>& broken,
                          float strengthFactor, const std::vector<Hit>& hitList) {
  const int n = static_cast<int>(pieceActor.size());
  const float factor = std::fmax(strengthFactor, 0.0f);
  std::vector<int> listed;
  std::vector<int> stack;
  std::vector<char> visited(n, 0);
  std::vector<int> touched;
  // A bond without a flag cannot break: it counts as broken already.
  auto isBroken = [&](int k) { return static_cast<size_t>(k) >= broken.size() || broken[k] != 0; };
  for (const Hit& hit : hitList) {
    const int p = hit.piece;
    if (p < 0 || p >= n || pieceActor[p] < 0) continue;
    const int a = pieceActor[p];
    if (actors[a] == engine::kNone || actorPieces[a].size() < 2 || pieceBonds[p].empty()) continue;
    int k = 0;
    double sum = 0.0;
    for (int b : pieceBonds[p]) {
      if (isBroken(b)) continue;
      ++k;
      sum += bonds[b].strength;
    }
    const float mean = k > 0 ? static_cast<float>(sum / k) * factor : 0.0f;
    // A hit counts only above half the mean strength of the piece's intact bonds; the negated test
    // also drops a force that is not a number.
    if (k == 0 || !(hit.force > 0.5f * mean)) continue;
    // The reach grows with the logarithm of the overload: a force of 400 against a mean of 100
    // gives 1 + 0.5 * 2 = 2 piece sizes. The cap of 4 is met at 64 times the mean.
    const float radius =
        std::fmin(1.0f + 0.5f * std::log2(std::fmax(hit.force / std::fmax(mean, 1e-6f), 1.0f)),
                  4.0f) *
        pieceSize[p];
    const engine::Pose pose = ActorPose(a);
    bool any = false;
    stack.assign(1, p);
    visited[p] = 1;
    touched.assign(1, p);
    while (!stack.empty()) {
      const int q = stack.back();
      stack.pop_back();
      for (int b : pieceBonds[q]) {
        if (isBroken(b)) continue;
        const BondC& bond = bonds[b];
        const V3 anchor = engine::Apply(pose, engine::Apply(pieceLocalPose[bond.a], bond.anchorA));
        const float r = V3::Length(anchor - hit.position);
        if (!(r <= radius)) continue;
        const float falloff = 1.0f - r / radius;
        // The force fades with the square of the remaining reach: at half the radius a force of
        // 400 counts as 100.
        if (falloff * falloff * hit.force > strengthFactor * bond.strength) {
          broken[b] = 1;
          any = true;
        }
        // The walk also goes on through a bond it has just broken, so a break does not shield the
        // pieces behind it.
        const int other = bond.a == q ? bond.b : bond.a;
        if (other >= 0 && other < n && !visited[other]) {
          visited[other] = 1;
          touched.push_back(other);
          stack.push_back(other);
        }
      }
    }
    // Clears only the marks this hit set, which is cheaper than wiping the whole array for each
    // hit.
    for (int t : touched) visited[t] = 0;
    if (any) listed.push_back(a);
  }
  SplitIslands(bonds, broken, std::move(listed));
}

// Replaces each listed actor that fell apart with one new actor per cluster. New actors are
// appended and the old slot stays empty, so the indices of other actors do not shift.
void PxWorld::SplitIslands(const std::vector<BondC>& bonds, const std::vector<int>& broken,
                           std::vector<int> list) {
  // An actor struck by several hits is listed several times but must be rebuilt once.
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  const int before = static_cast<int>(actors.size());
  for (int a : list) {
    if (a < 0 || a >= before || actors[a] == engine::kNone) continue;
    const std::vector<std::vector<int>> clusters =
        ConnectedClusters(actorPieces[a], bonds, broken, clusterScratch_);
    const bool anchored = actorAnchored[a] != 0;
    const bool anyFixed = std::any_of(actorPieces[a].begin(), actorPieces[a].end(),
                                      [&](int p) { return pieceFixed[p] != 0; });
    // A single cluster is left alone unless the actor was anchored and none of its pieces is
    // fixed; then it is rebuilt as a free one.
    if (clusters.size() < 2 && !(anchored && !anyFixed)) continue;
    const engine::ActorId old = actors[a];
    // Pose, velocities and centre of mass must be read before the release, as they are asked for
    // through the old handle.
    const engine::Pose pose = scene->GlobalPose(old);
    const V3 v = scene->LinearVelocity(old);
    const V3 w = scene->AngularVelocity(old);
    const V3 C = CentreOfMass(a, pose);
    scene->ReleaseActor(old, true);
    if (static_cast<size_t>(old) < actorOfHandle.size()) actorOfHandle[old] = -1;
    actors[a] = engine::kNone;
    actorPieces[a].clear();
    for (const std::vector<int>& cluster : clusters) {
      const bool fixed =
          std::any_of(cluster.begin(), cluster.end(), [&](int p) { return pieceFixed[p] != 0; });
      // actorPieces, actorAnchored and actors each grow by one per cluster, so this index is valid
      // in all three.
      const int index = static_cast<int>(actors.size());
      for (int p : cluster) pieceActor[p] = index;
      actorPieces.push_back(cluster);
      actorAnchored.push_back(fixed ? 1 : 0);
      const engine::ActorId actor = CreateActor(pose, cluster, fixed);
      actors.push_back(actor);
      RegisterActor(actor, index);
      if (!fixed) {
        if (!anchored) {
          const V3 centre = CentreOfMass(index, pose);
          // Each part keeps the motion its centre had in the whole: a spin of 2 rad/s about z and
          // an offset of 0.5 m along x add 1 m/s along y. Parts of an anchored actor skip this
          // handover.
          scene->SetLinearVelocity(actor, v + V3::Cross(w, centre - C));
          scene->SetAngularVelocity(actor, w);
        }
        scene->WakeUp(actor);
      }
    }
  }
  UpdateRebarJoints(bonds, broken);
}

}  // namespace shc
