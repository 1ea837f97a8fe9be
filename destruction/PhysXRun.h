#pragma once
// The engine road's solve: the cut pieces as bodies of a rigid world (densities, strengths, wind
// thresholds, glue between the nodes of one building, anchors, roofs), the tornado's wind ramped
// in, and the world stepped frame by frame, each moved piece's pose recorded in its track.
// Everything runs on the caller's thread; the world is freed on every path.
#include <functional>
#include <string>
#include <vector>

#include "destruction/DestructRecords.h"
#include "destruction/EngineScratch.h"
#include "fracture/FractureRecords.h"
#include "shc/World.h"
#include "shc/WorldRecords.h"
#include "vortex/VortexParams.h"

struct TnRoofGrid;

/// Settings of one run, with the panel's defaults.
struct TnPhysXCfg {
  float fps = 24.0f;
  float rampSeconds = 3.0f;  // s over which the wind eases from 15% to full
  float structureGlue = 1.0f;
  const TnRoofGrid* roofs = nullptr;  // the build's loaded roof grid, or null; not owned
  int32_t destructStart = -1;         // negative: the first frame the wind can break something
  std::function<void(int)> progress;  // called every ten frames with the next frame
};

/// How a run ended.
enum class TnRunEnd { failed, finished, stopped };

/// Simulates destruct's pieces from firstFrame to lastFrame (wind holds one vortex record a
/// frame from firstFrame), writing restPosition, breakFrame, track and collapses. finished or
/// stopped (Esc, or the engine's step watchdog) with report set to the summary; failed with
/// report set to the failure text, or left alone when there are no pieces.
TnRunEnd RunPhysX(TnDestruct& destruct, TnPhysXScratch& scratch,
                  const std::vector<tn::VortexParams>& wind, int firstFrame, int lastFrame,
                  float unitsPerMetre, const TnPhysXCfg& cfg, std::wstring& report);

/// True when a piece not yet moved has moved from rest (p0, q0) to (p, q): 3 cm or more
/// (unitsPerMetre scene units a metre), or a turn of more than about 2 degrees.
bool PieceMoved(const shc::V3& p0, const float q0[4], const shc::V3& p, const float q[4],
                float unitsPerMetre);

/// Builds world from pieces through shc::GuardedCall (engine preferred, fragments of the
/// destruction). False with error set when Build refused or failed inside.
bool GuardedBuildWorld(shc::World& world, const shc::FractureResult& pieces,
                       const shc::WorldSettings& settings, std::string& error);

/// Steps world one frame through shc::GuardedCall; false when the step failed inside, or, with
/// refused set to the world's reason, when the world refused the frame's input.
bool GuardedStepWorld(shc::World& world, const shc::FrameIn& in, std::string& refused);

/// The back end a built world runs on, as texts name it: "Bullet", "own GPU solver" or "own CPU
/// solver".
const char* BackEndName(const shc::World& world);

/// The engine road's world, with the test scene factory when one is set.
void PrepareEngineWorld(shc::World& world);
/// Seconds on the engine road's steady clock.
double EngineClockSeconds();

/// Tests only: the engine road's worlds take their engine scenes from factory (null: Bullet).
void SetEngineSceneFactoryForTesting(shc::engine::SceneFactory factory);
/// Tests only: the steady clock of the run and the calibration (null: the platform's).
void SetEngineClockForTesting(double (*clock)());
