#pragma once
// The Esc key. Headless there is no keyboard: a hook set by tests or the runner answers instead.
#include <functional>

namespace platform {

/// True when Esc is down now (GetAsyncKeyState(VK_ESCAPE) & 0x8000). No hook: never pressed.
bool EscPressed();
/// Installs the answer to EscPressed(); an empty function removes it.
void SetEscHook(std::function<bool()> hook);
/// A hook that answers "not pressed" to the first n polls and "pressed" from then on.
void SetEscAfterPolls(int n);
/// How many times EscPressed() was asked since the last hook was set.
int EscPollCount();

}  // namespace platform
