/*
 * Runs the one-click shot as a chain in which order matters: preset, scene script, cleared caches,
 * destruction, render text. Once past the null checks, no step stops the next; each one's text
 * goes into a single reply, and the return value tells of the destruction alone. The two link
 * functions share LinkScript, which runs a script and judges success by how its reply begins.
 */
#include "destruction/BuildShot.h"

#include "destruction/DestructionKey.h"
#include "destruction/ShotPreset.h"
#include "destruction/ShotScripts.h"
#include "host/INode.h"
#include "host/Interface.h"
#include "host/MaxScript.h"
#include "host/Renderer.h"
#include "plugin/PanelScript.h"
#include "plugin/ParamRead.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"
#include "render/RenderSetup.h"

namespace tn {
namespace {

// The script's string result, or fallback when it failed or gave no string.
std::wstring RunForText(const std::wstring& script, const wchar_t* fallback) {
  std::wstring text;
  return RunPanelScript(script, &text) ? text : fallback;
}

// A case-sensitive substring test, so a longer class name that contains one of these words matches
// too.
bool RendersWithSetup(const std::wstring& name) {
  return name.find(L"Corona") != std::wstring::npos || name.find(L"V-Ray") != std::wstring::npos ||
         name.find(L"VRay") != std::wstring::npos;
}

// Corona and V-Ray get the render set-up with its own report.
std::wstring RenderText(TornadoObj* object, TimeValue start, INode* node,
                        const std::wstring& renderer) {
  std::wstring text;
  if (RendersWithSetup(renderer)) {
    BuildRenderSetup(object, start, node, text);
    return text;
  }
  return L"Renderer: " + renderer +
         L". Quorvane Render renders it as it is; for Corona or V-Ray switch the renderer and "
         L"press BUILD SHOT again.";
}

// Callers pass an empty script for a null node; the check here returns before that script could
// run.
bool LinkScript(INode* node, const std::wstring& script, const wchar_t* okPrefix,
                std::wstring& reply) {
  if (!node) {
    reply = L"No tornado node.";
    return false;
  }
  reply = RunForText(script, L"(the link script failed)");
  // Searching back from position 0 can match only at the start: "Keyed 3" passes, "Nothing Keyed"
  // does not. The fallback text starts with a bracket, so a failed script gives false.
  return reply.rfind(okPrefix, 0) == 0;
}

}  // namespace

bool BuildShot(TornadoObj* object, TimeValue t, INode* node, std::wstring& reply) {
  if (!object || !node || !object->pblock2) {
    reply = L"No tornado node.";
    return false;
  }
  const TnShotPreset& row =
      ApplyShotPreset(*object, t, ParamInt(object->pblock2, tp::shotPreset, t));
  const std::wstring scene = RunForText(ShotSceneScript(node->GetHandle()), L"(scene step failed)");
  // The preset and the scene script have just run, so neither the simulation nor the collider from
  // before them may serve the build.
  object->InvalidateSimulation();
  object->DropCollider();

  Interface* ip = GetCOREInterface();
  // The build, the render set-up and the redraw use the first frame of the animation range; t
  // serves only the preset.
  const TimeValue start = ip->GetAnimRange().Start();
  std::wstring destruction;
  const bool ok = object->BuildDestruction(start, node, destruction, true);
  // A failed build leaves the previous destruction, so its key stays too.
  if (ok) object->destructKey = DestructionKey(node);

  MSTR rendererName;
  // With no current renderer the name stays empty, and RenderText takes its plain branch.
  if (Renderer* r = ip->GetCurrentRenderer()) r->GetClassName(rendererName, true);
  const std::wstring render = RenderText(object, start, node, rendererName.data());
  reply = std::wstring(L"Shot: ") + row.name + L"\n\n" + scene + L"\n\n" + destruction + L"\n\n" +
          render + L"\n\nPress Play.";
  ip->RedrawViews(start, REDRAW_NORMAL);
  return ok;
}

bool LinkWeather(INode* node, std::wstring& reply) {
  return LinkScript(node, node ? LinkWeatherScript(node->GetHandle()) : std::wstring(), L"Keyed",
                    reply);
}

bool LinkShatter(INode* node, std::wstring& reply) {
  return LinkScript(node, node ? LinkShatterScript(node->GetHandle()) : std::wstring(), L"Linked",
                    reply);
}

}  // namespace tn
