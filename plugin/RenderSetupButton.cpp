/*
 * Handles one button press from build to optional preview. The report is stored on the object
 * before success is checked, so a failure stays readable there too.
 */
#include "plugin/RenderSetupButton.h"

#include <string>

#include "host/MaxScript.h"
#include "plugin/PanelScript.h"
#include "plugin/ResultDialog.h"
#include "plugin/TornadoObj.h"
#include "render/RenderSetup.h"

// The superclass filter leaves out camera targets, which the cameras collection also holds. In an
// empty scene, element 1 is undefined and the view stays as it is.
const wchar_t* const kTnCameraScript =
    L"(local cam = getActiveCamera(); if cam == undefined do cam = (for c in cameras where "
    L"superClassOf c == camera collect c)[1]; if cam != undefined do (viewport.setCamera cam; "
    L"displaySafeFrames = true); completeRedraw())";
const wchar_t* const kTnRenderScript =
    L"(local cam = getActiveCamera(); if cam != undefined then render camera:cam vfb:true else "
    L"max quick render)";

bool RunRenderSetupButton(TornadoObj& object, int control, TimeValue t, INode* node) {
  // The result says whether the control was this button, not whether the build worked: a failed
  // build also returns true.
  if (control != kTnBuildRenderSetupButton) return false;
  std::wstring report;
  const bool ok = BuildRenderSetup(&object, t, node, report);
  object.lookReport = report;
  constexpr const wchar_t* kCaption = L"QuorvaneTornado - render setup";
  if (!ok) {
    ShowResultBox(kCaption, report, false, nullptr);
    return true;
  }
  RunPanelScript(kTnCameraScript);
  if (ShowResultBox(kCaption, report + L"\n\nThe view now looks through the render camera.", true,
                    L"Render a preview") == kTnResultExtraButton)
    RunPanelScript(kTnRenderScript);
  return true;
}
