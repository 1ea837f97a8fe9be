#pragma once
// The seam to the engine back end of the world. The world calls only these; the engine road
// supplies them (PxBackEndAbsent.cpp stands in while it is not built: no engine, so the world
// chooses the own GPU solver, then the own CPU solver).
#include <string>
#include <vector>

#include "fracture/FractureRecords.h"
#include "shc/SolverRecords.h"
#include "shc/WorldRecords.h"

namespace shc {

class World;
struct PxWorld;

/// Starts the engine once per process; true when it can make worlds. Any thread, any number of
/// calls.
bool StartPhysX();

/// The engine world of a build, or null with error set. s is metres per scene unit; gpuScene is
/// written.
PxWorld* CreatePxWorld(const std::vector<Piece>& pieces, const WorldSettings& settings,
                       const std::vector<ColliderMesh>& colliders, float s, const World& world,
                       const std::vector<BodyC>& bodyConsts, const std::vector<BondC>& bonds,
                       float friction, float restitution, bool& gpuScene, std::string& error);

/// Deletes an engine world; null is ignored.
void DeletePxWorld(PxWorld* px);

/// One frame of the engine world in n substeps; writes the world's bodies and broken flags.
/// colliders hold this frame's transforms in metres.
void StepPxWorld(PxWorld* px, const FrameIn& in, float s, int n,
                 const std::vector<CollC>& colliders, World& world, std::vector<int>& broken,
                 float strengthFactor, const std::vector<BondC>& bonds);

}  // namespace shc
