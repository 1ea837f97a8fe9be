/*
 * Renders the ink frame by building a script, running it in the host and showing its answer.
 * object.inkWritten is cleared before the run and read after it, so an earlier press cannot lend
 * its success to this one.
 */
#include "plugin/InkButton.h"

#include "host/INode.h"
#include "host/MaxScript.h"
#include "plugin/ResultDialog.h"
#include "plugin/TornadoObj.h"

// The old background file is deleted first so that a failed save cannot pass off an earlier image
// as this one. Two ways of saving are tried, and "storm" is sent when neither leaves a file. The
// script's value is the command's reply or the camera message.
std::wstring InkButtonScript(unsigned long handle) {
  return L"(local tor = maxOps.getNodeByHandle " + std::to_wstring(handle) +
         L"; local cam = getActiveCamera(); if cam == undefined then \"Make a camera view "
         L"active first.\" else (local d = getDir #renderoutput; local bg = d + "
         L"\"/QuorvaneTornado_bg.png\", out = d + \"/QuorvaneTornado_ink_\" + (sliderTime.frame "
         L"as integer) as string + \".png\"; deleteFile bg; try (vfbControl #saveimage bg) catch "
         L"(); if not (doesFileExist bg) do try (local b = getLastRenderedImage(); b.filename = "
         L"bg; save b) catch (); local r = tornadoCommand tor \"ink\" (cam.name + \"|\" + "
         L"renderWidth as string + \"|\" + renderHeight as string + \"|\" + (if doesFileExist bg "
         L"then bg else \"storm\") + \"|\" + out); if doesFileExist out do display (openBitmap "
         L"out); r))";
}

bool RunInkButton(TornadoObj& object, int control, INode* node) {
  if (control != kTnRenderInkButton) return false;
  std::wstring text = L"(failed)";
  // The render's own result decides the icon: a script that answered a text may still not have
  // written the picture ("ink: no particles", no active camera).
  object.inkWritten = false;
  if (node) {
    FPValue value;
    const std::wstring script = InkButtonScript(node->GetHandle());
    // The text stays "(failed)" unless the script ran and returned a non-null string.
    if (ExecuteMAXScriptScript(script.c_str(), MAXScript::ScriptSource::NonEmbedded, TRUE,
                               &value) &&
        value.type == TYPE_STRING && value.s)
      text = value.s;
  }
  object.lookReport = text;
  ShowResultBox(L"QuorvaneTornado - Ink", text, object.inkWritten, nullptr);
  return true;
}
