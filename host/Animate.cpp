/*
 * Keeps the switch apart from the suspend depth, so either can change without losing the other.
 */
#include "host/Animate.h"

namespace {
bool gAnimate = false;
int gSuspended = 0;
}  // namespace

void AnimateOn() {
  gAnimate = true;
}
void AnimateOff() {
  gAnimate = false;
}
int Animating() {
  return gAnimate && gSuspended == 0 ? 1 : 0;
}
void SuspendAnimate() {
  ++gSuspended;
}
void ResumeAnimate() {
  // A resume without a matching suspend is ignored.
  if (gSuspended > 0) --gSuspended;
}
