/*
 * Handles three panel buttons around the shot and reports each result in a modal dialog.
 * RunShotButton picks the action by control id, lets the tn:: functions do the work and fill a
 * report, then shows that report. Follow-up scripts run only when the work succeeded.
 */
#include "plugin/ShotButtons.h"

#include <string>

#include "destruction/BuildShot.h"
#include "host/MaxScript.h"
#include "plugin/RenderSetupButton.h"
#include "plugin/PanelScript.h"
#include "plugin/ResultDialog.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamBlock.h"

// Matches by name alone, so a helper not made by the link is selected too if its name has Tornado
// followed by Impact. With no match the selection stays as it was.
const wchar_t* const kTnSelectImpactScript =
    L"(local h = for o in helpers where matchPattern o.name pattern:\"*Tornado*Impact*\" collect "
    L"o; if h.count > 0 do select h)";

namespace {

void BuildShotButton(TornadoObj& object, TimeValue t, INode* node) {
  std::wstring report;
  const bool ok = tn::BuildShot(&object, t, node, report);
  object.lookReport = report;
  if (ok) RunPanelScript(kTnCameraScript);
  // The dialog blocks until closed, so the preview render starts only afterwards. A failed build
  // passes no extra button.
  const int pressed = ShowResultBox(
      L"QuorvaneTornado - shot",
      report + (ok ? L"\n\nThe view now looks through the shot's camera. Press Play." : L""), ok,
      ok ? L"Render a preview" : nullptr);
  if (ok && pressed == kTnResultExtraButton) RunPanelScript(kTnRenderScript);
}

}  // namespace

bool RunShotButton(TornadoObj& object, int control, TimeValue t, INode* node) {
  if (control == tctl::buildShot) {
    BuildShotButton(object, t, node);
    return true;
  }
  if (control == kTnLinkWeatherButton) {
    std::wstring report;
    const bool ok = tn::LinkWeather(node, report);
    ShowResultBox(L"QuorvaneTornado - weather and cables", report, ok, nullptr);
    return true;
  }
  if (control == kTnLinkShatterButton) {
    std::wstring report;
    const bool ok = tn::LinkShatter(node, report);
    if (ok) RunPanelScript(kTnSelectImpactScript);
    ShowResultBox(L"QuorvaneTornado - Shatter",
                  report + (ok ? L"\n\nThe impact helper is selected." : L""), ok, nullptr);
    return true;
  }
  return false;
}
