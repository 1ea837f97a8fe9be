/*
 * Drives a tornado through its panel and its script functions, and prints on standard output what
 * the user would have seen. PressPanelButton and RunTornadoVerb work alike: each notes the lengths
 * of the host's sink log and prompt log, acts, then hands both marks to PrintSeen, which prints
 * the entries added since. The logs are shared and not cleared here, so a mark taken after the
 * action would lose its output. RunTornadoVerb also asks IsFailedReply to judge the reply by its
 * wording.
 */
#include "app/PanelDoors.h"

#include <cstdio>
#include <cwchar>
#include <vector>

#include "host/Max.h"
#include "host/Rollup.h"
#include "host/Sinks.h"
#include "platform/Text.h"

namespace app {
namespace {

constexpr Class_ID kTornado(0x5e2c1c01, 0x2b8e41d7);

void Say(const std::wstring& text) {
  std::printf("%s\n", platform::ToUtf8(text).c_str());
}

// Depth-first, a node before its children, so with several tornadoes the first in child order
// wins. The base object is compared, so modifiers on top do not hide a tornado.
INode* FindUnder(INode* node) {
  if (!node) return nullptr;
  Object* obj = node->GetObjectRef();
  Object* base = obj ? obj->FindBaseObject() : nullptr;
  if (base && base->ClassID() == kTornado) return node;
  for (int i = 0; i < node->NumberOfChildren(); ++i)
    if (INode* found = FindUnder(node->GetChildNode(i))) return found;
  return nullptr;
}

// What the user saw since the marks: dialogs with their icon and buttons, then prompt lines.
void PrintSeen(size_t sinkMark, size_t promptMark) {
  const auto& sinks = host::SinkLog();
  for (size_t i = sinkMark; i < sinks.size(); ++i) {
    const host::SinkEvent& e = sinks[i];
    switch (e.kind) {
      case host::SinkEvent::Kind::TaskDialog:
      case host::SinkEvent::Kind::MessageBox: {
        // "OK" heads the list even when the event names no buttons: one button 1001 "Save" prints
        // as "OK, [1001] Save".
        std::wstring buttons = L"OK";
        for (const auto& [id, text] : e.buttons)
          buttons += platform::FormatW(L", [%d] ", id) + text;
        Say(L"[dialog] " + e.title + L" (" + e.icon + L"; buttons: " + buttons + L")");
        Say(e.text);
        break;
      }
      case host::SinkEvent::Kind::SaveFile:
        Say(L"[save dialog] " + e.title + L" " + e.text);
        break;
      case host::SinkEvent::Kind::ShellOpen:
        Say(L"[shell open] " + e.text + L" " + e.parameters);
        break;
    }
  }
  // Prompt lines follow all the dialogs, so the output does not tell how the two interleaved.
  const auto& prompts = GetCOREInterface()->PromptLog();
  for (size_t i = promptMark; i < prompts.size(); ++i)
    if (prompts[i].kind != host::PromptEvent::Kind::Pop) Say(L"[prompt] " + prompts[i].text);
}

// A text shorter than head does not match; compare stops at its end without throwing.
bool StartsWith(const std::wstring& text, const std::wstring& head) {
  return text.compare(0, head.size(), head) == 0;
}

}  // namespace

// A reply counts as success unless a pattern matches. With the verb "exportwind", the reply
// "exportwind: 12 files" leaves "12 files", which matches none, so it passes.
bool IsFailedReply(const std::wstring& verb, const std::wstring& reply) {
  // The usage text answers a verb the tornado does not know.
  if (StartsWith(reply, L"commands: ") || reply == L"not a QuorvaneTornado") return true;
  if (StartsWith(reply, L"failed")) return true;
  // The collider's warnings, as its button shows them.
  if (StartsWith(reply, L"No targets") || StartsWith(reply, L"The targets have no faces"))
    return true;
  // The city destruction's three failures.
  for (const wchar_t* city : {L"There is no QuorvaneCity", L"QuorvaneCity made no building nodes",
                              L"No place to write the impact file", L"Could not write "})
    if (verb == L"city" && StartsWith(reply, city)) return true;
  // A verb's own complaint: "dustz: no simulation", "exportwind: cannot write", its usage.
  const std::wstring own = verb + L": ";
  if (!StartsWith(reply, own)) return false;
  const std::wstring rest = reply.substr(own.size());
  // The phrases must open the rest of the reply; only "failed" may stand anywhere in it.
  return StartsWith(rest, L"no ") || StartsWith(rest, L"cannot ") || StartsWith(rest, L"\"") ||
         StartsWith(rest, L"could not ") || StartsWith(rest, L"build the destruction first") ||
         StartsWith(rest, L"save the scene first") || StartsWith(rest, L"the destruction has no") ||
         rest.find(L"failed") != std::wstring::npos;
}

INode* FindTornadoNode() {
  return FindUnder(GetCOREInterface()->GetRootNode());
}

bool PressPanelButton(INode* tornado, const std::wstring& button) {
  Interface* ip = GetCOREInterface();
  Object* obj = tornado ? tornado->GetObjectRef() : nullptr;
  Object* base = obj ? obj->FindBaseObject() : nullptr;
  if (!base) return false;
  base->BeginEditParams(static_cast<IObjParam*>(ip), 0, nullptr);
  wchar_t* end = nullptr;
  const long id = std::wcstol(button.c_str(), &end, 10);
  // The text is an id only if wcstol read it to its end: "42" is an id, "42 rings" a caption.
  // Empty text needs its own test, as its end is also a terminator.
  const bool byId = !button.empty() && end && *end == L'\0';
  HWND window = nullptr;
  int control = 0;
  // Every page of the panel, the parameter maps' and the plain ones (the About page).
  for (const host::RollupPage& page : host::RollupPages()) {
    const auto* controls = host::DialogControls(page.window);
    if (!controls) continue;
    for (const host::DialogControl& c : *controls)
      if (c.kind == host::ControlKind::Button && (byId ? c.id == id : c.text == button)) {
        window = page.window;
        control = c.id;
        break;
      }
    // The first match in page order wins when two pages share a caption.
    if (window) break;
  }
  bool pressed = false;
  if (window) {
    const size_t sinkMark = host::SinkLog().size();
    const size_t promptMark = ip->PromptLog().size();
    Say(platform::FormatW(L"[press] %d ", control) + button);
    INT_PTR handled = 0;
    pressed = host::PressButton(window, control, &handled);
    if (handled == FALSE) Say(L"(the button does nothing in this build)");
    PrintSeen(sinkMark, promptMark);
  }
  // Reached whether or not the button was found, so the panel opened above is closed on both
  // paths.
  base->EndEditParams(static_cast<IObjParam*>(ip), 0, nullptr);
  return pressed;
}

bool RunTornadoVerb(INode* tornado, const std::wstring& verb, const std::wstring& argument) {
  Interface* ip = GetCOREInterface();
  const size_t sinkMark = host::SinkLog().size();
  const size_t promptMark = ip->PromptLog().size();
  host::ScriptCall call;
  if (verb == L"info") {
    call = host::CallScriptFunction(L"tornadoInfo", {host::ScriptValue::OfNode(tornado)});
  } else {
    call = host::CallScriptFunction(
        L"tornadoCommand", {host::ScriptValue::OfNode(tornado), host::ScriptValue::Text(verb),
                            host::ScriptValue::Text(argument)});
  }
  const std::wstring label = verb == L"info" ? L"tornadoInfo" : L"tornadoCommand " + verb;
  // A call that raised an error replies with the error's text, and a result that is not a string
  // with a fixed note.
  const std::wstring reply = !call.ok                 ? call.error
                             : call.result.IsString() ? call.result.s
                                                      : std::wstring(L"(no text)");
  Say(label + L": " + reply);
  PrintSeen(sinkMark, promptMark);
  // The answer to "info" is not judged by its wording; there only the call itself can fail.
  if (call.ok && (verb == L"info" || !IsFailedReply(verb, reply))) return true;
  // Buffered output goes out first, so the error line follows the reply where both streams share a
  // terminal.
  std::fflush(stdout);
  std::fprintf(stderr, "qtn: %s failed: %s\n", platform::ToUtf8(label).c_str(),
               platform::ToUtf8(reply).c_str());
  return false;
}

}  // namespace app
