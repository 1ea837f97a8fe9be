// The tornado on the engine world: wind thresholds that tear pieces loose, the wind sampled at
// every piece, box drag on the dynamic actors, and the optional flow grid.
#include <algorithm>
#include <cmath>

#include "shc/FlowGrid.h"
#include "shc/PxWorld.h"
#include "shc/ThreadPool.h"
#include "vortex/VortexModel.h"
#include "vortex/WindTimeline.h"

namespace shc {
namespace {

// The declared count and the stored frames may differ, so the smaller wins and a negative count
// gives zero. With 120 declared and 100 stored the result is 100, which keeps every index below it
// inside wind.frames.
int FrameCount(const TnWindTimeline& wind) {
  return static_cast<int>(
      std::min<size_t>(static_cast<size_t>(std::max(wind.frameCount, 0)), wind.frames.size()));
}

V3 VortexAt(const tn::VortexParams& params, const V3& p) {
  const tn::V3f w = VortexWindAt(params, p.x, p.y, p.z);
  return V3(w.x, w.y, w.z);
}

// Converts a world point in metres to the vortex model's units by dividing by s (metres per unit,
// not zero) and by the timeline's scale. A scale that is zero, negative or not finite counts as 1.
// With s = 0.01 and scale 2, x = 3 becomes 150.
V3 VortexPoint(const TnWindTimeline& wind, const V3& p, float s) {
  const float scale = wind.scale > 0.0f && std::isfinite(wind.scale) ? wind.scale : 1.0f;
  return p * (1.0f / (s * scale));
}

}  // namespace

// Sample indexes both arrays with one number, so both must hold exactly nx * ny * nz entries. The
// product is taken in long long because it can exceed an int.
bool FlowGrid::HasCells() const {
  const long long cells = static_cast<long long>(nx) * ny * nz;
  return nx > 0 && ny > 0 && nz > 0 && static_cast<long long>(weights.size()) == cells &&
         static_cast<long long>(velocities.size()) == cells;
}

// Reads the one cell that contains p, without blending neighbours. The outputs are zeroed first,
// so a point outside the grid or an unusable grid reads as no flow.
bool FlowGrid::Sample(const V3& p, float* weight, V3* velocity) const {
  *weight = 0.0f;
  *velocity = V3();
  if (weights.empty() || !HasCells() || !(cell > 0.0f)) return false;
  const V3 g = (p - origin) * (1.0f / cell);
  const float fx = std::floor(g.x), fy = std::floor(g.y), fz = std::floor(g.z);
  // Written so that NaN lands outside too.
  if (!(fx >= 0.0f && fy >= 0.0f && fz >= 0.0f && fx < nx && fy < ny && fz < nz)) return false;
  // x runs fastest, then y, then z. With nx = 4 and ny = 3, cell (1, 2, 1) is entry 4 * (3 * 1 +
  // 2) + 1 = 21.
  const size_t at = static_cast<size_t>(nx) * (static_cast<size_t>(ny) * static_cast<size_t>(fz) +
                                               static_cast<size_t>(fy)) +
                    static_cast<size_t>(fx);
  *weight = weights[at];
  *velocity = velocities[at];
  return *weight > 0.0f;
}

V3 PxWorld::WindAt(const TnWindTimeline& wind, const V3& p, float f, float s) {
  const int count = FrameCount(wind);
  if (count <= 0) return V3();
  const V3 q = VortexPoint(wind, p, s);
  // Frames outside the run hold its first or last wind. With firstFrame 10 and five frames, f =
  // 12.25 gives t = 2.25, a quarter of the way from frame 2 to frame 3; f = 20 gives t = 4, where
  // k1 equals k0 and no blend is needed.
  const float t =
      std::clamp(f - static_cast<float>(wind.firstFrame), 0.0f, static_cast<float>(count - 1));
  const int k0 = static_cast<int>(std::floor(t));
  const int k1 = std::min(k0 + 1, count - 1);
  const float mix = t - static_cast<float>(k0);
  const V3 a = VortexAt(wind.frames[k0], q);
  if (k1 == k0 || mix == 0.0f) return a;
  const V3 b = VortexAt(wind.frames[k1], q);
  return a + (b - a) * mix;
}

// Compares the wind at each live piece with that piece's threshold, marks the bonds that give way
// in broken, and hands the affected actors to SplitIslands in one go.
void PxWorld::WindBreak(const TnWindTimeline& wind, const FrameIn& in, float s,
                        const std::vector<BondC>& bonds, std::vector<int>& broken) {
  const int n = static_cast<int>(pieceActor.size());
  auto live = [&](int p) { return pieceActor[p] >= 0 && actors[pieceActor[p]] != engine::kNone; };
  std::vector<V3> at(n);
  std::vector<engine::Pose> poses(actors.size());
  std::vector<char> posed(actors.size(), 0);
  for (int p = 0; p < n; ++p) {
    if (!live(p)) continue;
    const int a = pieceActor[p];
    // The pose is fetched once per actor and shared by its pieces. Pieces that are not live keep a
    // zero position, which the loops below skip.
    if (!posed[a]) {
      poses[a] = ActorPose(a);
      posed[a] = 1;
    }
    at[p] = engine::Apply(poses[a], pieceLocalPose[p].position);
  }
  // The thresholds are kept between calls and rebuilt only for another timeline object or piece
  // count. They rest on where the pieces stand at that moment, not on where they move later.
  if (windThresholdSource != &wind || windThreshold.size() != static_cast<size_t>(n)) {
    windThresholdSource = &wind;
    windThreshold.assign(n, 0.0f);
    const int count = FrameCount(wind);
    // Every frame of the run at every piece: the costly part, one piece per task entry.
    ParallelFor(ThreadPool::Instance(), n, [&](int begin, int end) {
      for (int i = begin; i < end; ++i) {
        if (!live(i)) continue;
        const V3 q = VortexPoint(wind, at[i], s);
        float peak = 0.0f;
        for (int k = 0; k < count; ++k)
          peak = std::fmax(peak, V3::Length(VortexAt(wind.frames[k], q)));
        // The hash depends on the piece index alone, so equal pieces get different thresholds, yet
        // the same ones on each run.
        const float u = HashFraction(static_cast<std::uint32_t>(i) * 0x9e3779b9u ^ 0x16b89616u);
        const float own =
            i < static_cast<int>(pieceWindThreshold.size()) ? pieceWindThreshold[i] : 0.0f;
        const float strength = i < static_cast<int>(pieceStrength.size()) ? pieceStrength[i] : 1.0f;
        // The piece's own threshold and the global floor are lower limits to a share of the peak
        // wind. With peak 40, windDamage 0.8, strength 1 and u = 0.5 the share is 32, which beats
        // an own value of 25.
        windThreshold[i] =
            std::fmax(std::fmax(own, in.windDamageFloor),
                      peak * std::fmax(in.windDamage, 0.0f) * strength * (0.75f + 0.5f * u));
      }
    });
  }
  const bool grouped = !pieceGroup.empty();
  std::vector<int> listed;
  std::vector<char> isListed(actors.size(), 0);
  auto list = [&](int a) {
    if (a >= 0 && !isListed[a]) {
      isListed[a] = 1;
      listed.push_back(a);
    }
  };
  auto usable = [&](int k) {
    return static_cast<size_t>(k) < broken.size() && bondKept[k] != 0 && broken[k] == 0;
  };
  for (int b = 0; b < n; ++b) {
    if (!live(b)) continue;
    const int a = pieceActor[b];
    // A lone piece in a free actor has nothing left to tear from; a lone anchored one can still
    // lose its hold.
    if (actorPieces[a].size() < 2 && actorAnchored[a] == 0) continue;
    const V3 w = WindAt(wind, at[b], in.frameIndex, s);
    if (!(V3::Length(w) >= windThreshold[b])) continue;
    if (!grouped) {
      bool any = false;
      for (int k : pieceBonds[b]) {
        if (!usable(k)) continue;
        broken[k] = 1;
        any = true;
      }
      if (pieceFixed[b] != 0) {
        pieceFixed[b] = 0;
      } else if (!any) {
        // No bond broke and no fixing was released, so the actor is unchanged and needs no split.
        continue;
      }
      list(a);
    } else {
      const int g = pieceGroup[b];
      // A group tears loose once, on the first of its pieces to pass its threshold.
      if (g < 0 || g >= static_cast<int>(groupBroken.size()) || groupBroken[g] != 0) continue;
      groupBroken[g] = 1;
      for (int p : groupPieces[g]) {
        for (int k : pieceBonds[p]) {
          if (!usable(k)) continue;
          const int other = bonds[k].a == p ? bonds[k].b : bonds[k].a;
          // Only bonds that leave the group break, so its pieces stay joined to each other.
          if (other >= 0 && other < n && pieceGroup[other] != g) broken[k] = 1;
        }
        pieceFixed[p] = 0;
        if (live(p)) list(pieceActor[p]);
      }
    }
  }
  // Splitting waits until all pieces are tested, and isListed ensures each actor is passed once
  // however many of its pieces tore.
  if (!listed.empty()) SplitIslands(bonds, broken, std::move(listed));
}

// Stores the wind at the box centre of each piece in a free actor, for WindDrag to read. Entries
// of anchored or absent actors are not refreshed.
void PxWorld::SampleWind(const TnWindTimeline& wind, float f, float s) {
  const int n = static_cast<int>(pieceActor.size());
  pieceWind.resize(n, V3());
  for (size_t a = 0; a < actors.size(); ++a) {
    if (actors[a] == engine::kNone || actorAnchored[a] != 0) continue;
    const engine::Pose pose = ActorPose(static_cast<int>(a));
    for (int p : actorPieces[a]) {
      const V3 P = engine::Apply(pose, engine::Apply(pieceLocalPose[p], pieceBoxCentre[p]));
      pieceWind[p] = WindAt(wind, P, f, s);
    }
  }
}

// Needs a SampleWind for the current piece count first, else it returns without effect. Sums face
// drag over an actor's pieces, then applies one capped force and torque.
void PxWorld::WindDrag(float k, float dt) {
  const int n = static_cast<int>(pieceActor.size());
  if (pieceWind.size() != static_cast<size_t>(n)) return;
  for (size_t a = 0; a < actors.size(); ++a) {
    const engine::ActorId actor = actors[a];
    if (actor == engine::kNone || actorAnchored[a] != 0) continue;
    const engine::Pose pose = ActorPose(static_cast<int>(a));
    const V3 C = CentreOfMass(static_cast<int>(a), pose);
    const V3 v = scene->LinearVelocity(actor);
    const V3 w = scene->AngularVelocity(actor);
    V3 F, T;
    float vmax = 0.0f, reach = 0.001f;
    bool applied = false;
    for (int p : actorPieces[a]) {
      const V3 P = engine::Apply(pose, engine::Apply(pieceLocalPose[p], pieceBoxCentre[p]));
      // Wind relative to the moving piece: the spin adds Cross(w, P - C) to the body's velocity at
      // that point.
      const V3 r = pieceWind[p] - (v + V3::Cross(w, P - C));
      const float K = V3::Length(r);
      if (K < 0.5f) continue;
      if (!applied && scene->IsSleeping(actor)) {
        // A resting actor needs a real gust before the wind moves it.
        if (K < 3.0f) continue;
        scene->WakeUp(actor);
      }
      // Once one piece has woken the actor, the pieces after it need only pass the 0.5 limit.
      applied = true;
      vmax = std::fmax(vmax, K);
      const V3 h = pieceHalfExtents[p];
      reach = std::fmax(reach, V3::Length(P - C) + V3::Length(h));
      float rotation[4];
      QuatMul(pose.rotation, pieceLocalPose[p].rotation, rotation);
      const V3 axis[3] = {V3::Rotate(rotation, V3(1, 0, 0)), V3::Rotate(rotation, V3(0, 1, 0)),
                          V3::Rotate(rotation, V3(0, 0, 1))};
      const float area[3] = {4.0f * h.y * h.z, 4.0f * h.x * h.z, 4.0f * h.x * h.y};
      for (int j = 0; j < 3; ++j) {
        const float vj = V3::Dot(axis[j], r);
        // Each box axis takes drag from the wind component along it. The factor vj * |vj| grows
        // with the square of the speed but keeps its sign, so the force follows the wind.
        const V3 fj = axis[j] * (0.66f * k * area[j] * vj * std::fabs(vj));
        const V3 t = r - axis[j] * vj;
        V3 Q = P;
        for (int m = 0; m < 3; ++m) {
          if (m == j) continue;
          // Moves the point of attack upwind across the face, by at most a quarter of the half
          // extent on each axis, so a slanting wind also turns the box.
          Q -= axis[m] * (V3::Dot(t, axis[m]) / std::fmax(K, 0.001f) * 0.25f * h[m]);
        }
        F += fj;
        T += V3::Cross(Q - C, fj);
      }
    }
    if (!applied) continue;
    // The drag can never push a body past the wind's own speed within one substep.
    const float step = std::fmax(dt, 1e-6f);
    // With 2 kg, vmax 10 and a step of 0.01 s the cap is 2000 N, which adds exactly 10 m/s in that
    // step.
    const float forceCap = std::fmax(scene->Mass(actor), 1e-6f) * vmax / step;
    const float fLength = V3::Length(F);
    if (fLength > forceCap) F = F * (forceCap / fLength);
    const V3 inertia = scene->MassSpaceInertia(actor);
    const float smallest = std::fmin(inertia.x, std::fmin(inertia.y, inertia.z));
    // The same limit for spin: the gain stays within vmax / reach even about the axis of least
    // inertia. The starting reach of 0.001 keeps the division finite.
    const float torqueCap = std::fmax(smallest, 1e-9f) * (vmax / reach) / step;
    const float tLength = V3::Length(T);
    if (tLength > torqueCap) T = T * (torqueCap / tLength);
    scene->AddForce(actor, F, engine::ForceMode::kForce);
    scene->AddTorque(actor, T);
  }
}

// Adds buoyancy and drag from the grid to free actors. Given hitsOut, it only records drag loads,
// including those on anchored actors, and applies nothing.
void PxWorld::FlowDrag(const FlowGrid& grid, float k, std::vector<Hit>* hitsOut) {
  const int n = static_cast<int>(pieceActor.size());
  const V3 gravity = scene->Gravity();
  for (size_t a = 0; a < actors.size(); ++a) {
    const engine::ActorId actor = actors[a];
    if (actor == engine::kNone) continue;
    const bool dynamic = actorAnchored[a] == 0;
    const engine::Pose pose = ActorPose(static_cast<int>(a));
    const V3 C = CentreOfMass(static_cast<int>(a), pose);
    const V3 v = dynamic ? scene->LinearVelocity(actor) : V3();
    const V3 w = dynamic ? scene->AngularVelocity(actor) : V3();
    V3 F, T;
    bool added = false;
    for (int o : actorPieces[a]) {
      const V3 P = engine::Apply(pose, engine::Apply(pieceLocalPose[o], pieceBoxCentre[o]));
      float q = 0.0f;
      V3 u;
      if (!grid.Sample(P, &q, &u)) continue;
      if (dynamic && pieceMass[o] > 0.0f) {
        const float own = o < static_cast<int>(pieceDensity.size()) ? pieceDensity[o] : 0.0f;
        const float rho = own > 0.0f ? own : density;
        const float V = pieceMass[o] / std::fmax(rho, 1.0f);
        // Buoyancy opposes gravity with the weight of the displaced fluid. A piece of 2400 kg at
        // 2400 kg/m^3 fills 1 m^3; in fluid of 1000 kg/m^3 with q = 1 and k = 1 it is lifted by
        // about 9810 N. Weights above 1 count as full.
        const V3 B = gravity * (-std::fmin(q, 1.0f) * grid.fluidDensity * V * k);
        F += B;
        T += V3::Cross(P - C, B);
        added = true;
      }
      const V3 r = u - (v + V3::Cross(w, P - C));
      const float speed = V3::Length(r);
      if (speed < 0.05f) continue;
      const V3 D = r * (grid.fluidDensity * 0.5f * q * speed * pieceSize[o] * pieceSize[o] * k);
      if (hitsOut != nullptr) {
        // Hits are listed only for actors with at least two pieces, while the drag load is added
        // up for single pieces too.
        if (actorPieces[a].size() >= 2) hitsOut->push_back(Hit{o, P, V3::Length(D)});
        if (pieceDragLoad.size() == static_cast<size_t>(n)) pieceDragLoad[o] += V3::Length(D);
      }
      if (dynamic) {
        F += D;
        T += V3::Cross(P - C, D);
        added = true;
      }
    }
    if (hitsOut != nullptr || !added) continue;
    if (scene->IsSleeping(actor)) scene->WakeUp(actor);
    scene->AddForce(actor, F, engine::ForceMode::kForce);
    scene->AddTorque(actor, T);
  }
}

}  // namespace shc
