/*
 * Surrounds the solver with what it needs from the host. ReadSolverCfg turns the parameter block
 * into plain settings, LoadBuildRoofs prepares the roof grid those settings can point to, and
 * SolveOnOwnRoad runs SolvePieces with a prompt and a timer. The grid must outlive the settings,
 * since they hold only its address.
 */
#include "destruction/OwnRoadSolve.h"

#include <chrono>

#include "destruction/SolvePieces.h"
#include "host/INode.h"
#include "host/Interface.h"
#include "host/Object.h"
#include "platform/Text.h"
#include "plugin/DestructionLog.h"
#include "plugin/ParamRead.h"
#include "plugin/TornadoParamIds.h"

TnSolverCfg ReadSolverCfg(IParamBlock2* pb, TimeValue t, int fps, const TnRoofGrid* roofs) {
  TnSolverCfg cfg;
  // One frame in seconds: 0.04 at 25 fps. A rate of zero or less counts as 24, which avoids
  // dividing by zero.
  cfg.dt = 1.0f / static_cast<float>(fps > 0 ? fps : 24);
  cfg.holdSeconds = tn::ParamFloat(pb, tp::holdSeconds, t);
  cfg.bondStrength = tn::ParamFloat(pb, tp::bondStrength, t);
  cfg.remnants = tn::ParamFloat(pb, tp::remnants, t);
  cfg.bounce = tn::ParamFloat(pb, tp::pieceBounce, t);
  cfg.friction = tn::ParamFloat(pb, tp::pieceFriction, t);
  int collisions = 1;
  Interval valid = FOREVER;
  // Set again after a failed read, so that collisions stay on whatever the call left in the
  // variable.
  if (!pb || !pb->GetValue(tp::collisions, t, collisions, valid, 0)) collisions = 1;
  cfg.collisions = collisions != 0;
  cfg.buildingSpin = tn::ParamFloat(pb, tp::buildingSpin, t);
  cfg.carSpin = tn::ParamFloat(pb, tp::carSpin, t);
  cfg.treeSpin = tn::ParamFloat(pb, tp::treeSpin, t);
  cfg.poleSpin = tn::ParamFloat(pb, tp::poleSpin, t);
  cfg.spinVariation = tn::ParamFloat(pb, tp::spinVariation, t);
  cfg.debrisLift = tn::ParamFloat(pb, tp::debrisLift, t);
  cfg.roofs = roofs;
  return cfg;
}

void LoadBuildRoofs(const std::vector<INode*>& cities, const std::vector<INode*>& inReach,
                    TimeValue first, float u, TnRoofGrid& grid) {
  // Cleared first, so that a build without a city does not keep the roofs of an earlier one.
  grid = TnRoofGrid();
  if (cities.empty() || !cities.front()) return;
  std::wstring log;
  if (!LoadCityRoofs(cities.front()->GetHandle(), u, grid, log)) {
    LogLine("%s", platform::ToUtf8(log).c_str());
    return;
  }
  int blanked = 0;
  for (INode* node : inReach) {
    if (!node) continue;
    Object* obj = node->EvalWorldState(first).obj;
    if (!obj) continue;
    Box3 box;
    obj->GetDeformBBox(first, box);
    if (box.IsEmpty()) continue;
    const Matrix3 tm = node->GetObjectTM(first);
    Point3 corners[8];
    // Transforming all eight corners keeps the box's rotation, which a world-aligned box would
    // lose.
    for (int k = 0; k < 8; ++k) corners[k] = box[k] * tm;
    blanked += BlankRoofCells(grid, corners);
  }
  LogLine("roofs %d x %d cells, cell %.2f m, %d blanked (ours)", grid.columns, grid.rows,
          static_cast<double>(grid.cell), blanked);
}

bool SolveOnOwnRoad(TnDestruct& destruct, const std::vector<tn::VortexParams>& track,
                    int firstFrame, int lastFrame, float u, const TnSolverCfg& cfg,
                    std::vector<float>& windPerPiece, std::wstring& solverReport, double& seconds) {
  Interface* ip = GetCOREInterface();
  if (ip) ip->PushPrompt(L"QuorvaneTornado: breaking the scene along the path...");
  const auto start = std::chrono::steady_clock::now();
  // SolvePieces gets one zeroed entry per piece, in the order of destruct.pieces.
  windPerPiece.assign(destruct.pieces.size(), 0.0f);
  const TnSolveOutcome outcome =
      SolvePieces(destruct, track, firstFrame, lastFrame, u, cfg, windPerPiece, solverReport);
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  LogLine(outcome.stopped ? "solver %.1f s (stopped)" : "solver %.1f s", seconds);
  // Matches the PushPrompt above; a return added between the two would leave the prompt standing.
  if (ip) ip->PopPrompt();
  return !outcome.stopped;
}
