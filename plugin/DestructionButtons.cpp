/*
 * Runs the destruction panel's actions by control number and shows a result box for each. Build,
 * clear and city also store their text in object.cityReport before the box opens, while writing
 * events shows only the command's reply. The return value says whether the number was recognised,
 * not whether the action worked.
 */
#include "plugin/DestructionButtons.h"

#include <algorithm>
#include <climits>
#include <string>

#include "destruction/CityImpacts.h"
#include "destruction/DestructionKey.h"
#include "host/Interface.h"
#include "host/TimeValue.h"
#include "plugin/ResultDialog.h"
#include "plugin/TornadoCommand.h"
#include "plugin/TornadoObj.h"

namespace {

void BuildDestructionButton(TornadoObj& object, TimeValue t, INode* node) {
  std::wstring report;
  const bool ok = object.BuildDestruction(t, node, report, true);
  object.cityReport = report;
  object.destructKey = tn::DestructionKey(node);
  // Stays INT_MAX when no piece has a break frame below it, and then the jump button is not
  // offered.
  int firstBreak = INT_MAX;
  if (ok && object.destruct)
    for (const TnPiece& p : object.destruct->pieces) firstBreak = std::min(firstBreak, p.breakFrame);
  const bool canJump = ok && firstBreak != INT_MAX;
  const int pressed =
      ShowResultBox(L"QuorvaneTornado - destruction", report + (ok ? L"\n\nPress Play to watch it." : L""),
                    ok, canJump ? L"Go to the first break" : nullptr);
  // Frames become ticks here: at 160 ticks a frame, a first break at frame 30 jumps to 4800.
  if (pressed == kTnResultExtraButton && canJump)
    GetCOREInterface()->SetTime(static_cast<TimeValue>(firstBreak) * GetTicksPerFrame(), TRUE);
}

}  // namespace

bool RunDestructionButton(TornadoObj& object, int control, TimeValue t, INode* node) {
  if (control == kTnBuildDestructionButton) {
    BuildDestructionButton(object, t, node);
    return true;
  }
  if (control == kTnClearDestructionButton) {
    std::wstring report;
    object.ClearDestruction(report);
    object.cityReport = report;
    ShowResultBox(L"QuorvaneTornado - destruction", report, true, nullptr);
    return true;
  }
  if (control == kTnWriteCityButton) {
    std::wstring report;
    const bool ok = tn::WriteCityImpacts(&object, t, node, report);
    object.cityReport = report;
    ShowResultBox(L"QuorvaneTornado - City destruction", report, ok, nullptr);
    return true;
  }
  if (control == kTnWriteEventsButton) {
    const std::wstring reply = TornadoCommand(node, L"writeevents", L"");
    // Success is read from the reply's wording, so the command's text must keep "events ->" for
    // the icon to be right.
    const bool ok = reply.find(L"events ->") != std::wstring::npos;
    ShowResultBox(L"QuorvaneTornado - events",
                  reply + L"\n\nIn QuorvaneFire, pick this file: sparks flash, impacts burn.", ok,
                  nullptr);
    return true;
  }
  return false;
}
