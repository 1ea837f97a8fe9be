/*
 * Stands in for a few desktop calls: each one takes its answer from a queue or a default, records
 * what it was given in a log, and returns without showing anything. The queues, the log and the
 * availability switch live in one process-wide State, so answers left over from one test reach the
 * next unless ResetSinks runs between them. Queues are consumed first in, first out, and
 * separately for each kind of dialog. No lock guards the state, so calls must come from one thread
 * at a time.
 */
#include "host/Sinks.h"

#include <cstring>
#include <cwchar>
#include <cwctype>
#include <deque>

namespace host {

namespace {

struct State {
  std::vector<SinkEvent> log;
  std::deque<int> taskAnswers;  // a button id, or kFail
  std::deque<int> boxAnswers;
  std::deque<std::optional<std::wstring>> saveAnswers;
  bool taskAvailable = true;
};

// Shares the answer queue with real button ids, so this value can't be queued as a button: it
// would be read as a failure.
constexpr int kFail = -0x7fffffff;

State& S() {
  // Created at the first call and never deleted, so it can be used during static initialisation
  // and is still there while other static objects are destroyed.
  static auto* s = new State;
  return *s;
}

// Only its address is used, as the module handle that GetModuleHandleW gives out and
// GetProcAddress recognises.
char gComctl32;

// A null pointer becomes an empty string, since building a std::wstring from null is undefined.
std::wstring Text(const wchar_t* s) {
  return s ? s : L"";
}

// Compares pointer values, never the text: the icon constants are small integers cast to pointers,
// and reading through them would crash.
std::wstring TaskIcon(const wchar_t* icon) {
  if (icon == TD_INFORMATION_ICON) return L"information";
  if (icon == TD_WARNING_ICON) return L"warning";
  if (icon == TD_ERROR_ICON) return L"error";
  return L"";
}

std::wstring BoxIcon(UINT type) {
  // The mask keeps the icon bits and drops the button bits: MB_OKCANCEL | MB_ICONWARNING is 0x31,
  // which gives 0x30, a warning.
  switch (type & 0xF0) {
    case MB_ICONINFORMATION:
      return L"information";
    case MB_ICONWARNING:
      return L"warning";
    case MB_ICONERROR:
      return L"error";
    default:
      return L"";
  }
}

}  // namespace

const std::vector<SinkEvent>& SinkLog() {
  return S().log;
}

void ClearSinkLog() {
  S().log.clear();
}

void QueueTaskDialogAnswer(int buttonId) {
  S().taskAnswers.push_back(buttonId);
}

void QueueTaskDialogFailure() {
  S().taskAnswers.push_back(kFail);
}

void QueueMessageBoxAnswer(int id) {
  S().boxAnswers.push_back(id);
}

void QueueSaveFileAnswer(std::optional<std::wstring> path) {
  S().saveAnswers.push_back(std::move(path));
}

void SetTaskDialogAvailable(bool available) {
  S().taskAvailable = available;
}

bool TaskDialogAvailable() {
  return S().taskAvailable;
}

void ResetSinks() {
  State& s = S();
  s.log.clear();
  s.taskAnswers.clear();
  s.boxAnswers.clear();
  s.saveAnswers.clear();
  s.taskAvailable = true;
}

}  // namespace host

HRESULT TaskDialogIndirect(const TASKDIALOGCONFIG* config, int* pnButton, int* pnRadioButton,
                           BOOL* pfVerificationFlagChecked) {
  host::State& s = host::S();
  if (pnRadioButton) *pnRadioButton = 0;
  if (pfVerificationFlagChecked) *pfVerificationFlagChecked = FALSE;
  // Returns before the queue is touched, so a null config uses up no answer.
  if (!config) return E_FAIL;
  int answer = IDOK;
  if (!s.taskAnswers.empty()) {
    answer = s.taskAnswers.front();
    s.taskAnswers.pop_front();
  }
  // The failure entry is already removed, so the next call gets the next answer. Nothing is logged
  // and *pnButton keeps its old value.
  if (answer == host::kFail) return E_FAIL;
  host::SinkEvent e;
  e.kind = host::SinkEvent::Kind::TaskDialog;
  e.owner = config->hwndParent;
  e.title = host::Text(config->pszWindowTitle);
  e.text = host::Text(config->pszContent);
  e.icon = host::TaskIcon(config->pszMainIcon);
  e.flags = config->dwFlags;
  e.commonButtons = config->dwCommonButtons;
  if (config->pButtons)
    for (UINT i = 0; i < config->cButtons; ++i)
      e.buttons.emplace_back(config->pButtons[i].nButtonID,
                             host::Text(config->pButtons[i].pszButtonText));
  e.result = answer;
  s.log.push_back(e);
  if (pnButton) *pnButton = answer;
  return S_OK;
}

