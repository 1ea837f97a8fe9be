/*
 * Turns a pressed Esc key into an exception that unwinds the cut.
 */
#include "fracture/CutStop.h"

#include "platform/Keyboard.h"

namespace shc {

void StopOnEsc() {
  if (platform::EscPressed()) throw CutStopped();
}

}  // namespace shc
