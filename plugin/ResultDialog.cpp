/*
 * Shows a result message and offers to open the file or folder it names. FindPathInText picks the
 * first absolute path out of the text, and ShowResultBox checks it on disk to decide which buttons
 * to add. The task dialog is preferred; a plain message box without those buttons stands in when
 * it is unavailable or fails. Opening happens after the dialog closes, and the caller still
 * receives the button's id.
 */
#include "plugin/ResultDialog.h"

#include <cwctype>
#include <vector>

#include "host/Interface.h"
#include "host/Sinks.h"
#include "platform/Paths.h"

namespace {

bool IsLetterOrDigit(wchar_t c) {
  return std::iswalpha(static_cast<wint_t>(c)) || std::iswdigit(static_cast<wint_t>(c));
}

// Reads two characters past i, so the caller must keep i + 2 inside the text. The letter must not
// end a longer word: in "abc:/x" the c is rejected because b precedes it.
bool StartsDrivePath(const std::wstring& text, size_t i) {
  return std::iswalpha(static_cast<wint_t>(text[i])) && text[i + 1] == L':' &&
         (text[i + 2] == L'\\' || text[i + 2] == L'/') && (i == 0 || !IsLetterOrDigit(text[i - 1]));
}

// A slash begins an absolute path only at the start or after a separator, and only when a name
// follows it, so that "m/s" or "a / b" never do.
bool StartsPosixPath(const std::wstring& text, size_t i) {
  if (text[i] != L'/') return false;
  if (i > 0) {
    const wchar_t before = text[i - 1];
    if (before != L' ' && before != L'\t' && before != L'\n' && before != L'\r' && before != L'(' &&
        before != L'"' && before != L'\'' && before != L'[')
      return false;
  }
  const wchar_t next = text[i + 1];
  return IsLetterOrDigit(next) || next == L'_' || next == L'.' || next == L'~';
}

// Looks only for a comctl32 that is already loaded and loads nothing itself. The answer, null
// included, is kept from the first call on.
PFTASKDIALOGINDIRECT TaskDialogEntry() {
  static const PFTASKDIALOGINDIRECT entry = [] {
    HINSTANCE comctl = GetModuleHandleW(L"comctl32.dll");
    return comctl ? reinterpret_cast<PFTASKDIALOGINDIRECT>(
                        GetProcAddress(comctl, "TaskDialogIndirect"))
                  : nullptr;
  }();
  return entry;
}

}  // namespace

// The path runs to the end of its line, so names may contain spaces, and closing punctuation is
// then trimmed. "Saved (C:/out/a.png)." yields C:\out\a.png, since slashes are turned round for
// drive paths only.
std::wstring FindPathInText(const std::wstring& text) {
  if (text.size() <= 2) return {};
  size_t start = std::wstring::npos;
  bool drive = false;
  for (size_t i = 0; i + 2 < text.size(); ++i) {
    if (StartsDrivePath(text, i)) {
      start = i;
      drive = true;
      break;
    }
    if (StartsPosixPath(text, i)) {
      start = i;
      break;
    }
  }
  if (start == std::wstring::npos) return {};
  size_t end = text.find_first_of(L"\r\n", start);
  if (end == std::wstring::npos) end = text.size();
  std::wstring path = text.substr(start, end - start);
  while (!path.empty() &&
         (path.back() == L' ' || path.back() == L'.' || path.back() == L')' || path.back() == L','))
    path.pop_back();
  if (drive)
    for (wchar_t& c : path)
      if (c == L'/') c = L'\\';
  return path;
}

int ShowResultBox(const wchar_t* caption, const std::wstring& text, bool ok,
                  const wchar_t* extraButton) {
  const std::wstring path = FindPathInText(text);
  const bool posix = !path.empty() && path[0] == L'/';
  const wchar_t separator = posix ? L'/' : L'\\';
  std::wstring folder = path;
  // A path that does not exist falls back to its parent: /tmp/a.png gives /tmp. For /a.png the cut
  // is at 0, and one character is kept so that the root remains instead of an empty string.
  if (!folder.empty() && !platform::PathExists(folder)) {
    const size_t cut = folder.rfind(separator);
    if (cut != std::wstring::npos) folder = folder.substr(0, cut == 0 && posix ? 1 : cut);
  }
  // For an existing file, folder still holds the file's own path, so both buttons appear. A
  // directory gets only the folder button.
  const bool offerFolder = !folder.empty() && platform::PathExists(folder);
  const bool offerFile =
      !path.empty() && platform::PathExists(path) && !platform::IsDirectory(path);

  // The dialog configuration points into this vector, so nothing may be added once its address has
  // been taken.
  std::vector<TASKDIALOG_BUTTON> buttons;
  if (extraButton) buttons.push_back({kTnResultExtraButton, extraButton});
  if (offerFolder) buttons.push_back({kTnResultOpenFolder, L"Open folder"});
  if (offerFile) buttons.push_back({kTnResultOpenFile, L"Open file"});

  HWND owner = GetCOREInterface()->GetMAXHWnd();
  int result = IDOK;
  bool shown = false;
  if (PFTASKDIALOGINDIRECT entry = TaskDialogEntry()) {
    TASKDIALOGCONFIG config;
    config.hwndParent = owner;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_SIZE_TO_CONTENT;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = caption;
    config.pszMainIcon = ok ? TD_INFORMATION_ICON : TD_WARNING_ICON;
    config.pszContent = text.c_str();
    config.cButtons = static_cast<UINT>(buttons.size());
    config.pButtons = buttons.empty() ? nullptr : buttons.data();
    int pressed = IDOK;
    // Pressed counts only if the call succeeds; otherwise the message box below shows the text and
    // the answer is OK.
    if (entry(&config, &pressed, nullptr, nullptr) == S_OK) {
      shown = true;
      result = pressed;
    }
  }
  if (!shown) {
    MessageBoxW(owner, text.c_str(), caption, MB_OK | (ok ? MB_ICONINFORMATION : MB_ICONWARNING));
    return IDOK;
  }
  // The dialog's close box and Esc answer as cancel; the caller sees them as OK.
  if (result == IDCANCEL) result = IDOK;
  if (result == kTnResultOpenFolder) {
    // With a file at hand, Explorer opens its folder with the file selected. The quotes keep a
    // path with spaces in one piece.
    if (offerFile) {
      const std::wstring params = L"/select,\"" + path + L"\"";
      ShellExecuteW(owner, L"open", L"explorer.exe", params.c_str(), nullptr, SW_SHOWNORMAL);
    } else {
      ShellExecuteW(owner, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
  } else if (result == kTnResultOpenFile) {
    ShellExecuteW(owner, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
  return result;
}
