/*
 * Replaces the global operator new and delete so that heap bytes in use can be counted while a
 * meter runs. Allocations and frees go through two helpers that adjust a running total and raise a
 * high-water mark; the counters are process-wide atomics shared between threads. Constructing a
 * meter zeroes both and switches counting on, and destroying it switches counting off.
 */
#include "tests/destruction/AllocationMeter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> metering{false};
std::atomic<int64_t> current{0};
std::atomic<int64_t> peak{0};

void* Allocate(std::size_t n) {
  // A request for zero bytes still asks malloc for one, because operator new has to return a
  // non-null pointer on success.
  void* p = std::malloc(n ? n : 1);
  if (p && metering.load(std::memory_order_relaxed)) {
    const int64_t now = current.fetch_add(int64_t(malloc_usable_size(p))) +
                        int64_t(malloc_usable_size(p));
    int64_t seen = peak.load();
    // A failed exchange reloads seen, so the loop ends once this total is stored or another thread
    // has stored one at least as high.
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
  }
  return p;
}

void Free(void* p) {
  if (!p) return;
  if (metering.load(std::memory_order_relaxed)) current.fetch_sub(int64_t(malloc_usable_size(p)));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }

namespace tn::test {

AllocationMeter::AllocationMeter() {
  current.store(0);
  peak.store(0);
  metering.store(true);
}

AllocationMeter::~AllocationMeter() { metering.store(false); }

int64_t AllocationMeter::PeakBytes() const { return peak.load(); }

}  // namespace tn::test
