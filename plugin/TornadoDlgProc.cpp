/*
 * Routes the messages of the tornado's rollouts to the object being edited, and runs the About
 * page on its own. BeginEditParams puts the edited object into the shared procedure; a button
 * press is then offered to one group of buttons after another until one claims it, after which the
 * report texts and viewports are refreshed. While object is null, button presses go unhandled. The
 * About page keeps only its window handle, which tells the edit session whether the page is
 * already open.
 */
#include "plugin/TornadoDlgProc.h"

#include <cstring>

#include "host/Dialog.h"
#include "host/Interface.h"
#include "host/Sinks.h"
#include "platform/Text.h"
#include "plugin/DestructionButtons.h"
#include "plugin/ExportButtons.h"
#include "plugin/RenderSetupButton.h"
#include "plugin/InkButton.h"
#include "plugin/ShotButtons.h"
#include "plugin/TornadoButtons.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoScript.h"

namespace {

HWND gAboutWindow = nullptr;

// The About page's controls and the publisher's links they open.
constexpr int kAboutVersionText = 1501;
struct AboutLink {
  int control;
  const wchar_t* target;
};
constexpr AboutLink kAboutLinks[] = {
    {1502, L"https://www.quorvanefx.com/"},
    {1503, L"mailto:support@quorvanefx.com?subject=QuorvaneTornado"},
    {1504, L"https://www.quorvanefx.com/community"},
    {1505, L"https://www.quorvanefx.com/tornado/docs"},
};

// The compiler's build date ("Mmm dd yyyy") as numbers.
void BuildDate(int* outYear, int* outMonth, int* outDay) {
  static constexpr const char* kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  // The day is padded with a space below 10, so "Mar  7 2031" has a blank at index 4 and gives 0 +
  // 7.
  const char* date = __DATE__;
  *outMonth = 0;
  for (int m = 0; m < 12; ++m) {
    // Names are three letters each, so "Mar" matches at offset 6, where m is 2, and gives month 3.
    if (std::strncmp(date, kMonths + 3 * m, 3) == 0) *outMonth = m + 1;
  }
  *outDay = (date[4] == ' ' ? 0 : (date[4] - '0') * 10) + (date[5] - '0');
  *outYear =
      (date[7] - '0') * 1000 + (date[8] - '0') * 100 + (date[9] - '0') * 10 + (date[10] - '0');
}

}  // namespace

INT_PTR TornadoDlgProc::DlgProc(TimeValue t, IParamMap2*, HWND, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    if (object) object->ShowStatusTexts();
    return TRUE;
  }
  if (msg == WM_COMMAND && object) {
    INode* node = FindTornadoNode(object);
    const int control = LOWORD(wParam);
    const TnButtonRun exported = RunExportButton(*object, control);
    // A cancelled export counts as handled, but the texts and views are left alone.
    if (exported == TnButtonRun::Cancelled) return TRUE;
    // The chain stops at the first group that claims the control; FALSE is returned only when all
    // of them decline.
    if (exported == TnButtonRun::NotMine && !RunSimulationButton(*object, control, t, node) &&
        !RunDestructionButton(*object, control, t, node) &&
        !RunRenderSetupButton(*object, control, t, node) && !RunInkButton(*object, control, node) &&
        !RunShotButton(*object, control, t, node))
      return FALSE;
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

INT_PTR AboutDlgProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    gAboutWindow = hWnd;
    int year = 0, month = 0, day = 0;
    BuildDate(&year, &month, &day);
    const std::wstring text = platform::FormatW(L"Version %S  -  build %04d-%02d-%02d",
                                                kTornadoVersion, year, month, day);
    SetDlgItemTextW(hWnd, kAboutVersionText, text.c_str());
    return TRUE;
  }
  if (msg == WM_COMMAND) {
    const int id = LOWORD(wParam);
    for (const AboutLink& link : kAboutLinks) {
      if (link.control != id) continue;
      ShellExecuteW(hWnd, L"open", link.target, nullptr, nullptr, SW_SHOWNORMAL);
      return TRUE;
    }
    return FALSE;
  }
  if (msg == WM_DESTROY) {
    // Only the remembered window clears the handle, so the end of another one cannot drop it.
    if (gAboutWindow == hWnd) gAboutWindow = nullptr;
    return TRUE;
  }
  return FALSE;
}

HWND AboutRollupWindow() {
  return gAboutWindow;
}
