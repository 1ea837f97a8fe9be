#include "destruction/DestructionSeam.h"

#include "plugin/DestructionLog.h"
#include "plugin/TornadoObj.h"

namespace tn {
namespace {

DestructionSeam* installed = nullptr;

}  // namespace

bool TornadoDestruction::Build(TornadoObj&, TimeValue, INode*, std::wstring& report, bool) {
  report = L"BUILD DESTRUCTION is not part of this build: the tornado stays without pieces.";
  LogLine("automatic build: no destruction builder; the tornado stays without pieces");
  return false;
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
