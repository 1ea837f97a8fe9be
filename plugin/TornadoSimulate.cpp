// The frame driver: brings a tornado object's GPU simulation to a frame, caches a display
// subsample of every frame it steps, and reports in the status text.
#include "plugin/TornadoSimulate.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "host/INode.h"
#include "host/Interface.h"
#include "host/TimeValue.h"
#include "platform/Keyboard.h"
#include "platform/Text.h"
#include "platform/Timer.h"
#include "plugin/ParamRead.h"
#include "plugin/SolverSeam.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"
#include "sim/ColliderBuild.h"

namespace {

// A cached frame stays valid while the node stands within this distance of where it was.
constexpr float kMovedMetres = 0.001f;
constexpr int32_t kDefaultCacheMB = 3000;
constexpr int32_t kMinStartFrame = -100000;
constexpr int32_t kMaxStartFrame = 100000;

std::wstring Widen(const std::string& s) {
  std::wstring w;
  w.reserve(s.size());
  for (char c : s) w += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return w;
}

Point3 NodeMetres(INode* node, TimeValue t, float unitsPerMetre) {
  if (!node) return Point3(0, 0, 0);
  return node->GetNodeTM(t).GetTrans() / unitsPerMetre;
}

}  // namespace

void TornadoObj::StoreFrame(int frame, TnCachedFrame& entry, bool lastOfRun) {
  int32_t cacheMB = 0;
  Interval valid = FOREVER;
  if (!pblock2 || !pblock2->GetValue(tp::cacheMB, 0, cacheMB, valid)) cacheMB = kDefaultCacheMB;
  if (pblock2) cacheMB = tn::BoundIntParam(pblock2->GetParamDef(tp::cacheMB), cacheMB);
  frameCache.Store(frame, entry, TnCacheBudgetBytes(cacheMB), lastOfRun);
}

