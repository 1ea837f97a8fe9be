/*
 * Keeps sent texts in a bounded list and passes each on to an optional listener; one mutex guards
 * both.
 */
#include "platform/DebugOutput.h"

#include <mutex>

namespace platform {
namespace {
std::mutex gMutex;
std::vector<std::wstring> gLines;
std::function<void(const std::wstring&)> gListener;
constexpr size_t kMaxKept = 10000;  // a chatty library must not grow the sink without bound
}  // namespace

void OutputDebugText(const std::wstring& text) {
  // The listener is copied under the lock and called after its release. The mutex is not
  // recursive, so a listener that reads or clears the sink would otherwise deadlock.
  std::function<void(const std::wstring&)> listener;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // At 10000 lines the oldest one makes room for the new.
    if (gLines.size() >= kMaxKept) gLines.erase(gLines.begin());
    gLines.push_back(text);
    listener = gListener;
  }
  if (listener) listener(text);
}

std::vector<std::wstring> DebugOutputLines() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gLines;
}

void ClearDebugOutput() {
  std::lock_guard<std::mutex> lock(gMutex);
  gLines.clear();
}

void SetDebugOutputListener(std::function<void(const std::wstring&)> listener) {
  std::lock_guard<std::mutex> lock(gMutex);
  gListener = std::move(listener);
}

}  // namespace platform
