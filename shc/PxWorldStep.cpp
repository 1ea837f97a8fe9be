// One frame of the engine world: gravity, impulses, the breaking passes, colliders, the
// substeps under a watchdog, the jump guard, contact hits and the read-back into the bodies.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/Environment.h"
#include "shc/FlowGrid.h"
#include "shc/PxFilter.h"
#include "shc/PxWorld.h"
#include "shc/SolverMath.h"
#include "shc/World.h"
#include "vortex/WindTimeline.h"

namespace shc {
namespace {

bool EnvSet(const char* name) {
  return platform::GetEnv(name).has_value();
}

// Read once per process, so changing the variable later has no effect, unlike the EnvSet calls
// made in each Step.
bool JumpLog() {
  static const bool on = EnvSet("SHC_JUMPLOG");
  return on;
}

double Ms(double seconds) {
  return seconds * 1000.0;
}

V3 Lerp(const V3& a, const V3& b, float t) {
  return a + (b - a) * t;
}

// The array holds four rows of three floats: rows 0 to 2 are the axes and row 3, at indices 9 to
// 11, is the position.
V3 Row(const float* t, int row) {
  return V3(t[3 * row], t[3 * row + 1], t[3 * row + 2]);
}

}  // namespace

// Turns the impulses of a pair into one force at the mean contact position, and each piece of the
// pair gets the full force. Impulses of 2 and 3 N s in a substep of 1/240 s give 5 * 240 = 1200 N.
// At most 32 points are counted.
void PxWorld::onContact(const engine::ContactPair& pair, const engine::ContactPoint* points) {
  const int count = std::min(pair.pointCount, 32);
  if (count <= 0) return;
  double impulse = 0.0;
  V3 sum;
  for (int i = 0; i < count; ++i) {
    if (pair.hasImpulses) impulse += std::fabs(points[i].impulse);
    sum += points[i].position;
  }
  const V3 position = sum * (1.0f / static_cast<float>(count));
  float F = static_cast<float>(impulse / substep);
  // Piece i is stored as i + 1, so zero and the negative collider numbers give an index below zero
  // and fail the range checks.
  const int a = pair.userData[0] - 1;
  const int b = pair.userData[1] - 1;
  const int pieces = static_cast<int>(pieceMass.size());
  // Without a usable impulse, the force is what would bring the piece to the collider's speed in
  // one substep: 2 m/s, 10 kg and 1/240 s give 4800 N. A collider at rest gives zero and so no
  // hit. The negated comparison also lets a NaN in.
  if (!(F > 0.0f)) {
    const int colliders = static_cast<int>(colliderVelocity.size());
    const int k0 = -pair.userData[0] - 1000, k1 = -pair.userData[1] - 1000;
    if (k0 >= 0 && k0 < colliders && b >= 0 && b < pieces) {
      F = std::fmax(F, V3::Length(colliderVelocity[k0]) * pieceMass[b] / substep);
    }
    if (k1 >= 0 && k1 < colliders && a >= 0 && a < pieces) {
      F = std::fmax(F, V3::Length(colliderVelocity[k1]) * pieceMass[a] / substep);
    }
  }
  if (!(F > 0.0f)) return;
  if (a >= 0 && a < pieces) hits.push_back(Hit{a, position, F});
  if (b >= 0 && b < pieces) hits.push_back(Hit{b, position, F});
}

void PxWorld::SwitchCcd() {
  // Actors added since the last call are taken to have CCD on. The engine is told only about
  // changes, so this record must match its real state.
  if (actorCcd.size() < actors.size()) actorCcd.resize(actors.size(), 1);
  for (size_t a = 0; a < actors.size(); ++a) {
    const engine::ActorId actor = actors[a];
    if (actor == engine::kNone || actorAnchored[a] != 0) continue;
    // The smallest piece decides, since it is the one that can pass through something first.
    float e = 1e30f;
    for (int p : actorPieces[a]) e = std::fmin(e, pieceSize[p]);
    const float v = V3::Length(scene->LinearVelocity(actor));
    const float w = V3::Length(scene->AngularVelocity(actor));
    // CCD is wanted when a substep moves the actor by more than half its smallest piece. For 0.2 m
    // and 1/240 s without spin that is above 24 m/s. Pieces under 5 cm always get it.
    const bool wanted = e < 0.05f || (w * e + v) * substep > 0.5f * e;
    if ((wanted ? 1 : 0) != actorCcd[a]) {
      scene->SetCcd(actor, wanted);
      actorCcd[a] = wanted ? 1 : 0;
    }
  }
}

// Blends each collider's start and end transforms of the frame. In the second of four substeps t0
// is 0.25 and t1 is 0.5: the target is the pose at t1, and the velocity covers the way from t0,
// for onContact to use.
void PxWorld::MoveColliders(const std::vector<CollC>& colliders, float t0, float t1) {
  for (size_t k = 0; k < colliderActors.size(); ++k) {
    const int record = k < colliderRecord.size() ? colliderRecord[k] : static_cast<int>(k);
    if (record < 0 || record >= static_cast<int>(colliders.size())) continue;
    const CollC& c = colliders[record];
    const V3 p0 = Lerp(Row(c.start, 3), Row(c.end, 3), t0);
    const V3 p1 = Lerp(Row(c.start, 3), Row(c.end, 3), t1);
    // Blending shortens the axes: halfway between two perpendicular unit axes the length is about
    // 0.71. They must be unit length again before they become a rotation.
    const V3 x = V3::Normalized(Lerp(Row(c.start, 0), Row(c.end, 0), t1));
    const V3 y = V3::Normalized(Lerp(Row(c.start, 1), Row(c.end, 1), t1));
    const V3 z = V3::Normalized(Lerp(Row(c.start, 2), Row(c.end, 2), t1));
    engine::Pose target;
    engine::QuatFromColumns(x, y, z, target.rotation);
    target.position = p1;
    scene->SetKinematicTarget(colliderActors[k], target);
    colliderVelocity[k] = (p1 - p0) * (1.0f / substep);
  }
}

// Undoes a substep that threw a loose actor 5 m or more, or to a pose that is not finite. The
// actor returns to its saved pose at rest and its rebar joints are snapped, so they cannot pull it
// away again.
void PxWorld::JumpGuard(const std::vector<engine::Pose>& saved, bool log) {
  for (size_t a = 0; a < actors.size() && a < saved.size(); ++a) {
    const engine::ActorId actor = actors[a];
    if (actor == engine::kNone) continue;
    const engine::Pose now = scene->GlobalPose(actor);
    const float moved = V3::Length(now.position - saved[a].position);
    // Written as a negated comparison so that a NaN distance counts as a jump as well.
    if (actorAnchored[a] == 0 && (!(moved < 5.0f) || !engine::IsFinite(now))) {
      for (auto& [bond, entry] : rebarJoints) {
        if (entry.joint == engine::kNone || (entry.actor0 != actor && entry.actor1 != actor)) {
          continue;
        }
        scene->ReleaseJoint(entry.joint);
        entry.joint = engine::kNone;
        entry.snapped = true;
      }
      scene->SetGlobalPose(actor, saved[a]);
      scene->SetLinearVelocity(actor, V3());
      scene->SetAngularVelocity(actor, V3());
      ++jumpCount;
    }
    if (log && moved >= 2.0f) {
      int all = 0, toWorld = 0, toKinematic = 0;
      for (const auto& [bond, entry] : rebarJoints) {
        if (entry.joint == engine::kNone || (entry.actor0 != actor && entry.actor1 != actor)) {
          continue;
        }
        ++all;
        const engine::ActorId other = entry.actor0 == actor ? entry.actor1 : entry.actor0;
        const int index = other >= 0 && static_cast<size_t>(other) < actorOfHandle.size()
                              ? actorOfHandle[other]
                              : -1;
        // An other side that is no registered actor is counted as the world.
        if (index < 0) {
          ++toWorld;
        } else if (actorAnchored[index] != 0) {
          ++toKinematic;
        }
      }
      // Read again because the actor may just have been put back; moved still holds the distance
      // before that.
      const engine::Pose after = scene->GlobalPose(actor);
      std::printf(
          "  JUMP cluster %zu (%zu pieces, %s): %.2f m in one substep, now at (%.1f %.1f %.1f), "
          "speed %.1f m/s, %d rebar joints (%d to the world, %d to kinematic)\n",
          a, actorPieces[a].size(), actorAnchored[a] != 0 ? "fixed" : "dynamic", moved,
          after.position.x, after.position.y, after.position.z,
          V3::Length(scene->LinearVelocity(actor)), all, toWorld, toKinematic);
    }
  }
}

void PxWorld::ReadBack(World& world) {
  const int n =
      std::min(static_cast<int>(pieceActor.size()), static_cast<int>(world.bodies.size()));
  std::vector<engine::Pose> poses(actors.size());
  std::vector<char> posed(actors.size(), 0);
  for (int p = 0; p < n; ++p) {
    const int a = pieceActor[p];
    // A piece without a live actor keeps the values its body already has.
    if (a < 0 || actors[a] == engine::kNone) continue;
    // Pieces of one cluster share the actor's pose, so it is fetched once, at the first piece that
    // needs it.
    if (!posed[a]) {
      poses[a] = ActorPose(a);
      posed[a] = 1;
    }
    const engine::Pose pose = engine::Compose(poses[a], pieceLocalPose[p]);
    BodyS& body = world.bodies[p];
    body.position = pose.position;
    for (int k = 0; k < 4; ++k) body.rotation[k] = pose.rotation[k];
    body.velocity = scene->LinearVelocity(actors[a]);
    body.angularVelocity = scene->AngularVelocity(actors[a]);
    const bool still = actorAnchored[a] != 0 || scene->IsSleeping(actors[a]);
    // Only the awake bit changes, so the anchor and fixed bits survive. Anchored pieces are
    // reported as not awake even when a collider is moving near them.
    body.flags = still ? (body.flags & ~kBodyAwake) : (body.flags | kBodyAwake);
  }
}

// The breaking passes come before the substeps, so the frame already moves the separated actors.
// Each substep then drives the colliders, applies drag, simulates and turns contacts into new
// breaks, which the next substep feels.
void PxWorld::Step(const FrameIn& in, float s, int n, const std::vector<CollC>& colliders,
                   World& world, std::vector<int>& broken, float strengthFactor,
                   const std::vector<BondC>& bonds) {
  scene->SetGravity(in.gravity);

  // With no strength left, every kept bond breaks at once.
  if (strengthFactor <= 0.0f && !broken.empty()) {
    bool changed = false;
    for (size_t k = 0; k < broken.size() && k < bondKept.size(); ++k) {
      if (bondKept[k] != 0 && broken[k] == 0) {
        broken[k] = 1;
        changed = true;
      }
    }
    if (changed) {
      std::vector<int> list;
      for (size_t a = 0; a < actors.size(); ++a) {
        // A single piece cannot fall apart, so just the actors with two or more pieces are
        // rebuilt.
        if (actors[a] != engine::kNone && actorPieces[a].size() >= 2) {
          list.push_back(static_cast<int>(a));
        }
      }
      SplitIslands(bonds, broken, std::move(list));
    }
  }

  if (!in.impulses.empty()) {
    const int pieces = static_cast<int>(pieceActor.size());
    for (const Impulse& impulse : in.impulses) {
      if (!ImpulseIsFinite(impulse)) continue;
      const V3 C = impulse.centre * s;
      // The floor keeps d / R from dividing by zero.
      const float R = std::fmax(impulse.radius * s, 1e-6f);
      std::vector<Hit> collected;
      for (int i = 0; i < pieces; ++i) {
        const int a = pieceActor[i];
        if (a < 0 || actors[a] == engine::kNone) continue;
        const V3 P = engine::Apply(ActorPose(a), pieceLocalPose[i].position);
        const float d = V3::Length(P - C);
        // The force would give the piece its share of the speed within one substep, falling to
        // zero at the rim. A piece of 2 kg halfway out, with strength 5 and a substep of 1/240 s,
        // gets 2 * 5 * 0.5 * 240 = 1200 N.
        if (d <= R)
          collected.push_back(
              Hit{i, P, pieceMass[i] * impulse.strength * (1.0f - d / R) / substep});
      }
      // Breaking comes before pushing, so the fragments are actors of their own by then and each
      // gets its own direction and speed below.
      BreakAtHits(bonds, broken, strengthFactor, collected);
      const bool radial =
          impulse.direction.x == 0.0f && impulse.direction.y == 0.0f && impulse.direction.z == 0.0f;
      for (size_t a = 0; a < actors.size(); ++a) {
        if (actors[a] == engine::kNone || actorAnchored[a] != 0) continue;
        const engine::Pose pose = ActorPose(static_cast<int>(a));
        // Distance is measured from the centre of mass here, not from each piece as in the hits
        // above.
        const V3 Q = engine::Apply(pose, scene->MassFrame(actors[a]).position);
        const float d = V3::Length(Q - C);
        if (!(d <= R)) continue;
        V3 direction;
        if (!radial) {
          direction = V3::Normalized(impulse.direction);
        } else if (d > 1e-9f) {
          direction = (Q - C) * (1.0f / d);
        } else {
          // At the very centre no outward direction exists, so the push goes up.
          direction = V3(0.0f, 0.0f, 1.0f);
        }
        // A sleeping cluster, such as one put to sleep at creation, has to be awake to move.
        scene->WakeUp(actors[a]);
        // Strength is a change of speed and does not depend on mass: strength 10 at a quarter of
        // the radius adds 7.5.
        scene->AddForce(actors[a], direction * ((1.0f - d / R) * impulse.strength),
                        engine::ForceMode::kVelocityChange);
      }
    }
  }

  const int steps = std::max(n, 1);
  substep = in.frameTime / static_cast<float>(steps);
  const TnWindTimeline* wind = in.wind != nullptr && !in.wind->frames.empty() ? in.wind : nullptr;

  if (!EnvSet("SHC_NOSTRESS")) {
    // Downward gravity counts by its z part alone; for other directions the whole length is used,
    // so (3, 0, 0) gives 3.
    const float G = in.gravity.z < 0.0f ? -in.gravity.z : V3::Length(in.gravity);
    StressBreak(bonds, broken, strengthFactor, G);
  }

  if (in.flowGrid != nullptr && in.flowGrid->HasCells()) {
    // A filled pieceDragLoad makes StressBreak judge the drag loads instead of gravity. It is
    // cleared after the passes so that the next frame's gravity check does not see it.
    pieceDragLoad.assign(pieceActor.size(), 0.0f);
    std::vector<Hit> flowHits;
    FlowDrag(*in.flowGrid, in.dragFactor, &flowHits);
    if (!flowHits.empty()) BreakAtHits(bonds, broken, strengthFactor, flowHits);
    // Each broken bond shifts its load to others, so the check repeats until a pass breaks nothing
    // more, at most six times.
    for (int pass = 0; pass < 6; ++pass) {
      int before = 0, after = 0;
      for (int b : broken) before += b != 0 ? 1 : 0;
      StressBreak(bonds, broken, strengthFactor, 0.0f);
      for (int b : broken) after += b != 0 ? 1 : 0;
      if (after == before) break;
    }
    pieceDragLoad.clear();
  }

  if (wind != nullptr) {
    const double t0 = clock();
    // Tearing comes before sampling, so pieces that have just come loose are sampled too. One
    // sample at the middle of the frame serves all substeps.
    WindBreak(*wind, in, s, bonds, broken);
    SampleWind(*wind, in.frameIndex + 0.5f, s);
    windBreakMs += Ms(clock() - t0);
  }

  // On the first frame the colliders are placed directly at their start. Driving them there from
  // their creation pose would sweep them through the scene at great speed.
  if (!collidersPlaced) {
    collidersPlaced = true;
    for (size_t k = 0; k < colliderActors.size(); ++k) {
      const int record = k < colliderRecord.size() ? colliderRecord[k] : static_cast<int>(k);
      if (record < 0 || record >= static_cast<int>(colliders.size())) continue;
      const CollC& c = colliders[record];
      engine::Pose pose;
      engine::QuatFromColumns(V3::Normalized(Row(c.start, 0)), V3::Normalized(Row(c.start, 1)),
                              V3::Normalized(Row(c.start, 2)), pose.rotation);
      pose.position = Row(c.start, 3);
      scene->SetGlobalPose(colliderActors[k], pose);
    }
  }

  if (!EnvSet("SHC_ALLCCD") && !ccdFixed) SwitchCcd();

  const bool jumpLog = JumpLog();
  const bool hitLog = EnvSet("SHC_HITLOG");
  std::vector<engine::Pose> saved;
  for (int k = 0; k < steps; ++k) {
    const float t0 = static_cast<float>(k) / static_cast<float>(steps);
    const float t1 = static_cast<float>(k + 1) / static_cast<float>(steps);
    MoveColliders(colliders, t0, t1);
    {
      const double started = clock();
      if (wind != nullptr) WindDrag(in.windDragFactor, substep);
      if (in.flowGrid != nullptr && in.flowGrid->HasCells()) {
        FlowDrag(*in.flowGrid, in.dragFactor, nullptr);
      }
      windDragMs += Ms(clock() - started);
    }
    hits.clear();
    // Sized again in each substep, because the breaks of the previous one may have added actors.
    saved.resize(actors.size());
    for (size_t a = 0; a < actors.size(); ++a) {
      if (actors[a] != engine::kNone) saved[a] = ActorPose(static_cast<int>(a));
    }
    // A world stopped in an earlier frame leaves here, before the engine moves and before the
    // read-back, so its bodies keep their last values.
    if (stopped) return;
    const double started = clock();
    scene->Simulate(substep);
    const double took = clock() - started;
    simulateMs += Ms(took);
    // The engine steps on this thread, so the watchdog can only judge a step once it is
    // over; past the limit the world stops for good.
    if (took > stepTimeLimit) {
      stopped = true;
      std::printf("PhysX: a step took over %.0f s - the simulation is stopped\n", stepTimeLimit);
      return;
    }
    scene->Contacts(contactPairs_, contactPoints_);
    for (const engine::ContactPair& pair : contactPairs_) {
      FilterObject a, b;
      a.kinematic = pair.kinematic[0];
      a.word0 = pair.word0[0];
      a.word1 = pair.word1[0];
      b.kinematic = pair.kinematic[1];
      b.word0 = pair.word0[1];
      b.word1 = pair.word1[1];
      if (!PairReported(PxFilterShader(a, b), pair.newTouch)) continue;
      // The points of all pairs share one array, and firstPoint is where this pair's run begins.
      onContact(pair, contactPoints_.data() + pair.firstPoint);
    }
    // Must run before the breaks below: saved is indexed like actors, and a break can replace the
    // actors it describes.
    JumpGuard(saved, jumpLog);
    if (!hits.empty()) {
      const double damageStart = clock();
      std::vector<Hit> taken;
      // Moves the list out without copying and leaves hits empty while the breaks run.
      taken.swap(hits);
      if (hitLog) {
        int best = -1;
        for (size_t i = 0; i < taken.size(); ++i) {
          if (taken[i].force > 0.0f && (best < 0 || taken[i].force > taken[best].force)) {
            best = static_cast<int>(i);
          }
        }
        const int piece = best >= 0 ? taken[best].piece : -1;
        const float force = best >= 0 ? taken[best].force : 0.0f;
        const int cluster = piece >= 0 ? pieceActor[piece] : -1;
        const size_t size = cluster >= 0 ? actorPieces[cluster].size() : 0;
        std::printf("  hits %zu, max %.0f N on piece %d (cluster %d, %zu pieces, %s)\n",
                    taken.size(), force, piece, cluster, size,
                    cluster >= 0 && actorAnchored[cluster] != 0 ? "fixed" : "dynamic");
      }
      hitCount += static_cast<long>(taken.size());
      BreakAtHits(bonds, broken, strengthFactor, taken);
      damageMs += Ms(clock() - damageStart);
    }
  }

  const double readStart = clock();
  // Done once, after the last substep, so the bodies show the end of the frame and none of the
  // states in between.
  ReadBack(world);
  readbackMs += Ms(clock() - readStart);
}

}  // namespace shc
