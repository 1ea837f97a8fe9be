#pragma once
// The engine road's cutting: the piece budget (from this computer's measured speed, or the
// panel's limit), one fracture job per building part, a piece size searched so that the jobs'
// estimated pieces fit the budget, and the jobs cut one after another by the fracture cutter.
// An attempt is accepted up to half again over the budget.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "destruction/DestructSettings.h"
#include "destruction/NodeClassify.h"
#include "destruction/EngineScratch.h"
#include "fracture/FractureRecords.h"
#include "host/TimeValue.h"

class IParamBlock2;
class INode;
class TnMaterialRanges;

/// The engine road's parameters, with the panel's defaults.
struct TnEngineRoadSettings {
  float debrisSize = 2.5f;       // m, the smallest piece edge asked for
  int maxPieces = 0;             // 0: the budget follows the measured speed
  float secondsPerFrame = 2.5f;  // s a frame the run may take
  float rampSeconds = 3.0f;
  float structureGlue = 1.0f;
};

/// The settings at t from the block (missing values count as 0, as every reader's do).
TnEngineRoadSettings ReadEngineRoadSettings(IParamBlock2* pb, TimeValue t);

/// The budget from a measured cost of msPerPiece ms a frame per moving piece; 0 when it gives no
/// number.
size_t BudgetFromCalibration(float msPerPiece, float secondsPerFrame);
/// The budget when the panel fixes the piece limit.
size_t FixedEngineBudget(int maxPieces);

/// One building part to cut on the engine road.
struct TnFractureJob {
  shc::FractureMesh mesh;
  shc::FractureSettings settings;  // wallPieceSize holds the size factor until the sizing
  uint32_t node = 0;
  float strengthFactor = 1.0f;
  int32_t kind = kTnPieceBuilding;
  int32_t materialBase = kTnFirstPieceMaterial;
  int32_t materialCount = 1;
  double volume = 0.01;  // m^3 of the box of its positions, at least 0.01
};

/// The job of part on the engine road appended to jobs (with breakOnly, faces outside the break
/// set become one unbreakable stay piece of d). False, with report set, when the materials
/// overflow.
bool MakeFractureJob(const TnBuildingPart& part, const TnDestructSettings& settings, float u,
                     TnMaterialRanges& materials, TnDestruct& d, std::vector<TnFractureJob>& jobs,
                     std::wstring& report);

/// The pieces the jobs would give at piece edge x (m).
double EstimatePieceCount(const std::vector<TnFractureJob>& jobs, double x);
/// The piece edge (m) of attempt a: grown from max(0.3, debrisSize) in 8% steps until the
/// estimate fits budget (at most 200 m), then by 1.4 a attempt.
double SearchPieceSize(const std::vector<TnFractureJob>& jobs, float debrisSize, size_t budget,
                       int attempt);

/// The cutter: shc::FractureObject, or what a test put in its place.
using TnFractureCutter = bool (*)(const shc::FractureMesh&, const shc::FractureSettings&,
                                  shc::FractureResult&, std::string&);
TnFractureCutter FractureCutter();
/// Tests only: cuts go through cutter (null: shc::FractureObject again).
void SetFractureCutterForTesting(TnFractureCutter cutter);

/// Sizes and cuts jobs one after another into d and scratch; the jobs are emptied. False, with
/// report set, only when the materials overflow.
bool CutFractureJobs(std::vector<TnFractureJob>& jobs, float u, float debrisSize, size_t budget,
                     int attempt, TnDestruct& d, TnPhysXScratch& scratch, std::wstring& report);

/// True when an attempt of n pieces stands against budget: up to 3 budget / 2.
bool EngineAttemptFits(size_t n, size_t budget);

/// The attempts of the engine road; false, with report set, when the materials overflow, no
/// piece was made or the pieces are too many to solve.
bool CutNodesOnEngineRoad(const std::vector<INode*>& nodes, TimeValue t, float u,
                          const TnDestructSettings& settings, const TnEngineRoadSettings& engine,
                          size_t budget, TnMaterialRanges& materials, TnDestruct& d,
                          TnPhysXScratch& scratch, std::wstring& report);
