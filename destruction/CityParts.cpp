/*
 * Finds the city plug-in's nodes with one walk that takes the test as a parameter: property tags
 * for parts, the base object's class name for cities. It also asks cities by script to take their
 * parts back.
 */
#include "destruction/CityParts.h"

#include <string>

#include "host/INode.h"
#include "host/MaxScript.h"
#include "host/MaxString.h"
#include "host/Object.h"

namespace {

bool HasText(INode* node, const wchar_t* key) {
  MSTR value;
  return node->GetUserPropString(MSTR(key), value) && !value.isNull();
}

bool IsCityPart(INode* node) {
  return HasText(node, L"QuorvaneCityBuildingIndex") || HasText(node, L"QuorvaneCityPartKind");
}

// Iterative, so that a deep hierarchy cannot exhaust the stack.
template <typename Pred>
void Walk(INode* root, std::vector<INode*>& out, Pred pred) {
  if (!root) return;
  std::vector<INode*> stack{root};
  while (!stack.empty()) {
    INode* node = stack.back();
    stack.pop_back();
    if (pred(node)) out.push_back(node);
    // Children are pushed last to first because the stack reverses them: for A and B, B goes in
    // first, and A's whole subtree comes out before B.
    for (int i = node->NumberOfChildren() - 1; i >= 0; --i)
      if (INode* child = node->GetChildNode(i)) stack.push_back(child);
  }
}

}  // namespace

bool IsCityObject(INode* node) {
  Object* ref = node ? node->GetObjectRef() : nullptr;
  // Looks beneath any modifiers, so a modified city is still recognised.
  Object* base = ref ? ref->FindBaseObject() : nullptr;
  if (!base) return false;
  MSTR name;
  base->GetClassName(name, true);
  return name == L"QuorvaneCity";
}

void CollectCityParts(INode* node, std::vector<INode*>& out) {
  Walk(node, out, IsCityPart);
}

void CollectCityObjects(INode* node, std::vector<INode*>& out) {
  Walk(node, out, IsCityObject);
}

bool RestoreDetachedCityParts(const std::vector<INode*>& cities) {
  bool all = true;
  for (INode* city : cities) {
    const std::wstring script =
        L"try (QuorvaneCityTool.cityRestoreDetached (maxOps.getNodeByHandle " +
        std::to_wstring(city->GetHandle()) + L")) catch ()";
    // The call stands left of the &&, so the remaining cities are asked even after one has failed.
    // The script catches its own errors, so true does not prove that parts came back.
    all = ExecuteMAXScriptScript(script.c_str(), MAXScript::ScriptSource::NonEmbedded, TRUE,
                                 nullptr) != FALSE &&
          all;
  }
  return all;
}
