/*
 * Turns the bodies and settings from PrepareRunBodies into a stepped rigid world and reads the
 * result back into the pieces. RunPhysX eases the wind in, builds the world, takes the rest poses,
 * picks a start frame, then loops: step, compare each body with its rest pose, append to the
 * track, report progress. Building and stepping go through shc::GuardedCall, which takes a plain
 * function and a void pointer, so each has an argument struct and a small forwarding function. The
 * scene factory and the clock are shared pointers, read by PrepareEngineWorld and
 * EngineClockSeconds.
 */
#include "destruction/PhysXRun.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

#include "destruction/PhysXRunSetup.h"
#include "host/Interface.h"
#include "host/Quat.h"
#include "platform/Keyboard.h"
#include "platform/Text.h"
#include "platform/Timer.h"
#include "plugin/DestructionLog.h"
#include "shc/GuardedCall.h"
#include "shc/PxWorld.h"
#include "sim/kernels/ParticleSolver.h"
#include "vortex/VortexModel.h"
#include "vortex/WindTimeline.h"

namespace {

shc::engine::SceneFactory gSceneFactory = nullptr;
double (*gClock)() = nullptr;

constexpr float kStillMetres = 0.03f;
constexpr float kStillTurn = 0.99985f;  // |w| of a turn too small to count
// Pieces at or above this strength are ignored when the start frame is searched; PrepareRunBodies
// gives 10000 to those meant to stay.
constexpr float kLeftAlone = 1000.0f;

struct BuildCall {
  shc::World* world;
  const shc::FractureResult* pieces;
  const shc::WorldSettings* settings;
  std::string* report;
  bool built;
};

void BuildWorld(void* arg) {
  auto* call = static_cast<BuildCall*>(arg);
  const shc::FragmentSettings fragments{3, 1.0f, 1.5f, 4, 0.5f, 2.0f, 3.0f, 20000};
  call->built =
      call->world->Build(*call->pieces, *call->settings, {}, fragments, *call->report, false);
}

struct StepCall {
  shc::World* world;
  const shc::FrameIn* in;
  std::string* refused;
  bool stepped;
};

void StepWorld(void* arg) {
  auto* call = static_cast<StepCall*>(arg);
  call->stepped = call->world->StepFrame(*call->in, call->refused);
}

std::wstring Widen(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

// The rotation d = q * conj(q0), all stored w, x, y, z.
void RelativeTurn(const float q[4], const float q0[4], float d[4]) {
  // These are the parts of conj(q0), hence the three minus signs; the lines below are the plain
  // quaternion product with q on the left.
  const float w = q0[0], x = -q0[1], y = -q0[2], z = -q0[3];
  d[0] = q[0] * w - q[1] * x - q[2] * y - q[3] * z;
  d[1] = q[0] * x + q[1] * w + q[2] * z - q[3] * y;
  d[2] = q[0] * y - q[1] * z + q[2] * w + q[3] * x;
  d[3] = q[0] * z + q[1] * y - q[2] * x + q[3] * w;
}

// The clamp keeps an unexpected kind inside the four-slot counters at the end of RunPhysX.
int KindSlot(int32_t kind) {
  return std::clamp(kind, 0, 3);
}

}  // namespace

void SetEngineSceneFactoryForTesting(shc::engine::SceneFactory factory) {
  gSceneFactory = factory;
}

void SetEngineClockForTesting(double (*clock)()) {
  gClock = clock;
}

double EngineClockSeconds() {
  return gClock ? gClock() : platform::SecondsNow();
}

void PrepareEngineWorld(shc::World& world) {
  world.SetSceneFactory(gSceneFactory);
}

bool PieceMoved(const shc::V3& p0, const float q0[4], const shc::V3& p, const float q[4], float u) {
  float d[4];
  RelativeTurn(q, q0, d);
  // Written as "not still" so that a NaN pose counts as moved. The w part is the cosine of half
  // the angle, so 0.99985 is a turn of about 2 degrees, and fabs is needed because q and -q are
  // the same turn.
  return !(shc::V3::Length(p - p0) / u < kStillMetres && std::fabs(d[0]) > kStillTurn);
}

const char* BackEndName(const shc::World& world) {
  if (world.px) return "Bullet";
  return world.gpu ? "own GPU solver" : "own CPU solver";
}

bool GuardedStepWorld(shc::World& world, const shc::FrameIn& in, std::string& refused) {
  // An empty text with a false result means a fault and a filled one means a refusal; RunPhysX
  // chooses its report by that, so the text must not carry over from an earlier frame.
  refused.clear();
  StepCall call{&world, &in, &refused, false};
  if (!shc::GuardedCall(&StepWorld, &call)) {
    // Drops whatever the step wrote before it faulted, or the fault would read as a refusal.
    refused.clear();
    return false;
  }
  // A refusal without a reason gets one here, to keep it apart from a fault.
  if (!call.stepped && refused.empty()) refused = "The rigid world refused the frame.";
  return call.stepped;
}

bool GuardedBuildWorld(shc::World& world, const shc::FractureResult& pieces,
                       const shc::WorldSettings& settings, std::string& error) {
  std::string report;
  BuildCall call{&world, &pieces, &settings, &report, false};
  if (!shc::GuardedCall(&BuildWorld, &call)) {
    error =
        "The rigid world faulted while it was built (out of memory). Lower Max pieces and "
        "try again.";
    return false;
  }
  // On success error keeps whatever the caller had in it.
  if (!call.built) error = report;
  return call.built;
}

TnRunEnd RunPhysX(TnDestruct& d, TnPhysXScratch& scratch,
                  const std::vector<tn::VortexParams>& windIn, int firstFrame, int lastFrame,
                  float u, const TnPhysXCfg& cfg, std::wstring& report) {
  const size_t K = d.pieces.size();
  if (K == 0) return TnRunEnd::failed;
  TnRunBodies bodies;
  // This writes restPosition into d, so a run that fails later has still changed that field.
  PrepareRunBodies(d, scratch, u, cfg, bodies);

  std::vector<tn::VortexParams> wind = windIn;
  if (cfg.rampSeconds > 0.0f) {
    for (size_t l = 0; l < wind.size(); ++l) {
      // A smoothstep over the ramp, with l counted from firstFrame. At 24 fps and 3 s the wind is
      // full from l = 72; at l = 36, s is 0.5 and r is 0.15 + 0.85 * 0.5 = 0.575. It must come
      // before the timeline is made, so that the world and the start search see the same eased
      // wind.
      const float s = std::min(static_cast<float>(l) / (cfg.rampSeconds * cfg.fps), 1.0f);
      const float r = 0.15f + 0.85f * s * s * (3.0f - 2.0f * s);
      wind[l].maxWind *= r;
      wind[l].inflow *= r;
      wind[l].updraft *= r;
    }
  }
  std::unique_ptr<TnWindTimeline> timeline =
      MakeWindTimeline(wind.data(), static_cast<int>(wind.size()), firstFrame, cfg.fps, u);
  if (!timeline) {
    report = L"\nThe wind could not be prepared for the rigid world.";
    return TnRunEnd::failed;
  }

  Interface* ip = GetCOREInterface();
  auto world = std::make_unique<shc::World>();
  PrepareEngineWorld(*world);
  ip->ReplacePrompt(L"QuorvaneTornado: building the rigid world...");
  const shc::HeightGrid& roofs = bodies.settings.roofs;
  LogLine("physx init: %d pieces, %d bonds, roofs %d x %d", static_cast<int>(K),
          static_cast<int>(bodies.world.bonds.size()), roofs.rows, roofs.columns);
  std::string error;
  if (!GuardedBuildWorld(*world, bodies.world, bodies.settings, error)) {
    // Each return from here on is preceded by this call, whether the build failed, a step failed
    // or the loop ended.
    TnSelectDevice();
    report = L"\n" + Widen(error);
    return TnRunEnd::failed;
  }
  const std::string backEnd = BackEndName(*world);
  LogLine("physx world: %d bodies, %d awake, %d bonds, backend %s", world->bodyCount,
          world->awakeCount, world->bondCount, backEnd.c_str());
  std::vector<shc::V3> restPos, pos;
  std::vector<std::array<float, 4>> restRot, rot;
  // Must be read before the first step: every later move and turn is measured against these poses.
  world->GetTransforms(restPos, restRot);
  // Results of an earlier run are dropped only now, so a failed build leaves breakFrame and track
  // as they were.
  for (TnPiece& p : d.pieces) {
    p.breakFrame = kTnNeverBreaks;
    p.track.clear();
  }

  int start = lastFrame - 1;
  if (cfg.destructStart >= 0) {
    // Keeps a requested start inside the run: with frames 0 to 100, a request for 150 becomes 99,
    // which still gives one step.
    start = std::max(firstFrame, std::min(cfg.destructStart, lastFrame - 1));
  } else {
    // M is the weakest wind worth starting for. Pieces with threshold 0 count as 18.75, and a
    // building threshold of 45 gives 33.75. If all pieces are to be left alone, M stays huge,
    // nothing is found and only the last step is run.
    float M = 1e30f;
    for (size_t j = 0; j < K; ++j)
      if (bodies.settings.pieceStrength[j] < kLeftAlone)
        M = std::min(M, std::max(0.75f * bodies.settings.pieceWindThreshold[j], 18.75f));
    // Thins the search on large cuts: 10000 pieces give a step of 3, so 3334 are tested a frame.
    // Below 6000 each piece is tested.
    const size_t step = std::max<size_t>(1, K / 3000);
    bool found = false;
    for (int k = 0; firstFrame + k < lastFrame && !found && static_cast<size_t>(k) < wind.size();
         ++k)
      for (size_t j = 0; j < K && !found; j += step) {
        const Point3 c = bodies.centres[j] / u;
        const tn::V3f w = VortexWindAt(wind[static_cast<size_t>(k)], c.x, c.y, c.z);
        if (std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z) >= M) {
          // Starts two frames ahead of the first strong enough wind, but not before firstFrame: a
          // hit at k = 10 with firstFrame 0 starts at 8.
          start = std::max(firstFrame, firstFrame + k - 2);
          found = true;
        }
      }
    LogLine("physx: the wind can first break something at frame %d (timeline %d-%d)", start + 2,
            firstFrame, lastFrame);
  }

