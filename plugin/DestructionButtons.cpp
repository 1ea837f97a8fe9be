#include "plugin/DestructionButtons.h"

#include <string>

#include "destruction/CityImpacts.h"
#include "plugin/ResultDialog.h"
#include "plugin/TornadoCommand.h"
#include "plugin/TornadoObj.h"

bool RunDestructionButton(TornadoObj& object, int control, TimeValue t, INode* node) {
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
    const bool ok = reply.find(L"events ->") != std::wstring::npos;
    ShowResultBox(L"QuorvaneTornado - events",
                  reply + L"\n\nIn QuorvaneFire, pick this file: sparks flash, impacts burn.", ok,
                  nullptr);
    return true;
  }
  return false;
}