bool TornadoObj::SimulateToFrame(TimeValue t, INode* node, bool interactive) {
  std::lock_guard<std::recursive_mutex> lock(simLock);
  if (busy || !pblock2) return false;
  if (shapePresetPending) {
    shapePresetPending = false;
    ApplyShapePreset(t);
  }
  if (lookPresetPending) {
    lookPresetPending = false;
    ApplyLookPreset(t);
  }
  const int tpf = GetTicksPerFrame();
  const int32_t target = t / tpf;
  int32_t startFrame = 0;
  Interval valid = FOREVER;
  pblock2->GetValue(tp::startFrame, t, startFrame, valid);
  // Writes are not clamped to the parameter's range; beyond it the frame arithmetic overflows.
  startFrame = std::clamp(startFrame, kMinStartFrame, kMaxStartFrame);
  if (target < startFrame) return false;
  const float u = UnitsPerMetre(t);

  if (frameCacheInvalid) {
    frameCache.Clear();
    lastSimFrame = kTnNoFrame;
    frameCacheInvalid = false;
  }
  if (const TnCachedFrame* hit = frameCache.Find(target)) {
    const Point3 p = NodeMetres(node, t, u);
    const float dx = p.x - hit->nodeX, dy = p.y - hit->nodeY, dz = p.z - hit->nodeZ;
    if (std::sqrt(dx * dx + dy * dy + dz * dz) < kMovedMetres) return true;
    frameCache.Clear();
    lastSimFrame = kTnNoFrame;
  }

  busy = true;
  std::string error;
  tn::SolverSeam& solver = tn::ActiveSolver();
  solver.SelectDevice();

  tn::VortexParams vortex;
  TnParticleSettings particles;
  TnGridSettings grid;
  TnViewSettings view;
  ReadSimSettings(t, node, vortex, particles, grid, view);

  if (!sim || simCapacity != particles.capacity) {
    if (sim) solver.DestroySim(sim);
    sim = solver.CreateSim(particles, grid, &error);
    simCapacity = particles.capacity;
    lastSimFrame = kTnNoFrame;
    colliderUploaded = false;
    if (!sim) {
      statusText = L"GPU: " + Widen(error);
      busy = false;
      return false;
    }
  }

  // A failed upload is shown rather than ignored: the run goes on with only the
  // ground, and the City and Collision report keeps the reason until the next build.
  std::wstring colliderNote;
  if (!colliderBuilt) {
    std::wstring report;
    BuildCollider(t, report);
    cityReport = report;
  }
  if (!colliderUploaded) {
    const TnHeightField field =
        ColliderField(colliderBuilt, colliderHeights, colliderColumns, colliderRows,
                      colliderOriginX, colliderOriginY, colliderCellSize);
    std::string uploadError;
    if (!solver.SetHeightField(sim, &field, &uploadError)) {
      colliderNote = L"Collider not uploaded (" + Widen(uploadError) +
                     L"): the particles meet only the ground.";
      cityReport += cityReport.empty() ? colliderNote : L"\n" + colliderNote;
    }
    colliderUploaded = true;
  }

  // The solver stands at the target only when its frame is cached as well; otherwise (a
  // read-back that failed after its step) the frame is stepped again from the start.
  if (lastSimFrame == kTnNoFrame || target <= lastSimFrame) {
    solver.KillAll(sim);
    lastSimFrame = startFrame - 1;
  }

  const float dt = 1.0f / static_cast<float>(GetFrameRate());
  const int32_t count = target - lastSimFrame;
  const size_t budget = static_cast<size_t>(std::max(view.pointBudget, 1));
  bool failed = false;
  bool stopped = false;
  std::vector<float> xyz;
  std::vector<uint32_t> colours;
  // A point budget keyed far beyond what memory holds must fail the run, not throw into the
  // host; the same holds for the cache entries below.
  try {
    xyz.assign(budget * 3, 0.0f);
    colours.assign(budget, 0u);
  } catch (const std::bad_alloc&) {
    failed = true;
    error = "read-back: out of memory";
  }

  Interface* ip = GetCOREInterface();
  const bool progress = count > 1 && interactive && !failed;
  const double started = platform::SecondsNow();
  if (progress) ip->PushPrompt(L"QuorvaneTornado: simulating on the GPU... (Esc stops)");

  for (int32_t i = lastSimFrame + 1; i <= target && !failed; ++i) {
    const TimeValue ti = i * tpf;
    tn::VortexParams v;
    TnParticleSettings ps;
    TnGridSettings gs;
    TnViewSettings vs;
    ReadSimSettings(ti, node, v, ps, gs, vs);
    for (const TnBurstEvent& e : bursts)
      if (e.frame == i) solver.QueueBursts(sim, &e.burst, 1);
    if (!solver.Step(sim, &v, &ps, &gs, dt, &error)) {
      failed = true;
      break;
    }
    lastSimFrame = i;
    // The buffers were sized for the run's first budget; a budget keyed higher later in the
    // run is read back only as far as they reach.
    TnViewSettings readView = vs;
    readView.pointBudget =
        static_cast<int32_t>(std::min(budget, static_cast<size_t>(std::max(vs.pointBudget, 1))));
    int n = 0;
    if (!solver.ViewParticles(sim, &readView, xyz.data(), colours.data(), &n, &error)) {
      failed = true;
      break;
    }
    const size_t points = static_cast<size_t>(std::clamp(n, 0, readView.pointBudget));
    try {
      TnCachedFrame entry;
      entry.xyz.assign(xyz.begin(), xyz.begin() + static_cast<std::ptrdiff_t>(points * 3));
      entry.colours.assign(colours.begin(), colours.begin() + static_cast<std::ptrdiff_t>(points));
      entry.nodeX = v.x;
      entry.nodeY = v.y;
      entry.nodeZ = v.z;
      StoreFrame(i, entry, i == target);
    } catch (const std::bad_alloc&) {
      error = "cache: out of memory";
      failed = true;
      break;
    }
    if (progress) {
      ip->ReplacePrompt(
          platform::FormatW(L"QuorvaneTornado: frame %d / %d  (Esc stops)", i, target).c_str());
      if (platform::EscPressed()) {
        stopped = true;
        break;
      }
    }
  }
  if (progress) ip->PopPrompt();

  const double seconds = platform::SecondsNow() - started;
  TnSimStats stats;
  solver.GetStats(&stats, sim);
  if (failed) {
    statusText = platform::FormatW(L"GPU error: %S", error.c_str());
  } else {
    std::wstring tail;
    if (count > 1)
      tail = L"\n" + std::to_wstring(count) + L" frames in " + RunSecondsText(seconds) + L" s";
    statusText = platform::FormatW(
        L"Frame %d%s\nDust %.2fM  Debris %.2fM  Cloud %.2fM\nStep %.1f ms  Max wind %.0f m/s\n"
        L"GPU %.2f GB  Cache %.0f MB, %d frames%s",
        lastSimFrame, stopped ? L" (stopped)" : L"", stats.liveDust / 1e6, stats.liveDebris / 1e6,
        stats.liveCloud / 1e6, stats.stepMs, static_cast<double>(stats.maxWind),
        static_cast<double>(stats.deviceBytes) / 1e9,
        static_cast<double>(frameCache.bytes) / 1048576.0, frameCache.Count(), tail.c_str());
  }
  if (!colliderNote.empty()) statusText += L"\n" + colliderNote;
  ShowStatusTexts();
  busy = false;
  return !failed && frameCache.Find(target) != nullptr;
}

std::wstring RunSecondsText(double seconds) {
  const double tenths = std::floor(std::max(seconds, 0.0) * 10.0) / 10.0;
  return Widen(platform::Format("%f", tenths).substr(0, 4));
}

int32_t SolverFrame(const TornadoObj& object) {
  return object.sim ? object.lastSimFrame : kTnNoFrame;
}

bool SimulateSolverToFrame(TornadoObj& object, TimeValue t, INode* node) {
  std::lock_guard<std::recursive_mutex> lock(object.simLock);
  // A re-entrant call must not pull the cache from under the run that is going on.
  if (object.busy) return false;
  const int32_t frame = t / GetTicksPerFrame();
  if (object.SimulateToFrame(t, node, false) && SolverFrame(object) == frame) return true;
  object.frameCache.Clear();
  object.lastSimFrame = kTnNoFrame;
  return object.SimulateToFrame(t, node, false) && SolverFrame(object) == frame;
}