  const double clockStart = EngineClockSeconds();
  bool stopped = false;
  bool halted = false;
  shc::FrameIn in;
  in.frameTime = 1.0f / cfg.fps;
  in.wind = timeline.get();
  // Stepping frame f yields the pose of frame f + 1, which is why the break frame, the prompt and
  // the progress call all use f + 1.
  for (int f = start; f < lastFrame; ++f) {
    in.frameIndex = static_cast<float>(f);
    std::string refused;
    if (!GuardedStepWorld(*world, in, refused)) {
      TnSelectDevice();
      if (!refused.empty()) {
        report = L"\n" + Widen(refused);
        // Tracks and break frames written by earlier steps stay in d on both failure returns.
        return TnRunEnd::failed;
      }
      report = platform::FormatW(
          L"\n%s faulted at frame %d (out of memory): the destruction was not built. Lower Max "
          L"pieces and press BUILD DESTRUCTION again.",
          Widen(backEnd).c_str(), f);
      return TnRunEnd::failed;
    }
    LogLine("physx frame %d: %.0f ms (wall %.1f s total), %d awake, %d bodies, %d broken", f,
            world->lastStepMs, EngineClockSeconds() - clockStart, world->awakeCount,
            world->bodyCount, world->brokenCount);
    world->GetTransforms(pos, rot);
    // Body i is piece i, as PrepareRunBodies pushed them; the second bound guards against a
    // shorter list of poses.
    for (size_t i = 0; i < K && i < pos.size(); ++i) {
      TnPiece& p = d.pieces[i];
      float q[4] = {rot[i][0], rot[i][1], rot[i][2], rot[i][3]};
      float q0[4] = {restRot[i][0], restRot[i][1], restRot[i][2], restRot[i][3]};
      float dq[4];
      RelativeTurn(q, q0, dq);
      // Once broken, a piece is recorded on every stepped frame even when it lies still or comes
      // back. The track therefore has no gaps: with breakFrame 41, the pose for frame 45 is entry
      // 4.
      if (!p.Breaks() && !PieceMoved(restPos[i], q0, pos[i], q, u)) continue;
      if (!p.Breaks()) {
        p.breakFrame = f + 1;
        // Only building pieces leave a collapse record, in metres; a piece without a size is
        // entered as 1.
        if (p.kind == kTnPieceBuilding)
          d.collapses.push_back({p.breakFrame, p.restPosition / u, p.size > 0.0f ? p.size : 1.0f});
      }
      const Point3& c = bodies.centres[i];
      // The body's origin need not be the middle of the piece's box, so the rest offset between
      // them is turned with the body and added to its position. Without it, a spinning piece would
      // swing about the wrong point.
      const shc::V3 arm =
          shc::V3::Rotate(dq, shc::V3(c.x - restPos[i].x, c.y - restPos[i].y, c.z - restPos[i].z));
      const shc::V3 centre = pos[i] + arm;
      // The host quaternion is made from the rotation matrix instead of copying dq's parts, and
      // the track stores it x, y, z, w while dq has w first.
      const Quat host(QuatToMatrix3(dq));
      p.track.insert(p.track.end(), {centre.x, centre.y, centre.z, host.x, host.y, host.z, host.w});
    }
    ip->ReplacePrompt(platform::FormatW(L"QuorvaneTornado: %s frame %d / %d  (%d bodies, %d "
                                        L"awake, %d bonds broken)  Esc = stop",
                                        Widen(backEnd).c_str(), f + 1, lastFrame, world->bodyCount,
                                        world->awakeCount, world->brokenCount)
                          .c_str());
    // Called after the frame's poses are in the tracks. With start 20 the first call comes at f =
    // 29 and passes 30.
    if (cfg.progress && (f - start) % 10 == 9) cfg.progress(f + 1);
    // Both stop checks come after recording, so the frame just solved is kept. The watchdog is
    // asked first and wins if Esc is down too.
    if (shc::EngineStopped(*world)) {
      halted = true;
      break;
    }
    if (platform::EscPressed()) {
      stopped = true;
      break;
    }
  }
  const double seconds = EngineClockSeconds() - clockStart;
  timeline.reset();
  TnSelectDevice();

