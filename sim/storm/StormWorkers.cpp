/*
 * Splits work over threads and joins them before returning, with one guard around every share that
 * turns a throw into a shared flag.
 */
#include "sim/storm/StormWorkers.h"

#include <atomic>
#include <thread>
#include <vector>

namespace tn::storm {

int WorkerCount(int requested) {
  if (requested > 0) return requested;
  const unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? static_cast<int>(hw) : 1;
}

bool RunWorkers(int count, const std::function<void(int)>& body) {
  if (count < 1) count = 1;
  std::atomic<bool> failed{false};
  auto guarded = [&](int w) {
    try {
      body(w);
    } catch (...) {
      failed.store(true, std::memory_order_relaxed);
    }
  };
  std::vector<std::thread> threads;
  try {
    // A failed reserve is ignored, as emplace_back can still allocate, and its own failure sends
    // the share to the caller.
    threads.reserve(static_cast<size_t>(count - 1));
  } catch (...) {
  }
  for (int w = 1; w < count; ++w) {
    try {
      threads.emplace_back(guarded, w);
    } catch (...) {
      guarded(w);  // out of threads: the caller takes this share
    }
  }
  guarded(0);
  for (std::thread& t : threads) t.join();
  return !failed.load(std::memory_order_relaxed);
}

}  // namespace tn::storm