HINSTANCE GetModuleHandleW(const wchar_t* moduleName) {
  if (!moduleName || !host::S().taskAvailable) return nullptr;
  std::wstring name = moduleName;
  // Lower-cased so that the match ignores case: "ComCtl32.DLL" is found too.
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  if (name != L"comctl32.dll" && name != L"comctl32") return nullptr;
  return reinterpret_cast<HINSTANCE>(&host::gComctl32);
}

FARPROC GetProcAddress(HINSTANCE module, const char* name) {
  // Availability is checked here as well, so a handle obtained earlier finds nothing once the
  // dialog is switched off.
  if (module != reinterpret_cast<HINSTANCE>(&host::gComctl32) || !name ||
      !host::S().taskAvailable || std::strcmp(name, "TaskDialogIndirect") != 0)
    return nullptr;
  // The type is erased here; callers must cast back to PFTASKDIALOGINDIRECT before calling.
  return reinterpret_cast<FARPROC>(&TaskDialogIndirect);
}

int MessageBoxW(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
  host::State& s = host::S();
  int answer = IDOK;
  if (!s.boxAnswers.empty()) {
    answer = s.boxAnswers.front();
    s.boxAnswers.pop_front();
  }
  host::SinkEvent e;
  e.kind = host::SinkEvent::Kind::MessageBox;
  e.owner = owner;
  e.title = host::Text(caption);
  e.text = host::Text(text);
  e.icon = host::BoxIcon(type);
  e.flags = type;
  e.result = answer;
  s.log.push_back(e);
  return answer;
}

BOOL GetSaveFileNameW(OPENFILENAMEW* ofn) {
  if (!ofn) return FALSE;
  host::State& s = host::S();
  host::SinkEvent e;
  e.kind = host::SinkEvent::Kind::SaveFile;
  e.owner = ofn->hwndOwner;
  e.title = host::Text(ofn->lpstrTitle);
  // The length is bounded by nMaxFile, so a buffer without a terminator isn't read past its end.
  if (ofn->lpstrFile && ofn->nMaxFile > 0)
    e.text = std::wstring(ofn->lpstrFile, wcsnlen(ofn->lpstrFile, ofn->nMaxFile));
  // Steps over each string and its terminator until an empty string: "Text\0*.txt\0\0" gives two
  // entries, "Text" and "*.txt".
  for (const wchar_t* f = ofn->lpstrFilter; f && *f; f += std::wcslen(f) + 1) e.filter.push_back(f);
  e.defaultExt = host::Text(ofn->lpstrDefExt);
  e.flags = ofn->Flags;
  std::optional<std::wstring> answer;
  // With an empty queue, answer stays nullopt, the same as a queued cancel.
  if (!s.saveAnswers.empty()) {
    answer = s.saveAnswers.front();
    s.saveAnswers.pop_front();
  }
  BOOL ok = FALSE;
  if (answer && !answer->empty() && ofn->lpstrFile) {
    std::wstring path = *answer;
    // Only the part after the last slash is searched for a dot, so a dotted folder doesn't count
    // as an extension: "a.b/scene" with default "txt" becomes "a.b/scene.txt".
    const size_t slash = path.find_last_of(L"/\\");
    const std::wstring leaf = slash == std::wstring::npos ? path : path.substr(slash + 1);
    if (leaf.find(L'.') == std::wstring::npos && !e.defaultExt.empty()) path += L"." + e.defaultExt;
    // Strictly less, to leave room for the terminator: with nMaxFile 260 a path of 259 characters
    // fits and one of 260 is refused, leaving the buffer unchanged.
    if (path.size() < ofn->nMaxFile) {
      std::wmemcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
      e.path = path;
      ok = TRUE;
    }
  }
  e.result = ok ? 1 : 0;
  // Cancelled and refused dialogs are logged too, with result 0 and an empty path.
  s.log.push_back(e);
  return ok;
}

HINSTANCE ShellExecuteW(HWND owner, const wchar_t* verb, const wchar_t* file,
                        const wchar_t* parameters, const wchar_t*, int showCommand) {
  host::SinkEvent e;
  e.kind = host::SinkEvent::Kind::ShellOpen;
  e.owner = owner;
  e.verb = host::Text(verb);
  e.text = host::Text(file);
  e.parameters = host::Text(parameters);
  e.showCommand = showCommand;
  e.result = 42;
  host::S().log.push_back(e);
  return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(42));
}