  const float ground = bodies.ground;
  size_t home = 0, far = 0, under = 0, above = 0;
  double farthest = 0.0;
  size_t there[4] = {0, 0, 0, 0}, taken[4] = {0, 0, 0, 0};
  size_t moved = 0;
  for (size_t i = 0; i < K; ++i) {
    const TnPiece& p = d.pieces[i];
    ++there[KindSlot(p.kind)];
    if (p.Breaks()) {
      ++taken[KindSlot(p.kind)];
      ++moved;
    }
    // Pieces that never moved have no track and are left out of the distance and height counts.
    if (p.track.size() < kTnTrackStride) continue;
    const float* last = &p.track[p.track.size() - kTnTrackStride];
    const Point3 at(last[0], last[1], last[2]);
    const double dist = static_cast<double>((at - bodies.centres[i]).Length() / u);
    // Distances are in metres from the box middle at rest; pieces between 5 m and 500 m fall in
    // neither count.
    if (dist > 500.0) {
      ++far;
    } else if (dist < 5.0) {
      ++home;
    }
    farthest = std::max(farthest, dist);
    // The 1 m margin keeps pieces merely lying on or slightly in the ground out of this count.
    if (at.z < ground - u) {
      ++under;
    } else if (at.z > ground + 30.0f * u) {
      ++above;
    }
  }
  LogLine(
      "physx end: of moved pieces %zu within 5 m of home, %zu over 500 m away (max %.0f m), "
      "%zu under the ground, %zu above 30 m",
      home, far, farthest, under, above);
  LogLine(
      "physx kinds: buildings %zu/%zu, cars+props %zu/%zu, trees %zu/%zu, poles %zu/%zu "
      "(taken/there)",
      taken[0], there[0], taken[1], there[1], taken[2], there[2], taken[3], there[3]);
  report = platform::FormatW(
      L"\n%s: %d pieces, %d glue bonds (%d broken), %d moved; %.1f s (%.2f s a frame)%s%s",
      Widen(backEnd).c_str(), static_cast<int>(K), static_cast<int>(bodies.world.bonds.size()),
      world->brokenCount, static_cast<int>(moved), seconds,
      seconds / std::max(1, lastFrame - firstFrame), roofs.rows > 1 ? L"; City roofs collide" : L"",
      stopped  ? L"\nSTOPPED with Esc: the frames after that stay as they were."
      : halted ? L"\nSTOPPED by the engine's step watchdog: the frames after that stay as they "
                 L"were."
               : L"");
  report += platform::FormatW(
      L"\ntaken: buildings %zu/%zu pieces, cars+props %zu/%zu, trees %zu/%zu, poles %zu/%zu",
      taken[0], there[0], taken[1], there[1], taken[2], there[2], taken[3], there[3]);
  // A stop is not a failure: the tracks up to the last stepped frame remain usable.
  return stopped || halted ? TnRunEnd::stopped : TnRunEnd::finished;
}
