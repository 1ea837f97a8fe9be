#pragma once
#include <cstdint>

namespace platform {

/// High-resolution counter (QueryPerformanceCounter) and its ticks per second.
std::int64_t PerformanceCounter();
std::int64_t PerformanceFrequency();
/// Seconds on a steady clock since an arbitrary origin.
double SecondsNow();
/// Milliseconds on a steady clock (GetTickCount64).
std::uint64_t TickCountMs();

}  // namespace platform
