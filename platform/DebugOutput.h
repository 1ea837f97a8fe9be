#pragma once
// Debugger output (OutputDebugString): kept in a sink that tests and the runner can read.
#include <functional>
#include <string>
#include <vector>

namespace platform {

/// Sends one text to the debugger output.
void OutputDebugText(const std::wstring& text);
/// Every text sent since the last clear, in order.
std::vector<std::wstring> DebugOutputLines();
void ClearDebugOutput();
/// Also passes each text to a listener (e.g. the runner prints them); empty removes it.
void SetDebugOutputListener(std::function<void(const std::wstring&)> listener);

}  // namespace platform
