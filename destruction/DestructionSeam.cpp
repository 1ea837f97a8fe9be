#include "destruction/DestructionSeam.h"

#include "host/RefMessages.h"
#include "plugin/DestructionLog.h"
#include "plugin/TornadoObj.h"

namespace tn {
namespace {

DestructionSeam* installed = nullptr;

}  // namespace

bool ObjectOnlyDestruction::Build(TornadoObj&, TimeValue, INode*, std::wstring& report, bool) {
  report = L"BUILD DESTRUCTION is not part of this build: the tornado stays without pieces.";
  LogLine("automatic build: no destruction builder; the tornado stays without pieces");
  return false;
}

void ObjectOnlyDestruction::Clear(TornadoObj& obj, std::wstring& reply) {
  obj.sparkArcs.clear();
  const size_t pieces = obj.destruct ? obj.destruct->pieces.size() : 0;
  obj.destruct.reset();
  obj.destructBuilt = false;
  reply = pieces > 0 ? L"Destruction cleared: every object is whole again." : L"Nothing to clear.";
  obj.NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE);
}

DestructionSeam& ActiveDestructionSeam() {
  static ObjectOnlyDestruction fallback;
  return installed ? *installed : fallback;
}

void SetActiveDestructionSeam(DestructionSeam* seam) { installed = seam; }

}  // namespace tn
