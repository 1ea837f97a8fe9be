/*
 * Runs the reset, collider, wind and wet map buttons and finds the scene node that carries a given
 * tornado. RunSimulationButton dispatches on the control id; reset and collider act on the object
 * directly, while wind and wet map go through generated scripts. Whatever alters the simulation's
 * input also invalidates the simulation.
 */
#include "plugin/TornadoButtons.h"

#include <string>
#include <vector>

#include "host/INode.h"
#include "host/Interface.h"
#include "host/MaxScript.h"
#include "host/Object.h"
#include "plugin/PanelScript.h"
#include "plugin/ResultDialog.h"
#include "plugin/TornadoObj.h"

INode* FindTornadoNodeUnder(INode* node, TornadoObj* object) {
  if (!node || !object) return nullptr;
  // Iterative pre-order, so that a deep hierarchy cannot exhaust the stack.
  std::vector<INode*> stack{node};
  while (!stack.empty()) {
    INode* n = stack.back();
    stack.pop_back();
    Object* ref = n->GetObjectRef();
    // The object reference may be a modifier stack on top of the tornado, so its base object is
    // compared. When several nodes share the object, the first one reached wins.
    if (ref && ref->FindBaseObject() == static_cast<Object*>(object)) return n;
    // Children are pushed last to first so that the first is popped next. With children A and B, B
    // goes in before A; A and its whole subtree are then visited before B.
    for (int i = n->NumberOfChildren() - 1; i >= 0; --i)
      if (INode* child = n->GetChildNode(i)) stack.push_back(child);
  }
  return nullptr;
}

INode* FindTornadoNode(TornadoObj* object) {
  return FindTornadoNodeUnder(GetCOREInterface()->GetRootNode(), object);
}

namespace {

void CreateWind(INode* node) {
  std::wstring text = L"(failed)";
  // Without a node there is no handle to put into the script.
  if (node) {
    std::wstring script = L"(local tor = maxOps.getNodeByHandle ";
    script += std::to_wstring(node->GetHandle());
    // Each fire is appended inside its own try, so one that refuses the wind is skipped and the
    // count holds only those linked. The closing string expression is the script's result and
    // becomes the dialog text.
    script +=
        L"; local w = QuorvaneTornadoWind name:(uniqueName \"QuorvaneTornado_Wind\") "
        L"pos:tor.pos; w.tornado = tor; w.iconSize = units.decodeValue \"10m\"; local n = 0; "
        L"for f in objects where classOf f == QuorvaneFire do (try (append f.forces w; n += 1) "
        L"catch ()); \"Wind space warp \" + w.name + \" created. Linked to \" + n as string + "
        L"\" QuorvaneFire object(s). For Particle Flow / tyFlow add it to their Force "
        L"operator.\")";
    if (!RunPanelScript(script, &text)) text = L"(failed)";
    RunPanelScript(
        L"(local w = for o in objects where classOf o == QuorvaneTornadoWind collect o; if "
        L"w.count > 0 do select w[w.count])",
        nullptr);
  }
  // Success is judged by the text itself, so the script's success message must not contain the
  // word "failed".
  const bool ok = text.find(L"failed") == std::wstring::npos;
  ShowResultBox(L"QuorvaneTornado - wind", text + L"\n\nThe wind is selected in the viewport.", ok,
                nullptr);
}

void CreateWetMap() {
  // The new map replaces whatever the active slot held, and its rain start is set to the first
  // frame of the animation range.
  RunPanelScript(
      L"(local m = QuorvaneTornadoWet name:\"QuorvaneTornado Wet\"; m.rainStartFrame = "
      L"animationRange.start.frame; meditMaterials[activeMeditSlot] = m; true)",
      nullptr);
  ShowResultBox(
      L"QuorvaneTornado - wet",
      L"A \"QuorvaneTornado Wet\" map is in the Material Editor's active slot.\n\nPlug it into "
      L"your materials' wet layer: Corona - the Clearcoat amount (and darken Base colour with "
      L"it); V-Ray - the Coat amount or a Blend's mask; any renderer - a mix between the dry and "
      L"the wet look.\n\nModes: wet all over / wet front runs down from each object's top / "
      L"front with streaks running down.",
      true, L"Open the Material Editor");
  RunPanelScript(L"(try (MatEditor.mode = #basic; MatEditor.Open()) catch ())", nullptr);
}

}  // namespace

bool RunSimulationButton(TornadoObj& object, int control, TimeValue t, INode* node) {
  if (control == kTnResetSimulationButton) {
    // The old state and the collider must go before SimulateToFrame, or the run could continue
    // from them.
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
    // No faces and no targets are failures: they are shown as warnings.
    const bool ok = object.BuildCollider(t, report);
    // The report is kept on the object as well, so it outlasts the dialog.
    object.cityReport = report;
    object.InvalidateSimulation();
    // BuildCollider has already set this flag; setting it again after InvalidateSimulation makes
    // it hold whatever that call does.
    object.colliderBuilt = true;
    ShowResultBox(L"QuorvaneTornado - collider", report, ok, nullptr);
    return true;
  }
  if (control == kTnCreateWindButton) {
    CreateWind(node);
    return true;
  }
  if (control == kTnCreateWetMapButton) {
    CreateWetMap();
    return true;
  }
  return false;
}
