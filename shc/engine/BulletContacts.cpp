/*
 * Decides which objects may collide and turns Bullet's manifolds into the contact pairs the scene
 * hands out. The filter callback turns pairs down in the broad phase; after the step Gather splits
 * each remaining manifold by child shapes and keeps the points within reach. Both rely on SideOf,
 * which takes an object without a user pointer for a static one. Gather remembers the touching
 * pairs of its last call, so it has to run once after every step for the new-touch flag to hold.
 */
#include "shc/engine/BulletContacts.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace shc::engine::bullet {

PairSide SideOf(const btCollisionObject* object) {
  PairSide side;
  const auto* actor = static_cast<const BtActor*>(object->getUserPointer());
  if (actor == nullptr) {
    side.isStatic = true;
    return side;
  }
  side.kinematic = actor->kinematic;
  // These words join those of all the actor's shapes, because at this level it is not known which
  // child will touch.
  side.word0 = actor->allWord0;
  side.word1 = actor->allWord1;
  return side;
}

bool PairFilterCallback::needBroadphaseCollision(btBroadphaseProxy* p0,
                                                 btBroadphaseProxy* p1) const {
  // Each side's mask must accept the other's group; one refusal is enough.
  if ((p0->m_collisionFilterGroup & p1->m_collisionFilterMask) == 0 ||
      (p1->m_collisionFilterGroup & p0->m_collisionFilterMask) == 0) {
    return false;
  }
  const PairSide a = SideOf(static_cast<const btCollisionObject*>(p0->m_clientObject));
  const PairSide b = SideOf(static_cast<const btCollisionObject*>(p1->m_clientObject));
  if (a.isStatic && b.isStatic) return false;
  return keep == nullptr || keep(a, b);
}

