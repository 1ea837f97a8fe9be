/*
 * Derives seconds and milliseconds from one steady-clock count in nanoseconds, so
 * PerformanceFrequency and both scale factors must change together with that unit.
 */
#include "platform/Timer.h"

#include <chrono>

namespace platform {

std::int64_t PerformanceCounter() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int64_t PerformanceFrequency() { return 1000000000; }

double SecondsNow() { return static_cast<double>(PerformanceCounter()) * 1e-9; }

std::uint64_t TickCountMs() { return static_cast<std::uint64_t>(PerformanceCounter() / 1000000); }

}  // namespace platform
