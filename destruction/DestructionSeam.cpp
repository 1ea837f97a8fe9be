/*
 * Routes build and clear requests to the installed seam, or else to a TornadoDestruction that
 * forwards them to the object. That fallback is created on first use and shared by later calls.
 */
#include "destruction/DestructionSeam.h"

#include "plugin/DestructionLog.h"
#include "plugin/TornadoObj.h"

namespace tn {
namespace {

DestructionSeam* installed = nullptr;

}  // namespace

bool TornadoDestruction::Build(TornadoObj& obj, TimeValue t, INode* node, std::wstring& report,
                               bool interactive) {
  return obj.BuildDestruction(t, node, report, interactive);
}

void TornadoDestruction::Clear(TornadoObj& obj, std::wstring& reply) {
  obj.ClearDestruction(reply);
}

DestructionSeam& ActiveDestructionSeam() {
  static TornadoDestruction fallback;
  return installed ? *installed : fallback;
}

void SetActiveDestructionSeam(DestructionSeam* seam) { installed = seam; }

}  // namespace tn
