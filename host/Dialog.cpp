/*
 * Simulates dialog windows in memory: handles are made-up tokens that look up entries in a shared
 * registry, and messages are direct calls to a dialog's handler. CreateDialogWindow enters the
 * controls before it sends WM_INITDIALOG, PressButton turns a press into WM_COMMAND, and
 * DestroyDialogWindow sends WM_DESTROY before it removes the entries. The window calls at the end
 * read or change the same entries without notifying the handler. There is no locking, so all calls
 * belong on one thread.
 */
#include "host/Dialog.h"

#include <algorithm>
#include <cwchar>
#include <map>

namespace host {

namespace {

struct Window {
  std::wstring title;
  std::vector<DialogControl> controls;
  DialogHandler handler;
  bool enabled = true;
  // Set before WM_DESTROY is sent, so that a handler that destroys its own dialog again is refused
  // instead of recursing.
  bool destroying = false;
  LONG_PTR userData = 0;
  LONG_PTR dlgUser = 0;
};

// Both maps take their keys from one counter, so a handle names a dialog or a control, not both. A
// std::map keeps its elements in place when others are added, which lets a Window reference
// survive the opening of another dialog.
struct Registry {
  std::map<HWND, Window> dialogs;
  // Control window -> its dialog.
  std::map<HWND, HWND> controls;
  std::uintptr_t next = 0x10000;

  HWND NewToken() {
    // The counter only grows, so a closed dialog's handle is not given out again; the first token
    // is 0x10010.
    next += 0x10;
    return reinterpret_cast<HWND>(next);
  }
};

// Dialogs belong to the main thread, as the host's do.
Registry& R() {
  static auto* r = new Registry;
  return *r;
}

Window* FindWindow(HWND dialog) {
  auto it = R().dialogs.find(dialog);
  return it == R().dialogs.end() ? nullptr : &it->second;
}

// Goes through the owning dialog because the controls map stores only that dialog's handle. The
// result points into the dialog's vector and holds until a control is added or the dialog is
// closed.
DialogControl* ControlOfWindow(HWND window) {
  auto it = R().controls.find(window);
  if (it == R().controls.end()) return nullptr;
  Window* w = FindWindow(it->second);
  if (!w) return nullptr;
  for (DialogControl& c : w->controls)
    if (c.window == window) return &c;
  return nullptr;
}

}  // namespace

HWND CreateDialogWindow(const std::wstring& title, const std::vector<ControlTemplate>& controls,
                        DialogHandler handler, LPARAM initParam, bool sendInit) {
  const HWND hwnd = R().NewToken();
  Window& w = R().dialogs[hwnd];
  w.title = title;
  w.handler = std::move(handler);
  // Controls go in before WM_INITDIALOG so that the handler can fill them. Templates that share a
  // nonzero id end up as one control.
  for (const ControlTemplate& c : controls) AddDialogControl(hwnd, c);
  if (sendInit) SendDialogMessage(hwnd, WM_INITDIALOG, 0, initParam);
  return hwnd;
}

HWND AddDialogControl(HWND dialog, const ControlTemplate& control) {
  Window* w = FindWindow(dialog);
  if (!w) return nullptr;
  for (DialogControl& c : w->controls) {
    // Id 0 does not count as a match, so controls with it are appended. A matched control keeps
    // its window, enabled state, check and items; only kind and text change.
    if (c.id != control.id || control.id == 0) continue;
    c.kind = control.kind;
    c.text = control.text;
    return c.window;
  }
  DialogControl c;
  c.kind = control.kind;
  c.id = control.id;
  c.text = control.text;
  c.window = R().NewToken();
  R().controls[c.window] = dialog;
  w->controls.push_back(std::move(c));
  return w->controls.back().window;
}

bool DestroyDialogWindow(HWND dialog) {
  Window* w = FindWindow(dialog);
  if (!w || w->destroying) return false;
  w->destroying = true;
  SendDialogMessage(dialog, WM_DESTROY, 0, 0);
  // Looked up afresh, since the handler has run in between and may have changed the registry.
  w = FindWindow(dialog);
  if (!w) return true;
  for (const DialogControl& c : w->controls) R().controls.erase(c.window);
  R().dialogs.erase(dialog);
  return true;
}

INT_PTR SendDialogMessage(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* w = FindWindow(dialog);
  if (!w || !w->handler) return 0;
  // The handler may close its own dialog or open others while it runs.
  DialogHandler handler = w->handler;
  return handler(dialog, msg, wParam, lParam);
}

// The enabled state is tested here and not in SendDialogMessage, which delivers to disabled
// dialogs too. True means the press was sent, whatever the handler answered.
bool PressButton(HWND dialog, int controlId, INT_PTR* handled) {
  Window* w = FindWindow(dialog);
  if (!w || !w->enabled) return false;
  DialogControl* c = FindControl(dialog, controlId);
  if (!c || !c->enabled) return false;
  const HWND control = c->window;
  const INT_PTR r =
      SendDialogMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(controlId), BN_CLICKED),
                        reinterpret_cast<LPARAM>(control));
  if (handled) *handled = r;
  return true;
}

