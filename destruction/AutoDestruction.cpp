/*
 * Keeps a tornado's destruction in step with its path without the user asking. Both entry points
 * compute the node's key and try the cache first; only a miss can lead to the active seam, which
 * builds or clears. destructKey records the key last handled, and autoRebuildGuard stops a mesh
 * evaluation inside this work from starting more of it.
 */
#include "destruction/AutoDestruction.h"

#include <string>

#include "destruction/DestructionKey.h"
#include "destruction/DestructionSeam.h"
#include "host/IParamBlock2.h"
#include "host/Interface.h"
#include "plugin/DestructionLog.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"

namespace tn {
namespace {

constexpr const wchar_t* kPathChangedPrompt =
    L"QuorvaneTornado: the path changed - press BUILD DESTRUCTION to break the scene along the "
    L"new path.";

bool Quiet() { return GetCOREInterface()->GetQuietMode(TRUE) != FALSE; }

bool AutoDestructionOn(TornadoObj& obj, TimeValue t) {
  // Without a parameter block the feature counts as on, like the initial value below.
  if (!obj.pblock2) return true;
  int on = 1;
  Interval valid = FOREVER;
  obj.pblock2->GetValue(tp::autoDestruction, t, on, valid);
  return on != 0;
}

bool SomethingBreaks(const TnDestruct* d) {
  if (!d) return false;
  for (const TnPiece& p : d->pieces)
    if (p.Breaks()) return true;
  return false;
}

}  // namespace

void RestoreDestructionAfterLoad(TornadoObj& obj, TimeValue t, INode* node) {
  if (!obj.rebuildAfterLoad || obj.destruct || !node || obj.autoRebuildGuard) return;
  // Cleared before the work, so one load gives one attempt even if it fails; a call without a node
  // returns earlier and leaves it set.
  obj.rebuildAfterLoad = false;
  const uint64_t key = DestructionKey(node);
  if (!obj.ReadDestructionCache(key, node)) {
    if (Quiet()) {
      LogLine("restore after load: no cache for this path; quiet mode, the tornado stays "
              "without pieces");
    } else {
      LogLine("restore after load: no cache for this path; building it again");
      std::wstring report;
      ActiveDestructionSeam().Build(obj, t, node, report, false);
    }
  }
  // Stored on a miss too, or CheckDestructionPath would take the unchanged path for a new one.
  obj.destructKey = key;
}

void CheckDestructionPath(TornadoObj& obj, TimeValue t, INode* node) {
  const int32_t frame = t / GetTicksPerFrame();
  if (!node || obj.autoRebuildGuard || frame == obj.lastPathCheckFrame ||
      obj.lastPathCheckFrame == kTnNoFrame || !AutoDestructionOn(obj, t) || Quiet())
    return;
  const uint64_t key = DestructionKey(node);
  if (key == obj.destructKey) return;
  obj.autoRebuildGuard = true;
  // Recorded before the attempt, so a failed build is not repeated on each frame while the key
  // stays the same.
  obj.destructKey = key;
  if (!obj.ReadDestructionCache(key, node)) {
    std::wstring report;
    if (SomethingBreaks(obj.destruct.get())) {
      ActiveDestructionSeam().Clear(obj, report);
      GetCOREInterface()->DisplayTempPrompt(kPathChangedPrompt, 8000);
      LogLine("path changed: destruction cleared");
    } else {
      ActiveDestructionSeam().Build(obj, t, node, report, false);
    }
  }
  obj.autoRebuildGuard = false;
}

}  // namespace tn
