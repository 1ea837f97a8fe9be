// One animation frame of the world: impulses, colliders, substeps on the chosen back end, support,
// fragments and counters.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/Environment.h"
#include "shc/GpuSolver.h"
#include "shc/PxBackEnd.h"
#include "shc/SolverMath.h"
#include "shc/World.h"

namespace shc {
namespace {

// The value is not looked at, so setting SHC_TRACE to 0 turns the trace on as well.
bool EnvSet(const char* name) {
  return platform::GetEnv(name).has_value();
}

constexpr float kIdentity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

bool Finite(const V3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

bool ImpulseIsFinite(const Impulse& impulse) {
  return Finite(impulse.centre) && Finite(impulse.direction) && std::isfinite(impulse.radius) &&
         std::isfinite(impulse.strength);
}

// Null means the frame can be stepped; otherwise the text is a string literal that nobody frees.
// An infinite strength factor passes, since only NaN is refused.
const char* FrameInputFault(const FrameIn& in) {
  if (!std::isfinite(in.frameTime) || !(in.frameTime > 0.0f)) {
    return "The frame time is not a positive finite number of seconds: the frame is not stepped.";
  }
  if (!Finite(in.gravity)) return "The gravity is not a finite number: the frame is not stepped.";
  if (std::isnan(in.strengthFactor)) {
    return "The strength factor is not a number: the frame is not stepped.";
  }
  return nullptr;
}

// The kick falls off linearly from the centre to the radius: with 4 m/s and a radius of 2 m, a
// body 0.5 m away gains (1 - 0.25) * 4 = 3 m/s. It changes the host's bodies, which is why
// RunOwnSolver uploads them to the device when the frame has impulses.
void World::ApplyImpulses(const FrameIn& in) {
  const float s = unitScale;
  for (const Impulse& impulse : in.impulses) {
    if (!ImpulseIsFinite(impulse)) continue;
    // The floor keeps d / R defined for a zero or negative radius.
    const float R = std::fmax(impulse.radius * s, 1e-6f);
    const V3 centre = impulse.centre * s;
    const bool radial =
        impulse.direction.x == 0.0f && impulse.direction.y == 0.0f && impulse.direction.z == 0.0f;
    for (BodyS& body : bodies) {
      if ((body.flags & kBodyFixed) != 0) continue;
      const V3 offset = body.position - centre;
      const float d = V3::Length(offset);
      // Written as a negation so that a NaN distance is skipped too.
      if (!(d <= R)) continue;
      V3 direction;
      if (!radial) {
        direction = V3::Normalized(impulse.direction);
      } else if (d > 1e-9f) {
        direction = offset * (1.0f / d);
      } else {
        // A body at the very centre has no outward direction, so it is pushed straight up.
        direction = V3(0.0f, 0.0f, 1.0f);
      }
      body.flags |= kBodyAwake;
      body.velocity += direction * ((1.0f - d / R) * impulse.strength);
    }
  }
}

void World::PlaceColliders(const FrameIn& in) {
  const float s = unitScale;
  for (size_t i = 0; i < colliders.size(); ++i) {
    CollC& c = colliders[i];
    const float* start = i < in.colliderStart.size() ? in.colliderStart[i].data() : kIdentity;
    const float* end = i < in.colliderEnd.size() ? in.colliderEnd[i].data() : start;
    // Axes and translation are both scaled, so the matrix takes a local point in scene units
    // straight to metres, and its inverse takes metres back to the local frame.
    for (int k = 0; k < 12; ++k) {
      c.start[k] = start[k] * s;
      c.end[k] = end[k] * s;
    }
    InverseAffine(c.start, c.startInv);
    InverseAffine(c.end, c.endInv);
  }
}

// The count comes from the shorter of two step lengths, one set by gravity and one by speed. With
// a smallest radius of 0.05 m and normal gravity dtRest is 0.0059 s, so a frame of 1/24 s takes 8
// substeps; at 10 m/s dtMove is 0.0025 s and it takes 17.
int World::OwnSubstepCount(const FrameIn& in, float* vmaxOut, float* dtRestOut) const {
  const float dtRest =
      std::sqrt(smallestRadius * 0.1f / std::fmax(V3::Length(in.gravity), 0.1f)) * 0.2617992f;
  float vmax = 0.0f;
  for (const BodyS& body : bodies) {
    if ((body.flags & kBodyAwake) != 0) vmax = std::fmax(vmax, V3::Length(body.velocity));
  }
  // A point's displacement between the two transforms is affine in the point, so the greatest one
  // over the collider's box is found at a corner.
  for (const CollC& c : colliders) {
    for (int corner = 0; corner < 8; ++corner) {
      const V3 p = c.sdfOrigin + V3((corner & 1) ? c.nx * c.sdfCell : 0.0f,
                                    (corner & 2) ? c.ny * c.sdfCell : 0.0f,
                                    (corner & 4) ? c.nz * c.sdfCell : 0.0f);
      const float speed =
          V3::Length(TransformPoint(c.end, p) - TransformPoint(c.start, p)) / in.frameTime;
      vmax = std::fmax(vmax, speed);
    }
  }
  const float dtMove = vmax > 0.0f ? 0.5f * smallestRadius / vmax : 1e30f;
  int count;
  if (in.substeps >= 1) {
    // A count given by the caller is used as it is, except that 1 becomes 2.
    count = std::clamp(in.substeps, 2, 100000);
  } else {
    const double wanted = std::ceil(static_cast<double>(in.frameTime) / std::min(dtMove, dtRest));
    // A NaN or infinite frame time still gives a defined count.
    count = std::isfinite(wanted) ? static_cast<int>(std::clamp(wanted, 2.0, 1500.0)) : 1500;
  }
  *vmaxOut = vmax;
  *dtRestOut = dtRest;
  return count;
}

void World::RunOwnSolver(const FrameIn& in) {
  float vmax = 0.0f, dtRest = 0.0f;
  const int count = OwnSubstepCount(in, &vmax, &dtRest);
  lastSubsteps = count;
  if (EnvSet("SHC_TRACE")) {
    std::printf("frame %d: %d substeps, vmax %.2f m/s, minR %.4f m, dtRest %.2e\n", frameCount,
                count, vmax, smallestRadius, dtRest);
  }

  SimP p{};
  p.gravity = in.gravity;
  p.dt = in.frameTime / static_cast<float>(count);
  p.friction = in.contactFriction;
  p.restitution = in.contactRestitution;
  p.linearDamping = in.linearDamping;
  p.angularDamping = in.angularDamping;
  p.contactStiffness = 1.0f;
  p.bondStiffness = 0.5f;
  p.strengthFactor = std::fmax(in.strengthFactor, 0.0f);
  p.groundHeight = settings.groundHeight * unitScale;
  p.groundPlane = settings.groundPlane ? 1 : 0;
  p.frameTime = in.frameTime;
  p.t0 = 0.0f;
  p.t1 = 0.0f;
  p.maxSpeed = 200.0f;
  p.groundFriction = in.contactFriction;
  p.colliderCount = static_cast<int>(colliders.size());
  p.torqueBreak = EnvSet("SHC_NOTORQUE") ? 0.0f : 1.0f;

  // The size must be a power of two for the mask to work: 3000 spheres want 6000 slots, get 8192
  // and the mask 8191. Doubling stops at 2^24.
  std::uint32_t table = 1024;
  const std::uint64_t wantedTable = 2ull * spheres.size();
  while (table < wantedTable && table < (1u << 24)) table <<= 1;
  const std::uint32_t mask = table - 1;
  // With cells as wide as the largest sphere, two touching spheres lie in the same or in adjacent
  // cells.
  const float cell = std::fmax(1e-6f, 2.0f * largestRadius);

  if (gpu != nullptr) {
    // ApplyImpulses has just changed the host's velocities; without this upload the device would
    // step the old ones.
    bool ok = in.impulses.empty() || GpuUploadBodies(gpu, *this);
    ok = ok && GpuStep(gpu, colliders, p, count, cell, mask, *this, broken);
    if (ok) return;
    // The host still holds the state from before the frame: free the device and run the frame
    // here, and every later one.
    GpuFree(gpu);
    gpu = nullptr;
  }
  // Each substep covers its share of the collider motion: the third of four runs from 0.5 to 0.75,
  // and the last ends at exactly 1.
  for (int k = 0; k < count; ++k) {
    p.t0 = static_cast<float>(k) / static_cast<float>(count);
    p.t1 = static_cast<float>(k + 1) / static_cast<float>(count);
    CpuSubstep(p, cell, mask);
  }
}

// False means that the input was refused and nothing moved. A world without bodies returns true
// without counting a frame.
bool World::StepFrame(const FrameIn& in, std::string* report) {
  if (report != nullptr) report->clear();
  if (bodies.empty()) return true;
  if (const char* fault = FrameInputFault(in)) {
    if (report != nullptr) *report = fault;
    return false;
  }
  const auto started = std::chrono::steady_clock::now();
  const int skipped = static_cast<int>(
      std::count_if(in.impulses.begin(), in.impulses.end(),
                    [](const Impulse& impulse) { return !ImpulseIsFinite(impulse); }));
  int frozenBefore = 0;
  for (const BodyS& body : bodies) frozenBefore += (body.flags & kBodyFrozen) != 0 ? 1 : 0;

  // The engine back end is handed the whole input instead, impulses included.
  if (px == nullptr) ApplyImpulses(in);
  PlaceColliders(in);

  if (px != nullptr) {
    // In single precision, as the frame time is given: 1/24 s makes 10 substeps, where the
    // double product of the float 1/24 lies just above 10 and would make 11.
    const float wanted = std::ceil(in.frameTime * 240.0f);
    int n = in.substeps >= 1 ? in.substeps
                             : (std::isfinite(wanted)
                                    ? std::max(2, static_cast<int>(std::fmin(wanted, 100000.0f)))
                                    : 2);
    // Without continuous collision the count is halved, 10 to 5, even when the caller chose it.
    if (settings.ccdMode == 0) n = std::max(1, n / 2);
    StepPxWorld(px, in, unitScale, n, colliders, *this, broken, in.strengthFactor, bonds);
    lastSubsteps = n;
  } else {
    RunOwnSolver(in);
  }

  std::vector<int> newlyBroken;
  for (size_t k = 0; k < broken.size(); ++k) {
    // A bond past the end of brokenBefore counts as whole before, so the first frame works with an
    // empty list and a break is seen as new just once.
    if (broken[k] != 0 && (k >= brokenBefore.size() || brokenBefore[k] == 0)) {
      newlyBroken.push_back(static_cast<int>(k));
    }
  }
  brokenBefore = broken;

  if (px == nullptr) {
    // Waking works on the host's bodies, so the device needs them again, but only when some flag
    // really changed.
    std::vector<int> flagsBefore(bodies.size());
    for (size_t i = 0; i < bodies.size(); ++i) flagsBefore[i] = bodies[i].flags;
    WakeUnsupported();
    bool changed = false;
    for (size_t i = 0; i < bodies.size() && !changed; ++i) {
      changed = bodies[i].flags != flagsBefore[i];
    }
    if (changed && gpu != nullptr) UploadBodiesOrDropGpu();
  }

  fragmentStrength = std::fmax(in.strengthFactor, 0.0f);
  for (int k : newlyBroken) {
    // Bonds passed over at the limit get no debris later either, because brokenBefore already
    // holds them.
    if (static_cast<int>(fragments.size()) >= fragmentSettings.limit) break;
    if (bonds[k].strength * fragmentStrength > 0.0f) SpawnFragments(bonds[k]);
  }
  MoveFragments(in);

  ++frameCount;
  awakeCount = 0;
  for (const BodyS& body : bodies) awakeCount += (body.flags & kBodyAwake) != 0 ? 1 : 0;
  brokenCount = 0;
  for (int b : broken) brokenCount += b != 0 ? 1 : 0;
  fragmentCount = static_cast<int>(fragments.size());
  frozenCount = 0;
  for (const BodyS& body : bodies) frozenCount += (body.flags & kBodyFrozen) != 0 ? 1 : 0;
  lastStepMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  // A frame that was stepped can still carry a report; with nothing to tell it stays empty from
  // the clear at the top.
  if (report != nullptr && (skipped > 0 || frozenCount > frozenBefore)) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "%d impulse(s) with a number that is not finite skipped; %d piece(s) frozen "
                  "where their numbers stopped being finite.",
                  skipped, frozenCount - frozenBefore);
    *report = text;
  }
  return true;
}

}  // namespace shc
