#pragma once
// Solving on the own road of BUILD DESTRUCTION: the own solver's settings from the panel, the
// city's roof heights with the build's own roofs blanked, and the call of SolvePieces with its
// prompt line and log lines.
#include <string>
#include <vector>

#include "destruction/DestructRecords.h"
#include "destruction/SolverSettings.h"
#include "host/TimeValue.h"
#include "vortex/VortexParams.h"

class INode;
class IParamBlock2;

/// The own solver's settings from the block at t (collisions stay on when they cannot be
/// read); dt is one frame at fps, roofs the build's grid, loaded or not (not owned).
TnSolverCfg ReadSolverCfg(IParamBlock2* pb, TimeValue t, int fps, const TnRoofGrid* roofs);

/// The build's roof grid: when the scene has city objects, the first asks for its roof heights
/// (LoadCityRoofs: a stale or failed export loads nothing) and every cell under one of the
/// nodes in reach (their object boxes at first) is blanked, so that no node's own roof catches
/// its pieces. u is scene units per metre. The log says what happened.
void LoadBuildRoofs(const std::vector<INode*>& cities, const std::vector<INode*>& inReach,
                    TimeValue first, float u, TnRoofGrid& grid);

/// Runs SolvePieces under the prompt "QuorvaneTornado: breaking the scene along the path...",
/// windPerPiece receiving the wind each piece met and solverReport the solver's lines, and logs
/// "solver %.1f s". False when Esc stopped the solve: solverReport then says so, and the build
/// must store nothing. seconds gets the solve's time.
bool SolveOnOwnRoad(TnDestruct& destruct, const std::vector<tn::VortexParams>& track,
                    int firstFrame, int lastFrame, float u, const TnSolverCfg& cfg,
                    std::vector<float>& windPerPiece, std::wstring& solverReport, double& seconds);
