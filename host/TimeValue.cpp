/*
 * Stores only ticks per frame, in the current scene, and derives the frame rate from it by integer
 * division.
 */
#include "host/TimeValue.h"

#include "host/Scene.h"

int GetTicksPerFrame() {
  return host::CurrentScene().Settings().ticksPerFrame;
}

void SetTicksPerFrame(int ticks) {
  if (ticks < 1 || ticks > TIME_TICKSPERSEC) return;
  host::CurrentScene().Settings().ticksPerFrame = ticks;
}

int GetFrameRate() {
  return TIME_TICKSPERSEC / GetTicksPerFrame();
}

void SetFrameRate(int rate) {
  if (rate < 1 || rate > TIME_TICKSPERSEC) return;
  // Rounds down: a rate of 1000 stores 4 ticks, which GetFrameRate reads back as 1200.
  SetTicksPerFrame(TIME_TICKSPERSEC / rate);
}
