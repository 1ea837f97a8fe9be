/*
 * Gives the host a pair of functions: IsSetupScript claims a script by its opening and closing
 * text, and Answer prints it and replies "ok".
 */
#include "app/RenderSetupScripts.h"

#include <cstdio>
#include <string>

#include "host/MaxScript.h"
#include "platform/Text.h"

namespace app {
namespace {

// The set-up script's first and last lines, as BuildRenderSetup writes them.
constexpr const wchar_t* kHead =
    L"(delete (for o in objects where matchPattern o.name pattern:\"QuorvaneTornado_Vol*\"";
constexpr const wchar_t* kTail = L"\n\"ok\")";

bool IsSetupScript(const std::wstring& text) {
  const std::wstring tail = kTail;
  // The length test comes before the subtraction, which would wrap round on a text shorter than
  // the tail.
  return text.rfind(kHead, 0) == 0 && text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

host::ScriptReply Answer(const std::wstring& text) {
  size_t from = 0;
  // With <=, the piece after a final newline still prints: "a\n" gives "a" and an empty line.
  while (from <= text.size()) {
    size_t end = text.find(L'\n', from);
    if (end == std::wstring::npos) end = text.size();
    std::printf("[script] %s\n", platform::ToUtf8(text.substr(from, end - from)).c_str());
    from = end + 1;
  }
  host::ScriptReply r;
  r.result = host::ScriptValue::Text(L"ok");
  return r;
}

}  // namespace

void RegisterRenderSetupScripts() {
  static bool registered = false;
  if (registered) return;
  // Later calls do nothing, so the handler is added once.
  registered = true;
  host::AddScriptHandler(IsSetupScript, Answer, L"render set-up (runner)");
}

}  // namespace app
