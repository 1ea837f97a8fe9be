/*
 * Answers one fixed script, the tornado's ink render, by carrying out its steps in C++ and ending
 * in a call of the script function tornadoCommand. The handler's test accepts a text when
 * ScriptNodeHandle finds a handle followed by exactly kInkRest, and its answer parses the handle
 * again for RenderInkFrame. That function picks a camera, joins the settings and file paths into
 * one argument with bars between them, and passes the call's result or error on as the reply.
 */
#include "app/InkScript.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/ButtonScripts.h"
#include "host/Max.h"
#include "host/MaxScript.h"
#include "host/Scene.h"
#include "host/SuperClassID.h"
#include "platform/Text.h"

namespace app {
namespace {

// The script after the handle, as the panel runs it.
constexpr const wchar_t* kInkRest =
    L"; local cam = getActiveCamera(); if cam == undefined then \"Make a camera view active "
    L"first.\" else (local d = getDir #renderoutput; local bg = d + \"/QuorvaneTornado_bg.png\", "
    L"out = d + \"/QuorvaneTornado_ink_\" + (sliderTime.frame as integer) as string + \".png\"; "
    L"deleteFile bg; try (vfbControl #saveimage bg) catch (); if not (doesFileExist bg) do try "
    L"(local b = getLastRenderedImage(); b.filename = bg; save b) catch (); local r = "
    L"tornadoCommand tor \"ink\" (cam.name + \"|\" + renderWidth as string + \"|\" + "
    L"renderHeight as string + \"|\" + (if doesFileExist bg then bg else \"storm\") + \"|\" + "
    L"out); if doesFileExist out do display (openBitmap out); r))";

// Judges a node by its evaluated object at the current time rather than by its name. Null when the
// scene has no camera.
INode* FirstCamera() {
  for (INode* node : host::CurrentScene().AllNodes()) {
    if (node->IsRootNode()) continue;
    const ObjectState& os = node->EvalWorldState(GetCOREInterface()->GetTime());
    if (os.obj && os.obj->SuperClassID() == CAMERA_CLASS_ID) return node;
  }
  return nullptr;
}

host::ScriptReply RenderInkFrame(ULONG handle) {
  Interface* ip = GetCOREInterface();
  host::ScriptReply r;
  INode* tornado = ip->GetINodeByHandle(handle);
  INode* camera = FirstCamera();
  if (!camera) {
    // Not an error: the script returns this sentence as its value, so ran is left alone.
    r.result = host::ScriptValue::Text(L"Make a camera view active first.");
    return r;
  }
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::current_path(ec);
  const std::filesystem::path bg = folder / "QuorvaneTornado_bg.png";
  // Whole frames name the file: time 8000 at 160 ticks per frame gives QuorvaneTornado_ink_50.png,
  // and another render of that frame uses the same name.
  const std::filesystem::path out =
      folder /
      ("QuorvaneTornado_ink_" + std::to_string(ip->GetTime() / GetTicksPerFrame()) + ".png");
  // Comes before the existence test, so that a picture left from an earlier run does not become
  // the background. With ec given, a failure is reported there instead of thrown.
  std::filesystem::remove(bg, ec);
  // No frame buffer and no last render here: the picture file cannot exist.
  const std::wstring background =
      std::filesystem::exists(bg, ec) ? platform::FromUtf8(bg.string()) : L"storm";
  // The fields stand in the script's order. For a camera named Cam and no picture the argument is
  // Cam|640|480|storm| followed by the output path.
  const std::wstring argument =
      platform::FormatW(L"%ls|%d|%d|", camera->GetName(), kRenderWidth, kRenderHeight) +
      background + L"|" + platform::FromUtf8(out.string());
  const host::ScriptCall call = host::CallScriptFunction(
      L"tornadoCommand", {host::ScriptValue::OfNode(tornado), host::ScriptValue::Text(L"ink"),
                          host::ScriptValue::Text(argument)});
  if (!call.ok) {
    r.ran = false;
    r.error = call.error;
    return r;
  }
  if (std::filesystem::exists(out, ec))
    std::printf("[frame buffer] shows %s\n", out.string().c_str());
  r.result = call.result;
  return r;
}

}  // namespace

// The caller has to keep the id for the removal; RegisterButtonScripts puts it into gHandlers.
int AddInkScriptHandler() {
  return host::AddScriptHandler(
      [](const std::wstring& text) {
        ULONG h = 0;
        return ScriptNodeHandle(text, kInkRest, &h);
      },
      [](const std::wstring& text) {
        ULONG h = 0;
        ScriptNodeHandle(text, kInkRest, &h);
        return RenderInkFrame(h);
      },
      L"qtn: RENDER INK FRAME");
}

}  // namespace app