// The touching pairs of the step. Bullet keeps manifold points out to its breaking distance,
// which for large compounds is tens of centimetres; a pair touches, as in PhysX, only where its
// shapes come within their two contact offsets.
void TouchTracker::Gather(btCollisionDispatcher& dispatcher, std::vector<ContactPair>& pairs,
                          std::vector<ContactPoint>& points) {
  pairs.clear();
  points.clear();
  std::unordered_set<Key, KeyHash>& now = now_;
  // The set and the group list are members so that their storage is reused from step to step.
  now.clear();
  const int manifolds = dispatcher.getNumManifolds();
  std::vector<Group>& groups = groups_;
  for (int i = 0; i < manifolds; ++i) {
    btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
    const int count = m->getNumContacts();
    if (count == 0) continue;
    const btCollisionObject* o[2] = {m->getBody0(), m->getBody1()};
    // A pair that rests asleep was not stepped: its points are old.
    if (!o[0]->isActive() && !o[1]->isActive()) continue;
    const BtActor* side[2] = {static_cast<const BtActor*>(o[0]->getUserPointer()),
                              static_cast<const BtActor*>(o[1]->getUserPointer())};
    // Whole actors first: most pairs of a large scene can never report.
    if (report != nullptr && !report(SideOf(o[0]), SideOf(o[1]))) continue;
    groups.clear();
    for (int j = 0; j < count; ++j) {
      const btManifoldPoint& pt = m->getContactPoint(j);
      const int index[2] = {pt.m_index0, pt.m_index1};
      int child[2] = {0, 0};
      float reach = 0.0f;
      for (int k = 0; k < 2; ++k) {
        if (side[k] == nullptr) {
          reach += kStaticContactOffset;
          continue;
        }
        // For a lone shape the index can name a part inside it, such as a triangle, or be -1, so
        // the child stays 0.
        if (side[k]->shapes.size() > 1 && index[k] >= 0 &&
            index[k] < static_cast<int>(side[k]->shapes.size())) {
          child[k] = index[k];
        }
        reach += side[k]->contactOffset.empty() ? 0.0f : side[k]->contactOffset[child[k]];
      }
      // The distance is negative in overlap. With offsets of 0.02 and 0.01 a point 0.025 apart
      // counts and one 0.04 apart does not.
      if (!(pt.getDistance() <= reach)) continue;
      auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) {
        return x.child0 == child[0] && x.child1 == child[1];
      });
      if (g == groups.end()) {
        groups.push_back({child[0], child[1], 0, {}});
        g = groups.end() - 1;
      }
      if (g->count < MANIFOLD_CACHE_SIZE) g->members[g->count++] = j;
    }
    for (const Group& g : groups) {
      ContactPair pair;
      const int child[2] = {g.child0, g.child1};
      for (int k = 0; k < 2; ++k) {
        if (side[k] == nullptr || side[k]->shapes.empty()) continue;
        pair.actor[k] = o[k]->getUserIndex();
        pair.userData[k] = side[k]->userData[child[k]];
        pair.word0[k] = side[k]->word0[child[k]];
        pair.word1[k] = side[k]->word1[child[k]];
        pair.kinematic[k] = side[k]->kinematic;
      }
      // The first test saw the joined words: shapes with 1 and 2 showed up as 3. This one asks
      // again with the words of the two shapes that touch.
      if (report != nullptr) {
        PairSide a, b;
        a.isStatic = side[0] == nullptr;
        a.kinematic = pair.kinematic[0];
        a.word0 = pair.word0[0];
        a.word1 = pair.word1[0];
        b.isStatic = side[1] == nullptr;
        b.kinematic = pair.kinematic[1];
        b.word0 = pair.word0[1];
        b.word1 = pair.word1[1];
        if (!report(a, b)) continue;
      }
      // Static and kinematic sides are not moved by contacts, so a pair of such sides has no
      // impulse to report.
      const bool still0 = side[0] == nullptr || side[0]->kinematic;
      const bool still1 = side[1] == nullptr || side[1]->kinematic;
      pair.hasImpulses = !(still0 && still1);
      pair.firstPoint = static_cast<int>(points.size());
      for (int member = 0; member < g.count; ++member) {
        const btManifoldPoint& pt = m->getContactPoint(g.members[member]);
        ContactPoint cp;
        cp.position = FromBt((pt.getPositionWorldOnA() + pt.getPositionWorldOnB()) * 0.5f);
        cp.normal = FromBt(pt.m_normalWorldOnB);
        cp.separation = pt.getDistance();
        // The normal and the two friction impulses are perpendicular, so this is the length of
        // their sum: 3, 4 and 0 give 5.
        cp.impulse = std::sqrt(pt.m_appliedImpulse * pt.m_appliedImpulse +
                               pt.m_appliedImpulseLateral1 * pt.m_appliedImpulseLateral1 +
                               pt.m_appliedImpulseLateral2 * pt.m_appliedImpulseLateral2);
        points.push_back(cp);
      }
      pair.pointCount = g.count;
      // The actor index fills the upper 32 bits and the child the lower: actor 2, child 1 is
      // 0x200000001.
      std::uint64_t k0 =
          (static_cast<std::uint64_t>(static_cast<std::uint32_t>(pair.actor[0])) << 32) |
          static_cast<std::uint32_t>(g.child0);
      std::uint64_t k1 =
          (static_cast<std::uint64_t>(static_cast<std::uint32_t>(pair.actor[1])) << 32) |
          static_cast<std::uint32_t>(g.child1);
      // Bullet may list the two bodies in either order; without sorting, a lasting touch could
      // look new.
      if (k1 < k0) std::swap(k0, k1);
      const Key key{k0, k1};
      pair.newTouch = touches_.find(key) == touches_.end();
      now.insert(key);
      pairs.push_back(pair);
    }
  }
  // This step's keys become the reference for the next call, and the old set's storage is cleared
  // and refilled then.
  touches_.swap(now);
}

}  // namespace shc::engine::bullet
