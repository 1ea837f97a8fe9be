/*
 * Answers Esc polls through a replaceable hook, copied under the lock and called outside it, and
 * counts polls even without a hook.
 */
#include "platform/Keyboard.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace platform {
namespace {
std::mutex gMutex;
std::function<bool()> gHook;
std::atomic<int> gPolls{0};
}  // namespace

bool EscPressed() {
  gPolls.fetch_add(1, std::memory_order_relaxed);
  std::function<bool()> hook;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    hook = gHook;
  }
  return hook ? hook() : false;
}

void SetEscHook(std::function<bool()> hook) {
  std::lock_guard<std::mutex> lock(gMutex);
  gHook = std::move(hook);
  gPolls.store(0);
}

void SetEscAfterPolls(int n) {
  // Shared, because EscPressed copies the hook at each poll and the copies must use one count.
  // With n = 2 the polls see 2, 1, 0 and answer false, false, true.
  auto remaining = std::make_shared<std::atomic<int>>(n);
  SetEscHook([remaining] { return remaining->fetch_sub(1) <= 0; });
}

int EscPollCount() { return gPolls.load(); }

}  // namespace platform
