#pragma once
// Fork and join of the storm's worker threads. Every caller hands out work so that the result
// does not depend on how many workers run, which lets tests pick the count.

#include <cstdint>
#include <functional>

namespace tn::storm {

/// requested when positive, else one worker per hardware thread (at least 1).
int WorkerCount(int requested);

/// Runs body(w) for every w in [0, count) on its own thread (worker 0 on the caller) and joins
/// them all before returning. A thread that cannot be started has its share run on the
/// caller. Returns false when a body threw (the exception is swallowed: nothing crosses).
bool RunWorkers(int count, const std::function<void(int)>& body);

/// First index of worker w's share when n items are split over count workers, in 64 bits.
inline int64_t ShareBegin(int64_t n, int w, int count) {
  // floor(n w / count) without forming n w: n = q count + r with r w < count^2 < 2^62.
  return (n / count) * w + (n % count) * w / count;
}

}  // namespace tn::storm
