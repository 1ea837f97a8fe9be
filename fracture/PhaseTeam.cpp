/*
 * Runs one callable on a fixed set of threads, phase after phase. Run stores the callable in plain
 * fields; raising generation_ publishes them to the workers, and pending_ counts down the workers
 * still busy, so the caller can tell when the phase is over.
 */
#include "fracture/PhaseTeam.h"

#include <exception>

namespace shc {

namespace {

std::atomic<int> threadStartLimit{-1};

// A phase of the impact model lasts microseconds, so a waiter spins briefly before it sleeps on
// the atomic; a longer wait costs the sleep's wake-up only.
constexpr int kSpins = 4000;

template <class T>
void AwaitChange(const std::atomic<T>& value, T old) {
  for (int i = 0; i < kSpins; ++i) {
    if (value.load(std::memory_order_acquire) != old) return;
    if ((i & 63) == 63) std::this_thread::yield();
  }
  while (value.load(std::memory_order_acquire) == old) value.wait(old, std::memory_order_acquire);
}

}  // namespace

void PhaseTeam::LimitThreadStartsForTesting(int limit) {
  threadStartLimit.store(limit);
}

PhaseTeam::PhaseTeam(int members) {
  int wanted = members > 1 ? members - 1 : 0;
  const int limit = threadStartLimit.load();
  if (limit >= 0 && wanted > limit) wanted = limit;
  workers_.reserve(static_cast<std::size_t>(wanted));
  for (int k = 0; k < wanted; ++k) {
    try {
      workers_.emplace_back([this, k] { WorkerLoop(k + 1); });
    } catch (const std::exception&) {
      break;  // the ones that run share the work
    }
  }
  size_ = static_cast<int>(workers_.size()) + 1;
}

PhaseTeam::~PhaseTeam() {
  // Set before the generation moves, so a woken worker sees it and leaves without calling the
  // body.
  stop_.store(true, std::memory_order_release);
  generation_.fetch_add(1, std::memory_order_acq_rel);
  generation_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void PhaseTeam::RunPhase() {
  const int members = Size();
  if (members == 1) {
    call_(object_, 0, 1);
    return;
  }
  // Must precede the new generation, or a quick worker would count down from the old 0.
  pending_.store(members - 1, std::memory_order_release);
  generation_.fetch_add(1, std::memory_order_acq_rel);
  generation_.notify_all();
  call_(object_, 0, members);
  for (int left = pending_.load(std::memory_order_acquire); left != 0;
       left = pending_.load(std::memory_order_acquire)) {
    AwaitChange(pending_, left);
  }
}

void PhaseTeam::WorkerLoop(int member) {
  std::uint32_t seen = 0;
  for (;;) {
    AwaitChange(generation_, seen);
    // No generation is missed: the next one starts only after this worker has counted itself out.
    seen = generation_.load(std::memory_order_acquire);
    if (stop_.load(std::memory_order_acquire)) return;
    call_(object_, member, Size());
    // Only the last worker, which sees 1, wakes the caller.
    if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) pending_.notify_one();
  }
}

}  // namespace shc