bool IsDialog(HWND window) {
  return FindWindow(window) != nullptr;
}

const std::wstring* DialogTitle(HWND dialog) {
  Window* w = FindWindow(dialog);
  return w ? &w->title : nullptr;
}

DialogControl* FindControl(HWND dialog, int id) {
  Window* w = FindWindow(dialog);
  if (!w) return nullptr;
  for (DialogControl& c : w->controls)
    if (c.id == id) return &c;
  return nullptr;
}

const std::vector<DialogControl>* DialogControls(HWND dialog) {
  Window* w = FindWindow(dialog);
  return w ? &w->controls : nullptr;
}

std::wstring DialogItemText(HWND dialog, int id) {
  DialogControl* c = FindControl(dialog, id);
  return c ? c->text : std::wstring();
}

int OpenDialogCount() {
  return static_cast<int>(R().dialogs.size());
}

}  // namespace host

BOOL SetDlgItemTextW(HWND dialog, int id, const wchar_t* text) {
  host::DialogControl* c = host::FindControl(dialog, id);
  if (!c) return FALSE;
  c->text = text ? text : L"";
  return TRUE;
}

UINT GetDlgItemTextW(HWND dialog, int id, wchar_t* buffer, int max) {
  if (!buffer || max <= 0) return 0;
  buffer[0] = L'\0';
  host::DialogControl* c = host::FindControl(dialog, id);
  if (!c) return 0;
  // One place is kept for the terminator: with max 4, "hello" is copied as "hel" and 3 is
  // returned.
  const size_t n = std::min(c->text.size(), static_cast<size_t>(max - 1));
  std::wmemcpy(buffer, c->text.data(), n);
  buffer[n] = L'\0';
  return static_cast<UINT>(n);
}

HWND GetDlgItem(HWND dialog, int id) {
  host::DialogControl* c = host::FindControl(dialog, id);
  return c ? c->window : nullptr;
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  // The same bits read two ways: 0xFFFFFFFF becomes -1 when isSigned is set and 4294967295
  // otherwise.
  const std::wstring text =
      isSigned ? std::to_wstring(static_cast<int>(value)) : std::to_wstring(value);
  return SetDlgItemTextW(dialog, id, text.c_str());
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  host::DialogControl* c = host::FindControl(dialog, id);
  return c ? c->check : BST_UNCHECKED;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  host::DialogControl* c = host::FindControl(dialog, id);
  if (!c) return FALSE;
  c->check = check;
  return TRUE;
}

// FALSE means that the window was enabled before or that it is unknown.
BOOL EnableWindow(HWND window, BOOL enable) {
  if (host::DialogControl* c = host::ControlOfWindow(window)) {
    const BOOL wasDisabled = c->enabled ? FALSE : TRUE;
    c->enabled = enable != 0;
    return wasDisabled;
  }
  if (host::Window* w = host::FindWindow(window)) {
    const BOOL wasDisabled = w->enabled ? FALSE : TRUE;
    w->enabled = enable != 0;
    return wasDisabled;
  }
  return FALSE;
}

BOOL IsWindowEnabled(HWND window) {
  if (host::DialogControl* c = host::ControlOfWindow(window)) return c->enabled ? TRUE : FALSE;
  if (host::Window* w = host::FindWindow(window)) return w->enabled ? TRUE : FALSE;
  return FALSE;
}

BOOL IsWindow(HWND window) {
  return host::FindWindow(window) || host::ControlOfWindow(window) ? TRUE : FALSE;
}

BOOL SetWindowTextW(HWND window, const wchar_t* text) {
  if (host::DialogControl* c = host::ControlOfWindow(window)) {
    c->text = text ? text : L"";
    return TRUE;
  }
  if (host::Window* w = host::FindWindow(window)) {
    w->title = text ? text : L"";
    return TRUE;
  }
  return FALSE;
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
  host::Window* w = host::FindWindow(window);
  if (!w) return 0;
  if (index == GWLP_USERDATA) return w->userData;
  if (index == DWLP_USER) return w->dlgUser;
  return 0;
}

// Only dialogs have these slots. A control's handle or another index stores nothing and returns 0,
// which is also the old value of a slot not yet set.
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
  host::Window* w = host::FindWindow(window);
  if (!w) return 0;
  LONG_PTR* slot = index == GWLP_USERDATA ? &w->userData
                   : index == DWLP_USER   ? &w->dlgUser
                                          : nullptr;
  if (!slot) return 0;
  const LONG_PTR old = *slot;
  *slot = value;
  return old;
}

HWND GetParent(HWND window) {
  auto it = host::R().controls.find(window);
  return it == host::R().controls.end() ? nullptr : it->second;
}
