#include "plugin/TornadoDlgProc.h"

#include "host/Interface.h"
#include "plugin/TornadoButtons.h"
#include "plugin/TornadoObj.h"

namespace {

HWND gAboutWindow = nullptr;

}  // namespace

INT_PTR TornadoDlgProc::DlgProc(TimeValue t, IParamMap2*, HWND, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    if (object) object->ShowStatusTexts();
    return TRUE;
  }
  if (msg == WM_COMMAND && object) {
    if (!RunSimulationButton(*object, LOWORD(wParam), t, FindTornadoNode(object))) return FALSE;
    object->ShowStatusTexts();
    GetCOREInterface()->RedrawViews(t);
    return TRUE;
  }
  return FALSE;
}

TornadoDlgProc& TheTornadoDlgProc() {
  static TornadoDlgProc proc;
  return proc;
}

INT_PTR AboutDlgProc(HWND hWnd, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_INITDIALOG) {
    gAboutWindow = hWnd;
    return TRUE;
  }
  if (msg == WM_DESTROY) {
    if (gAboutWindow == hWnd) gAboutWindow = nullptr;
    return TRUE;
  }
  return FALSE;
}

HWND AboutRollupWindow() {
  return gAboutWindow;
}
