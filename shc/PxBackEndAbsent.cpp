// The engine back end of a build without one: it never starts, so no world ever holds an engine
// world.
#include "shc/PxBackEnd.h"

namespace shc {

bool StartPhysX() {
  return false;
}

PxWorld* CreatePxWorld(const std::vector<Piece>&, const WorldSettings&,
                       const std::vector<ColliderMesh>&, float, const World&,
                       const std::vector<BodyC>&, const std::vector<BondC>&, float, float,
                       bool& gpuScene, std::string& error) {
  gpuScene = false;
  error = "PhysX could not start.";
  return nullptr;
}

void DeletePxWorld(PxWorld*) {}

void StepPxWorld(PxWorld*, const FrameIn&, float, int, const std::vector<CollC>&, World&,
                 std::vector<int>&, float, const std::vector<BondC>&) {}

}  // namespace shc
