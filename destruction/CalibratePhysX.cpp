/*
 * Times the physics by cutting one test cube, building a fresh world from that cut for each trial
 * and stepping it. The fastest trial's average frame, divided by the pieces the cut really gave,
 * is kept in gMeasured and answers later calls at once. Failures leave through one lambda that
 * fills the message and caches nothing, so the next call measures again.
 */
#include "destruction/CalibratePhysX.h"

#include <algorithm>
#include <memory>

#include "destruction/EngineCut.h"
#include "destruction/PhysXRun.h"
#include "platform/Text.h"
#include "plugin/DestructionLog.h"
#include "shc/World.h"
#include "sim/kernels/ParticleSolver.h"

namespace {

// The failure message spells this value out as text, so the two must change together.
constexpr float kFailedMs = 0.1f;
// Being above zero, this floor also keeps a very fast result from looking like "not measured" in
// gMeasured.
constexpr float kLeastMs = 0.01f;
constexpr int kTrials = 3;
constexpr int kFrames = 10;
// The first 4 of the 10 frames are stepped but not counted, which leaves 6 for the average.
constexpr int kWarmUp = 4;

float gMeasured = 0.0f;

// Two triangles a side, wound to face outward. The base is at height 2 over a ground plane at 0,
// so the pieces have room to fall.
shc::FractureMesh TestCube() {
  shc::FractureMesh m;
  m.positions = {{0, 0, 2},  {10, 0, 2},  {10, 10, 2},  {0, 10, 2},
                 {0, 0, 12}, {10, 0, 12}, {10, 10, 12}, {0, 10, 12}};
  m.triangles = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                 1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7};
  m.faceMaterial.assign(12, 0);
  m.faceSmoothing.assign(12, 0);
  return m;
}

}  // namespace

void ResetCalibrationForTesting() {
  gMeasured = 0.0f;
}

float CalibratePhysX(std::wstring& failure) {
  failure.clear();
  if (gMeasured > 0.0f) return gMeasured;
  auto fail = [&failure](const std::wstring& why) {
    TnSelectDevice();
    failure = L"The physics speed could not be measured (" + why +
              L"): this build assumes 0.1 ms a piece.";
    LogLine("physx calibration failed: %s", platform::ToUtf8(why).c_str());
    return kFailedMs;
  };
  shc::FractureSettings cutSettings;
  cutSettings.mode = 0;
  cutSettings.pieceCount = 1500;
  cutSettings.seed = 7;
  shc::FractureResult cut;
  std::string error;
  if (!FractureCutter()(TestCube(), cutSettings, cut, error) || cut.pieces.empty())
    return fail(error.empty() ? L"the test cube gave no piece" : platform::FromUtf8(error));

  shc::WorldSettings settings;
  settings.metresPerUnit = 1.0f;
  settings.bondStrengthPerArea = 0.0f;
  settings.sleepBonded = false;
  settings.anchorGround = false;
  settings.groundPlane = true;
  settings.groundHeight = 0.0f;
  shc::FrameIn in;
  in.frameTime = 1.0f / 24.0f;
  in.frameIndex = 0.0f;
  double best = 1e30;
  std::string backEnd;
  for (int trial = 0; trial < kTrials; ++trial) {
    auto world = std::make_unique<shc::World>();
    PrepareEngineWorld(*world);
    if (!GuardedBuildWorld(*world, cut, settings, error)) return fail(platform::FromUtf8(error));
    backEnd = BackEndName(*world);
    double sum = 0.0;
    for (int f = 0; f < kFrames; ++f) {
      const double t0 = EngineClockSeconds();
      std::string refused;
      if (!GuardedStepWorld(*world, in, refused))
        return fail(refused.empty()
                        ? platform::FromUtf8(backEnd) + L" faulted while stepping the test"
                        : platform::FromUtf8(refused));
      const double t1 = EngineClockSeconds();
      if (f >= kWarmUp) sum += (t1 - t0) * 1000.0;
    }
    // Other load on the computer can only add time, so the smallest average is the nearest to the
    // true cost.
    best = std::min(best, sum / (kFrames - kWarmUp));
  }
  // With 1500 pieces, 60 ms a frame gives 0.04; 12 ms gives 0.008, which is raised to 0.01.
  gMeasured = std::max(static_cast<float>(best / static_cast<double>(cut.pieces.size())), kLeastMs);
  TnSelectDevice();
  LogLine("physx calibration: %d pieces, %.3f ms a moving piece (%s, best of 3)",
          static_cast<int>(cut.pieces.size()), static_cast<double>(gMeasured), backEnd.c_str());
  return gMeasured;
}
