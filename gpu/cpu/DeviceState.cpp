/*
 * Keeps the CPU device's bookkeeping: a process-wide record of live allocations and of injected
 * failures, plus each thread's last error, pending error and current device. Allocate and Release
 * keep the address map and the byte total in step under one mutex, and the range checks search
 * that map. The Fail and Set functions store atomics that the Take functions, Allocate and
 * CheckDevice consult; an injected failure is used up when it is delivered.
 */
#include "gpu/cpu/DeviceState.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>

namespace gpu::cpu {
namespace {

constexpr size_t kDefaultDeviceMemory = size_t{8} << 30;
constexpr size_t kAlignment = 256;

thread_local cudaError_t tlsLastError = cudaSuccess;
thread_local cudaError_t tlsPendingError = cudaSuccess;
thread_local int tlsCurrentDevice = 0;

struct Block {
  size_t size;
  Storage storage;
};

struct State {
  std::atomic<int> deviceCount{1};
  std::atomic<size_t> deviceMemory{kDefaultDeviceMemory};
  std::atomic<int> failAllocationIn{0};
  std::atomic<int> failLaunch{cudaSuccess};
  std::atomic<int> failSync{cudaSuccess};
  std::atomic<int> failCopyIn{0};
  std::atomic<int> failCopy{cudaSuccess};
  std::atomic<int> failTexture{cudaSuccess};
  std::mutex mutex;
  // Keyed by start address, so the nearest block starting at or below a pointer is the only one
  // that can hold it. The mutex guards this map and liveBytes.
  std::map<uintptr_t, Block> blocks;
  size_t liveBytes = 0;
};

// Never destroyed, so that memory freed by static destructors of other units stays valid to free.
State& S() {
  static State* state = new State;
  return *state;
}

// Counts a countdown down by one; true on the call that takes it from 1 to 0.
bool CountDown(std::atomic<int>& countdown) {
  // A failed exchange reloads n, so racing callers each take a different step: from 3, the third
  // call returns true and later ones see 0 and return false.
  int n = countdown.load();
  while (n > 0 && !countdown.compare_exchange_weak(n, n - 1)) {
  }
  return n == 1;
}

// The allocation holding p, or end(); caller holds the mutex.
std::map<uintptr_t, Block>::const_iterator Holder(const State& s, uintptr_t p) {
  auto it = s.blocks.upper_bound(p);
  if (it == s.blocks.begin()) return s.blocks.end();
  --it;
  // The end is exclusive: a block at 4096 of 256 bytes holds 4351 but not 4352.
  return p < it->first + it->second.size ? it : s.blocks.end();
}

}  // namespace

cudaError_t Report(cudaError_t error) {
  if (error != cudaSuccess) tlsLastError = error;
  return error;
}

cudaError_t LastError(bool clear) {
  const cudaError_t e = tlsLastError;
  if (clear) tlsLastError = cudaSuccess;
  return e;
}

cudaError_t CheckDevice() {
  return S().deviceCount.load() > 0 ? cudaSuccess : Report(cudaErrorNoDevice);
}

int DeviceCount() {
  return S().deviceCount.load();
}
int& CurrentDevice() {
  return tlsCurrentDevice;
}
size_t DeviceMemory() {
  return S().deviceMemory.load();
}

cudaError_t Allocate(void** out, size_t size, Storage storage) {
  State& s = S();
  *out = nullptr;
  // The countdown reaches 0 exactly once, on the n-th allocation after it was set.
  if (CountDown(s.failAllocationIn)) return cudaErrorMemoryAllocation;
  // A zero-size request takes one byte, so that Holder can find its address.
  const size_t bytes = size == 0 ? 1 : size;
  {
    std::lock_guard lock(s.mutex);
    // If the limit was lowered below what is live, say to 60 with 100 in use, the min leaves room
    // 0 and the request fails instead of the subtraction wrapping.
    if (bytes > s.deviceMemory.load() - std::min(s.liveBytes, s.deviceMemory.load()))
      return cudaErrorMemoryAllocation;
    s.liveBytes += bytes;  // reserved before the host allocation so that racing calls see it
  }
  void* p = nullptr;
  if (posix_memalign(&p, kAlignment, bytes) != 0) p = nullptr;
  std::lock_guard lock(s.mutex);
  if (!p) {
    s.liveBytes -= bytes;
    return cudaErrorMemoryAllocation;
  }
  s.blocks.emplace(reinterpret_cast<uintptr_t>(p), Block{bytes, storage});
  *out = p;
  return cudaSuccess;
}

bool Release(void* p, Storage storage) {
  State& s = S();
  {
    std::lock_guard lock(s.mutex);
    auto it = s.blocks.find(reinterpret_cast<uintptr_t>(p));
    if (it == s.blocks.end() || it->second.storage != storage) return false;
    s.liveBytes -= it->second.size;
    // Erased before the free: once freed, the address could be given to another thread, whose
    // emplace would then find the old entry.
    s.blocks.erase(it);
  }
  std::free(p);
  return true;
}

bool IsDeviceRange(const void* p, size_t n) {
  State& s = S();
  const auto a = reinterpret_cast<uintptr_t>(p);
  std::lock_guard lock(s.mutex);
  auto it = Holder(s, a);
  if (it == s.blocks.end() || it->second.storage != Storage::Buffer) return false;
  // Comparing with the bytes left from p onwards avoids forming p + n, which could overflow.
  return n <= it->first + it->second.size - a;
}

bool IsDevicePointer(const void* p) {
  return IsDeviceRange(p, 0);
}

size_t LiveAllocations() {
  State& s = S();
  std::lock_guard lock(s.mutex);
  return s.blocks.size();
}

size_t LiveBytes() {
  State& s = S();
  std::lock_guard lock(s.mutex);
  return s.liveBytes;
}

void SetPendingError(cudaError_t error) {
  tlsPendingError = error;
}

cudaError_t TakeSyncError() {
  const int injected = S().failSync.exchange(cudaSuccess);
  // An injected error leaves the pending one in place for the next call.
  if (injected != cudaSuccess) return static_cast<cudaError_t>(injected);
  const cudaError_t pending = tlsPendingError;
  tlsPendingError = cudaSuccess;
  return pending;
}

cudaError_t TakeLaunchFailure() {
  return static_cast<cudaError_t>(S().failLaunch.exchange(cudaSuccess));
}

cudaError_t TakeCopyError() {
  State& s = S();
  if (CountDown(s.failCopyIn)) return static_cast<cudaError_t>(s.failCopy.load());
  return TakeSyncError();
}

cudaError_t TakeTextureFailure() {
  return static_cast<cudaError_t>(S().failTexture.exchange(cudaSuccess));
}

void SetDeviceCount(int count) {
  // There is at most one device: 4 is stored as 1, and 0 or less switches it off.
  S().deviceCount.store(count > 0 ? 1 : 0);
}
void SetDeviceMemory(size_t bytes) {
  S().deviceMemory.store(bytes);
}
void FailAllocation(int n) {
  S().failAllocationIn.store(n > 0 ? n : 0);
}
void FailNextLaunch(cudaError_t code) {
  S().failLaunch.store(code);
}
void FailNextSync(cudaError_t code) {
  S().failSync.store(code);
}
void FailCopy(int n, cudaError_t code) {
  // The code is stored before the countdown is armed, so a copy whose turn comes finds it.
  S().failCopy.store(code);
  S().failCopyIn.store(n > 0 ? n : 0);
}
void FailNextTexture(cudaError_t code) {
  S().failTexture.store(code);
}

// Live allocations and the threads' errors stay as they are.
void ResetHooks() {
  State& s = S();
  s.deviceCount.store(1);
  s.deviceMemory.store(kDefaultDeviceMemory);
  s.failAllocationIn.store(0);
  s.failLaunch.store(cudaSuccess);
  s.failSync.store(cudaSuccess);
  s.failCopyIn.store(0);
  s.failCopy.store(cudaSuccess);
  s.failTexture.store(cudaSuccess);
}

}  // namespace gpu::cpu
