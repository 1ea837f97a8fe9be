/*
 * Sorts parameter changes into those that restart the simulation and those that leave it running.
 */
#include "plugin/TornadoAccessor.h"

#include <cstdint>

#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"

namespace {

// Bit i stands for id 100 + i / 160 + i.
constexpr uint64_t kIgnored100 = 0x3ffffc010f8fbull;    // ids 100..149
// The range tests in IgnoresChange keep the shift below 64; a wider id range needs a wider mask.
constexpr uint64_t kIgnored160 = 0x3fffc7801ffffffull;  // ids 160..217

}  // namespace

// For example, kIgnored100 ends in 0xfb, binary 11111011: bit 2 is clear, so id 102 is not
// ignored, while bit 3 is set and id 103 is.
bool TornadoAccessor::IgnoresChange(ParamID id) {
  if (id >= 100 && id < 150) return (kIgnored100 >> (id - 100)) & 1u;
  if (id >= 160 && id < 218) return (kIgnored160 >> (id - 160)) & 1u;
  return false;
}

void TornadoAccessor::Set(PB2Value&, ReferenceMaker* owner, ParamID id, int, TimeValue) {
  auto* obj = dynamic_cast<TornadoObj*>(owner);
  if (!obj) return;
  if (id == tp::preset) {
    obj->shapePresetPending = true;
    return;
  }
  if (IgnoresChange(id)) return;
  if (id == tp::renderLook) {
    obj->lookPresetPending = true;
    return;
  }
  // This range test relies on the order of the ids in tp: an id placed between these two stops
  // restarting the simulation.
  if (id >= tp::funnelDensity && id <= tp::setupSunSky) return;
  if (id == tp::colliderCell) obj->DropCollider();
  obj->InvalidateSimulation();
}

void TornadoAccessor::TabChanged(tab_changes, Tab<PB2Value>*, ReferenceMaker* owner, ParamID, int,
                                 int) {
  auto* obj = dynamic_cast<TornadoObj*>(owner);
  if (!obj) return;
  obj->DropCollider();
  obj->InvalidateSimulation();
}

TornadoAccessor& TheTornadoAccessor() {
  static TornadoAccessor accessor;
  return accessor;
}
