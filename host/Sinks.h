#pragma once
// What only a desktop shows, recorded: task dialogs, message boxes, save-file dialogs and shell
// opens. Each call is kept in the sink log with everything it was given; its answer comes from a
// queue that tests and the runner fill (else a default: the task dialog and the message box are
// closed with OK, the save-file dialog is cancelled). Shell opens are never executed.
//
// The task dialog is found the way a program finds it at run time, as "TaskDialogIndirect" in
// the loaded "comctl32.dll" (GetModuleHandleW / GetProcAddress know only that one); the switch
// SetTaskDialogAvailable(false) makes it missing, so that callers fall back to MessageBoxW.
#include <optional>
#include <string>
#include <vector>

#include "host/HostTypes.h"

using HRESULT = std::int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);

struct TASKDIALOG_BUTTON {
  int nButtonID;
  const wchar_t* pszButtonText;
};

/// Task dialog flags, common buttons and icons.
constexpr DWORD TDF_ALLOW_DIALOG_CANCELLATION = 0x0008;
constexpr DWORD TDF_SIZE_TO_CONTENT = 0x01000000;
constexpr DWORD TDCBF_OK_BUTTON = 0x0001;
constexpr DWORD TDCBF_CANCEL_BUTTON = 0x0008;
inline const wchar_t* const TD_WARNING_ICON = reinterpret_cast<const wchar_t*>(0xFFFF);
inline const wchar_t* const TD_ERROR_ICON = reinterpret_cast<const wchar_t*>(0xFFFE);
inline const wchar_t* const TD_INFORMATION_ICON = reinterpret_cast<const wchar_t*>(0xFFFD);

struct TASKDIALOGCONFIG {
  UINT cbSize = sizeof(TASKDIALOGCONFIG);
  HWND hwndParent = nullptr;
  HINSTANCE hInstance = nullptr;
  DWORD dwFlags = 0;
  DWORD dwCommonButtons = 0;
  const wchar_t* pszWindowTitle = nullptr;
  const wchar_t* pszMainIcon = nullptr;
  const wchar_t* pszMainInstruction = nullptr;
  const wchar_t* pszContent = nullptr;
  UINT cButtons = 0;
  const TASKDIALOG_BUTTON* pButtons = nullptr;
  int nDefaultButton = 0;
};

using PFTASKDIALOGINDIRECT = HRESULT (*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
using FARPROC = void (*)();

/// Shows a task dialog; *pnButton receives the button that closed it.
HRESULT TaskDialogIndirect(const TASKDIALOGCONFIG* config, int* pnButton, int* pnRadioButton,
                           BOOL* pfVerificationFlagChecked);
/// Only "comctl32.dll" is loaded (while the task dialog is available), and it offers only
/// "TaskDialogIndirect".
HINSTANCE GetModuleHandleW(const wchar_t* moduleName);
FARPROC GetProcAddress(HINSTANCE module, const char* name);

constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_OKCANCEL = 0x0001;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_ICONERROR = 0x0010;
constexpr UINT MB_ICONWARNING = 0x0030;
constexpr UINT MB_ICONINFORMATION = 0x0040;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

int MessageBoxW(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);

/// Save-file dialog flags.
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;

struct OPENFILENAMEW {
  DWORD lStructSize = sizeof(OPENFILENAMEW);
  HWND hwndOwner = nullptr;
  HINSTANCE hInstance = nullptr;
  /// Pairs of NUL-terminated description and pattern, ended by an empty string.
  const wchar_t* lpstrFilter = nullptr;
  DWORD nFilterIndex = 0;
  /// In: the preset file name; out: the chosen path.
  wchar_t* lpstrFile = nullptr;
  DWORD nMaxFile = 0;
  const wchar_t* lpstrInitialDir = nullptr;
  const wchar_t* lpstrTitle = nullptr;
  DWORD Flags = 0;
  const wchar_t* lpstrDefExt = nullptr;
};

/// TRUE with the chosen path in lpstrFile (the default extension added when the path has
/// none); FALSE when cancelled or the path does not fit nMaxFile.
BOOL GetSaveFileNameW(OPENFILENAMEW* ofn);

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;

/// Recorded, never executed; answers a success value (greater than 32).
HINSTANCE ShellExecuteW(HWND owner, const wchar_t* verb, const wchar_t* file,
                        const wchar_t* parameters, const wchar_t* directory, int showCommand);

namespace host {

struct SinkEvent {
  enum class Kind { TaskDialog, MessageBox, SaveFile, ShellOpen };
  Kind kind = Kind::TaskDialog;
  HWND owner = nullptr;
  /// Title or caption; for a save-file dialog its title.
  std::wstring title;
  /// Content, message text, preset file name, or the file a shell open names.
  std::wstring text;
  /// Task dialog: "information", "warning", "error" or empty; message box: the same from its type.
  std::wstring icon;
  DWORD flags = 0;
  DWORD commonButtons = 0;
  std::vector<std::pair<int, std::wstring>> buttons;
  /// Save-file dialog: the filter pairs and the default extension. Shell open: verb and
  /// parameters.
  std::vector<std::wstring> filter;
  std::wstring defaultExt;
  std::wstring verb;
  std::wstring parameters;
  int showCommand = 0;
  /// The answer given: a button id, or for a save-file dialog 1 (saved) or 0 (cancelled).
  int result = 0;
  std::wstring path;
};

const std::vector<SinkEvent>& SinkLog();
void ClearSinkLog();

/// Answers for the next calls, used in order; an empty queue gives the defaults.
void QueueTaskDialogAnswer(int buttonId);
/// The next task dialog call fails (E_FAIL) without showing anything, as a broken one would.
void QueueTaskDialogFailure();
void QueueMessageBoxAnswer(int id);
/// A path for the next save-file dialog, or nullopt to cancel it.
void QueueSaveFileAnswer(std::optional<std::wstring> path);
void SetTaskDialogAvailable(bool available);
bool TaskDialogAvailable();
/// Empties the queues and the log and makes the task dialog available again.
void ResetSinks();

}  // namespace host
