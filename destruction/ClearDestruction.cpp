// CLEAR DESTRUCTION: every node this tornado hid or baked is whole again, the city takes its
// detached parts back, and the object forgets its pieces, arcs and debris.
#include <string>
#include <vector>

#include "destruction/CityParts.h"
#include "destruction/DestructionBursts.h"
#include "destruction/NodeTags.h"
#include "host/INode.h"
#include "host/Interface.h"
#include "plugin/TornadoButtons.h"
#include "plugin/TornadoObj.h"

void TornadoObj::ClearDestruction(std::wstring& reply) {
  INode* own = FindTornadoNode(this);
  const ULONG owner = own ? own->GetHandle() : 0;
  tn::UnhideNodes(owner);
  tn::RestoreBakedNodes(owner);

  std::vector<INode*> cities;
  CollectCityObjects(GetCOREInterface()->GetRootNode(), cities);
  RestoreDetachedCityParts(cities);

  sparkArcs.clear();
  const size_t pieces = destruct ? destruct->pieces.size() : 0;
  destruct.reset();
  destructBuilt = false;
  // The debris of a cleared destruction must not keep falling.
  if (tn::DropDestructionBursts(bursts) > 0) InvalidateSimulation();

  reply = pieces > 0 ? L"Destruction cleared: every object is whole again." : L"Nothing to clear.";
  NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE);
}
