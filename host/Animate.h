#pragma once
// The animate (auto key) switch: while it is on, setting a controller's value keys it at the
// time; while it is off (or suspended), the value changes for all time.

void AnimateOn();
void AnimateOff();
/// TRUE while animating and not suspended.
int Animating();
/// Suspends / resumes animating without changing the switch; calls nest.
void SuspendAnimate();
void ResumeAnimate();

/// Animate off for the life of the object.
class AnimateSuspend {
 public:
  AnimateSuspend() { SuspendAnimate(); }
  ~AnimateSuspend() { ResumeAnimate(); }
  AnimateSuspend(const AnimateSuspend&) = delete;
  AnimateSuspend& operator=(const AnimateSuspend&) = delete;
};
