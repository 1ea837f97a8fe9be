/*
 * Provides the device's atomic functions on plain memory by wrapping std::atomic_ref round the
 * caller's address. Integer sums, exchanges and bit operations map to one call of it, while
 * minimum, maximum, the wrapping counters and the floating-point sums go through a
 * compare-and-swap loop. A macro writes the common integer set for three types, and the other
 * overloads follow by hand. The functions are in the global namespace so that kernels call them
 * unqualified; relaxed order means that they do not publish other writes to another thread.
 */
#pragma once
// The device's atomic functions as real CPU atomics (relaxed, like the device's). They work on
// global and shared memory alike; each returns the old value.
#include <atomic>
#include <bit>

namespace gpu::cpu {
// The address must be aligned as atomic_ref<T> requires, and plain access to the same object from
// another thread during a call is a data race.
template <class T>
inline std::atomic_ref<T> AtomicAt(T* address) {
  return std::atomic_ref<T>(*address);
}
// Applies op as one atomic step. When the exchange fails, old is reloaded with the value now
// stored and op runs again on it, so op may run several times and must have no side effects. The
// weak form can also fail without a change, which costs one more turn.
template <class T, class Op>
inline T AtomicUpdate(T* address, Op op) {
  std::atomic_ref<T> ref(*address);
  T old = ref.load(std::memory_order_relaxed);
  while (!ref.compare_exchange_weak(old, op(old), std::memory_order_relaxed)) {
  }
  return old;
}
// Stores the old value back when value is not smaller: with 5 stored, 3 leaves 3 and 7 leaves 5,
// and both calls return 5.
template <class T>
inline T AtomicMin(T* address, T value) {
  return AtomicUpdate(address, [value](T old) { return value < old ? value : old; });
}
template <class T>
inline T AtomicMax(T* address, T value) {
  return AtomicUpdate(address, [value](T old) { return value > old ? value : old; });
}
}  // namespace gpu::cpu

// In atomicCAS a failed exchange writes the value it found into compare, and after a success
// compare already equals the old value, so returning it is right either way.
#define TN_GPU_ATOMIC_INTEGER(T)                                                    \
  inline T atomicAdd(T* address, T value) {                                         \
    return gpu::cpu::AtomicAt(address).fetch_add(value, std::memory_order_relaxed); \
  }                                                                                 \
  inline T atomicExch(T* address, T value) {                                        \
    return gpu::cpu::AtomicAt(address).exchange(value, std::memory_order_relaxed);  \
  }                                                                                 \
  inline T atomicMin(T* address, T value) {                                         \
    return gpu::cpu::AtomicMin(address, value);                                     \
  }                                                                                 \
  inline T atomicMax(T* address, T value) {                                         \
    return gpu::cpu::AtomicMax(address, value);                                     \
  }                                                                                 \
  inline T atomicAnd(T* address, T value) {                                         \
    return gpu::cpu::AtomicAt(address).fetch_and(value, std::memory_order_relaxed); \
  }                                                                                 \
  inline T atomicOr(T* address, T value) {                                          \
    return gpu::cpu::AtomicAt(address).fetch_or(value, std::memory_order_relaxed);  \
  }                                                                                 \
  inline T atomicXor(T* address, T value) {                                         \
    return gpu::cpu::AtomicAt(address).fetch_xor(value, std::memory_order_relaxed); \
  }                                                                                 \
  inline T atomicCAS(T* address, T compare, T value) {                              \
    gpu::cpu::AtomicAt(address).compare_exchange_strong(compare, value,             \
                                                        std::memory_order_relaxed); \
    return compare;                                                                 \
  }

// Signed sums wrap round on overflow, as atomic_ref defines them, where a plain int sum would be
// undefined.
TN_GPU_ATOMIC_INTEGER(int)
TN_GPU_ATOMIC_INTEGER(unsigned int)
TN_GPU_ATOMIC_INTEGER(unsigned long long)
#undef TN_GPU_ATOMIC_INTEGER

inline long long atomicMin(long long* address, long long value) {
  return gpu::cpu::AtomicMin(address, value);
}
inline long long atomicMax(long long* address, long long value) {
  return gpu::cpu::AtomicMax(address, value);
}
inline int atomicSub(int* address, int value) {
  return gpu::cpu::AtomicAt(address).fetch_sub(value, std::memory_order_relaxed);
}
inline unsigned int atomicSub(unsigned int* address, unsigned int value) {
  return gpu::cpu::AtomicAt(address).fetch_sub(value, std::memory_order_relaxed);
}
/// ((old >= limit) ? 0 : old + 1), as the device's atomicInc.
inline unsigned int atomicInc(unsigned int* address, unsigned int limit) {
  // The limit itself is reached, so the cycle has limit + 1 values: with limit 2 the stored value
  // runs 0, 1, 2, 0.
  return gpu::cpu::AtomicUpdate(address,
                                [limit](unsigned int old) { return old >= limit ? 0u : old + 1; });
}
/// ((old == 0 || old > limit) ? limit : old - 1), as the device's atomicDec.
inline unsigned int atomicDec(unsigned int* address, unsigned int limit) {
  // With limit 2 the stored value runs 2, 1, 0, 2, and a stored 5 drops straight to 2.
  return gpu::cpu::AtomicUpdate(
      address, [limit](unsigned int old) { return (old == 0 || old > limit) ? limit : old - 1; });
}
inline unsigned short atomicCAS(unsigned short* address, unsigned short compare,
                                unsigned short value) {
  // The strong form matters: a weak exchange that failed for no reason would return the expected
  // value, which the caller reads as success.
  gpu::cpu::AtomicAt(address).compare_exchange_strong(compare, value, std::memory_order_relaxed);
  return compare;
}
inline float atomicAdd(float* address, float value) {
  // Threads add in no fixed order and each sum is rounded, so the last bits of a total can differ
  // between runs.
  return gpu::cpu::AtomicUpdate(address, [value](float old) { return old + value; });
}
inline double atomicAdd(double* address, double value) {
  return gpu::cpu::AtomicUpdate(address, [value](double old) { return old + value; });
}
inline float atomicExch(float* address, float value) {
  return gpu::cpu::AtomicAt(address).exchange(value, std::memory_order_relaxed);
}
