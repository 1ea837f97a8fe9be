#pragma once
// Headless dialogs: a window registry with a control registry per dialog, messages delivered to
// the dialog's procedure, and the few window calls plug-in code makes (SetDlgItemTextW, ...).
// Tests and the runner open dialogs, read their controls and press their buttons through the
// host:: functions; nothing is drawn.
#include <functional>
#include <string>
#include <vector>

#include "host/HostTypes.h"
#include "host/Resources.h"
#include "host/Rollup.h"

constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
/// Notification codes of WM_COMMAND (the high word of wParam).
constexpr WORD BN_CLICKED = 0;
constexpr WORD CBN_SELCHANGE = 1;
constexpr WORD LBN_SELCHANGE = 1;
constexpr WORD EN_CHANGE = 0x0300;
/// Check states.
constexpr UINT BST_UNCHECKED = 0;
constexpr UINT BST_CHECKED = 1;
/// Window data slots of GetWindowLongPtrW / SetWindowLongPtrW.
constexpr int GWLP_USERDATA = -21;
constexpr int DWLP_USER = 16;

constexpr WORD LOWORD(WPARAM v) {
  return static_cast<WORD>(v & 0xFFFF);
}
constexpr WORD HIWORD(WPARAM v) {
  return static_cast<WORD>((v >> 16) & 0xFFFF);
}
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) {
  return static_cast<WPARAM>(lo) | (static_cast<WPARAM>(hi) << 16);
}

BOOL SetDlgItemTextW(HWND dialog, int id, const wchar_t* text);
/// The control's text into buffer (at most max - 1 characters); the number copied.
UINT GetDlgItemTextW(HWND dialog, int id, wchar_t* buffer, int max);
/// The control's window, or nullptr.
HWND GetDlgItem(HWND dialog, int id);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
/// Enables or disables a control or dialog window; the previous state was disabled.
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
BOOL IsWindow(HWND window);
BOOL SetWindowTextW(HWND window, const wchar_t* text);
LONG_PTR GetWindowLongPtrW(HWND window, int index);
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
/// The dialog a control belongs to (nullptr for a dialog or an unknown window).
HWND GetParent(HWND window);

namespace host {

struct DialogControl {
  ControlKind kind = ControlKind::Static;
  int id = 0;
  HWND window = nullptr;
  std::wstring text;
  bool enabled = true;
  UINT check = BST_UNCHECKED;
  /// Combo box and list box entries and the selected one (-1: none).
  std::vector<std::wstring> items;
  int selection = -1;
};

/// A message handler of a dialog: its procedure, or a param map's.
using DialogHandler = std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)>;

/// A new dialog with the controls of `controls`, handled by handler (may be empty). Sends
/// WM_INITDIALOG with initParam unless sendInit is false (the caller sends it later).
HWND CreateDialogWindow(const std::wstring& title, const std::vector<ControlTemplate>& controls,
                        DialogHandler handler, LPARAM initParam, bool sendInit = true);
/// Sends WM_DESTROY, then forgets the dialog and its controls. False for an unknown window.
bool DestroyDialogWindow(HWND dialog);
/// Delivers a message to the dialog's handler; 0 for an unknown window or no handler.
INT_PTR SendDialogMessage(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
/// Presses a button (or another control) of an open dialog: WM_COMMAND with the control id and
/// BN_CLICKED. False when the dialog has no such enabled control; handled (when given) receives
/// the procedure's answer.
bool PressButton(HWND dialog, int controlId, INT_PTR* handled = nullptr);

bool IsDialog(HWND window);
/// The dialog's title and controls (nullptr for an unknown window or control).
const std::wstring* DialogTitle(HWND dialog);
DialogControl* FindControl(HWND dialog, int id);
const std::vector<DialogControl>* DialogControls(HWND dialog);
/// The control's text, empty when there is none.
std::wstring DialogItemText(HWND dialog, int id);
/// Adds a control to an open dialog (replacing one of the same id); its window.
HWND AddDialogControl(HWND dialog, const ControlTemplate& control);
/// Number of dialogs open.
int OpenDialogCount();

}  // namespace host
