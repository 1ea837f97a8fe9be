#include "plugin/TornadoObj.h"

void TornadoObj::ReleaseDisplayItems() {
  // The viewport display makes these items; until it does they stay null and there is nothing
  // to release. The display unit replaces this with the release of each item.
  iconItem = axisItem = particleItem = cloudItem = lightningItem = rainItem = nullptr;
}
