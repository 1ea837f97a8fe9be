#pragma once
// Bullet's side of the interface's contacts: the pair filter in the broad phase, and the
// touching shape pairs gathered from the manifolds after every step.
#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "shc/engine/BulletRecords.h"

namespace shc::engine::bullet {

/// A side of a pair as the interface's pair filter sees it.
PairSide SideOf(const btCollisionObject* object);

/// The broad phase's filter: groups and masks, never two static sides, then the scene's own.
struct PairFilterCallback : btOverlapFilterCallback {
  PairFilter keep = nullptr;
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override;
};

/// The touching shape pairs of each step, and which of them did not touch the step before.
class TouchTracker {
 public:
  /// Every manifold of the dispatcher that was stepped, split by child shapes, as pairs and
  /// their points.
  void Gather(btCollisionDispatcher& dispatcher, std::vector<ContactPair>& pairs,
              std::vector<ContactPoint>& points);

  /// Pairs this filter turns down are neither handed out nor tracked.
  PairFilter report = nullptr;

 private:
  struct Key {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    bool operator==(const Key& o) const { return a == o.a && b == o.b; }
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      return std::hash<std::uint64_t>()(k.a * 0x9e3779b97f4a7c15ull ^ k.b);
    }
  };
  // The points of one manifold that belong to one pair of child shapes.
  struct Group {
    int child0, child1;
    int count;
    int members[MANIFOLD_CACHE_SIZE];
  };

  std::unordered_set<Key, KeyHash> touches_;
  std::unordered_set<Key, KeyHash> now_;
  std::vector<Group> groups_;
};

}  // namespace shc::engine::bullet
