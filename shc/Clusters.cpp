// Clusters of pieces held together by kept, unbroken bonds, and the engine actor of one cluster.
#include <algorithm>
#include <cmath>

#include "platform/Environment.h"
#include "shc/ClusterMass.h"
#include "shc/PxWorld.h"

namespace shc {

// Searches depth first along pieceBonds from each unvisited entry of list. position is the
// caller's scratch map from piece to index in list: it must hold -1 throughout on entry and is
// handed back that way. A piece should stand in list only once, because the visited marks go by
// list index.
std::vector<std::vector<int>> PxWorld::ConnectedClusters(const std::vector<int>& list,
                                                         const std::vector<BondC>& bonds,
                                                         const std::vector<int>& broken,
                                                         std::vector<int>& position) const {
  const int n = static_cast<int>(pieceBonds.size());
  if (position.size() < static_cast<size_t>(n)) position.resize(n, -1);
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] >= 0 && list[i] < n) position[list[i]] = static_cast<int>(i);
  }
  std::vector<char> visited(list.size(), 0);
  std::vector<std::vector<int>> clusters;
  std::vector<int> stack;
  for (size_t start = 0; start < list.size(); ++start) {
    if (visited[start] || list[start] < 0 || list[start] >= n) continue;
    visited[start] = 1;
    stack.assign(1, list[start]);
    std::vector<int> cluster;
    while (!stack.empty()) {
      const int piece = stack.back();
      stack.pop_back();
      cluster.push_back(piece);
      for (int k : pieceBonds[piece]) {
        if (k < 0 || static_cast<size_t>(k) >= bonds.size() || bondKept[k] == 0) continue;
        // broken may be shorter than bonds; a bond past its end counts as unbroken.
        if (static_cast<size_t>(k) < broken.size() && broken[k] != 0) continue;
        const int other = bonds[k].a == piece ? bonds[k].b : bonds[k].a;
        if (other < 0 || other >= n) continue;
        // A piece that is not in list still has -1 here, so a cluster never grows beyond list.
        const int at = position[other];
        if (at < 0 || visited[at]) continue;
        // Marked when pushed, not when popped, so that a piece reached over two bonds enters the
        // stack once.
        visited[at] = 1;
        stack.push_back(other);
      }
    }
    clusters.push_back(std::move(cluster));
  }
  // Only the entries set above are cleared, so the cost follows the length of list and not the
  // number of pieces.
  for (int piece : list) {
    if (piece >= 0 && piece < n) position[piece] = -1;
  }
  return clusters;
}

// Attaches one shape per piece, then sets mass and tuning. The pieces index the per-piece arrays
// without a range check, so they must be valid.
engine::ActorId PxWorld::CreateActor(const engine::Pose& pose, const std::vector<int>& pieces,
                                     bool anchored) {
  engine::Scene& engine = *scene;
  const engine::ActorId actor = engine.CreateActor(pose, anchored);
  const bool boxes = pieceBoxHalf.size() == pieceSize.size();
  const bool cluster = pieces.size() >= 2;
  std::vector<MassPart> parts;
  std::vector<float> densities;
  for (int p : pieces) {
    engine::ShapeDesc shape;
    shape.localPose = pieceLocalPose[p];
    // A box is preferred, then the hull; a piece with neither becomes a sphere of diameter
    // pieceSize with a radius of at least 0.001.
    if (boxes && pieceBoxHalf[p].x > 0.0f) {
      shape.geometry = engine::Geometry::kBox;
      shape.halfExtents = pieceBoxHalf[p];
      // The box centre is given in the piece's frame, so it goes through the local pose; the
      // rotation stays the piece's own.
      shape.localPose.position = engine::Apply(pieceLocalPose[p], pieceBoxCentre[p]);
    } else if (pieceHull[p] != engine::kNone) {
      shape.geometry = engine::Geometry::kHull;
      shape.hull = pieceHull[p];
    } else {
      shape.geometry = engine::Geometry::kSphere;
      shape.radius = std::fmax(pieceSize[p] * 0.5f, 0.001f);
    }
    // A size of 0.1 gives 0.015; sizes above about 0.133 stop at 0.02.
    shape.contactOffset = std::clamp(0.15f * pieceSize[p], 0.002f, 0.02f);
    // Shifted by one, so that piece 0 does not store a zero.
    shape.userData = p + 1;
    shape.word0 = cluster ? 1 : 0;
    // A piece without a shape enters neither parts nor densities, which keeps the two lists
    // aligned.
    if (!engine.AttachShape(actor, shape)) continue;
    MassPart part;
    part.frame = pieceLocalPose[p];
    part.volume = pieceVolume[p];
    part.inertia = pieceInertia[p];
    parts.push_back(part);
    const float own = p < static_cast<int>(pieceDensity.size()) ? pieceDensity[p] : density;
    densities.push_back(std::isfinite(own) && own > 0.0f ? own : density);
  }
  if (!anchored) {
    // The per-piece densities count only when every piece of the cluster got its shape;
    // otherwise the whole actor takes the default density.
    const bool perPiece = !pieceDensity.empty() && densities.size() == pieces.size();
    for (size_t k = 0; k < parts.size(); ++k) parts[k].density = perPiece ? densities[k] : density;
    engine.SetMassProperties(actor, ClusterMass(parts));
    engine.SetCcd(actor, !platform::GetEnv("SHC_NOCCD").has_value());
  }
  engine::ActorTuning tuning;
  tuning.linearDamping = 0.05f;
  tuning.angularDamping = 0.2f;
  // The first piece seeds the sleep threshold, so the same cluster in the same order gets the same
  // value. A hash fraction of 0.5 gives 0.01.
  const std::uint32_t first = pieces.empty() ? 0u : static_cast<std::uint32_t>(pieces[0]);
  tuning.sleepThreshold = platform::GetEnv("SHC_NOSLEEP").has_value()
                              ? 0.0f
                              : 0.01f * (0.5f + HashFraction(first * 0x9e3779b9u ^ 0xab6a9b88u));
  tuning.stabilizationThreshold = 0.005f;
  const bool more = platform::GetEnv("SHC_RITER").has_value();
  tuning.positionIterations = more ? 24 : 8;
  tuning.velocityIterations = more ? 6 : 2;
  tuning.maxDepenetrationVelocity = 2.0f;
  tuning.maxLinearVelocity = 80.0f;
  tuning.maxAngularVelocity = 60.0f;
  engine.SetTuning(actor, tuning);
  // The actor joins the scene last, with its shapes, mass and tuning in place.
  engine.AddActor(actor);
  return actor;
}

}  // namespace shc
