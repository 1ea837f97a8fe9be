#include "plugin/TornadoButtons.h"

#include <string>
#include <vector>

#include "host/INode.h"
#include "host/Interface.h"
#include "host/Object.h"
#include "plugin/TornadoObj.h"

INode* FindTornadoNodeUnder(INode* node, TornadoObj* object) {
  if (!node || !object) return nullptr;
  // Iterative pre-order, so that a deep hierarchy cannot exhaust the stack.
  std::vector<INode*> stack{node};
  while (!stack.empty()) {
    INode* n = stack.back();
    stack.pop_back();
    Object* ref = n->GetObjectRef();
    if (ref && ref->FindBaseObject() == static_cast<Object*>(object)) return n;
    for (int i = n->NumberOfChildren() - 1; i >= 0; --i)
      if (INode* child = n->GetChildNode(i)) stack.push_back(child);
  }
  return nullptr;
}

INode* FindTornadoNode(TornadoObj* object) {
  return FindTornadoNodeUnder(GetCOREInterface()->GetRootNode(), object);
}

bool RunSimulationButton(TornadoObj& object, int control, TimeValue t, INode* node) {
  if (control == kTnResetSimulationButton) {
    object.InvalidateSimulation();
    object.DropCollider();
    object.SimulateToFrame(t, node, true);
    GetCOREInterface()->DisplayTempPrompt(
        L"QuorvaneTornado: simulation reset - it runs again from the start frame as you play.",
        5000);
    return true;
  }
  if (control == kTnBuildColliderButton) {
    std::wstring report;
    object.BuildCollider(t, report);
    object.cityReport = report;
    object.InvalidateSimulation();
    object.colliderBuilt = true;
    return true;
  }
  return false;
}
