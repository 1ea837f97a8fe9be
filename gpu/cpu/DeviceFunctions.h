#pragma once
// What device code calls besides the runtime API, for device code compiled as C++: the function
// and variable qualifiers, the built-in index variables, the single-precision math and bit
// intrinsics, block barriers and memory fences.
#include <math.h>  // the float functions (sqrtf, expf, ...) in the global namespace, as nvcc has them

#include <atomic>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "gpu/cpu/VectorTypes.h"

#define __global__
#define __device__
#define __host__
#define __constant__
#define __forceinline__ inline __attribute__((always_inline))
#define __launch_bounds__(...)
#define __align__(n) alignas(n)
// Shared memory is per block. An OS thread runs one block at a time from its first thread to its
// last (the fibers of a block never leave the thread that started them, and blocks never
// interleave on one thread), so a thread-local static is exactly one copy per running block; like
// shared memory it starts with whatever the previous block left. `extern __shared__` (dynamic
// shared memory) is not offered: it fails to compile here.
#define __shared__ static thread_local

// The index variables of the running thread, set by the launcher. They keep the default TLS
// model: initial-exec would force the plug-in module's whole thread-local block (every
// `__shared__` array is one) into glibc's small static reserve, and the module would not open.
// GCC builds use TLS descriptors (-mtls-dialect=gnu2), which keep the reads cheap.
#define TN_GPU_TLS
extern thread_local constinit uint3 threadIdx TN_GPU_TLS;
extern thread_local constinit uint3 blockIdx TN_GPU_TLS;
extern thread_local constinit dim3 blockDim TN_GPU_TLS;
extern thread_local constinit dim3 gridDim TN_GPU_TLS;
constexpr int warpSize = 32;

namespace gpu::cpu {
/// Waits until every thread of the running block has arrived (or ended); returns the number of
/// arrived threads whose predicate was non-zero. A call outside a kernel returns at once.
int BlockBarrier(int predicate);
}  // namespace gpu::cpu

// The compiler barriers keep values of shared variables from being carried in registers across
// the switch to the block's other threads.
inline void __syncthreads() {
  __asm__ __volatile__("" ::: "memory");
  gpu::cpu::BlockBarrier(0);
  __asm__ __volatile__("" ::: "memory");
}
inline int __syncthreads_count(int predicate) {
  __asm__ __volatile__("" ::: "memory");
  const int count = gpu::cpu::BlockBarrier(predicate != 0);
  __asm__ __volatile__("" ::: "memory");
  return count;
}
inline int __syncthreads_and(int predicate) {
  return __syncthreads_count(predicate) == static_cast<int>(blockDim.x * blockDim.y * blockDim.z);
}
inline int __syncthreads_or(int predicate) {
  return __syncthreads_count(predicate) != 0;
}

inline void __threadfence() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
}
inline void __threadfence_block() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
}
inline void __threadfence_system() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

template <class T>
inline T __ldg(const T* address) {
  return *address;
}

inline int __float_as_int(float x) {
  return std::bit_cast<int>(x);
}
inline float __int_as_float(int x) {
  return std::bit_cast<float>(x);
}
inline unsigned int __float_as_uint(float x) {
  return std::bit_cast<unsigned int>(x);
}
inline float __uint_as_float(unsigned int x) {
  return std::bit_cast<float>(x);
}
inline long long __double_as_longlong(double x) {
  return std::bit_cast<long long>(x);
}
inline double __longlong_as_double(long long x) {
  return std::bit_cast<double>(x);
}

inline float rsqrtf(float x) {
  return 1.0f / sqrtf(x);
}
inline float rcbrtf(float x) {
  return 1.0f / cbrtf(x);
}
inline float rhypotf(float x, float y) {
  return 1.0f / hypotf(x, y);
}
inline float norm3df(float a, float b, float c) {
  return sqrtf(a * a + b * b + c * c);
}
inline float rnorm3df(float a, float b, float c) {
  return 1.0f / sqrtf(a * a + b * b + c * c);
}
inline float norm4df(float a, float b, float c, float d) {
  return sqrtf(a * a + b * b + c * c + d * d);
}
inline float rnorm4df(float a, float b, float c, float d) {
  return 1.0f / sqrtf(a * a + b * b + c * c + d * d);
}
inline float fdividef(float x, float y) {
  return x / y;
}
inline float __fdividef(float x, float y) {
  return x / y;
}
inline float __saturatef(float x) {
  return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}
inline float __expf(float x) {
  return expf(x);
}
inline float __exp10f(float x) {
  return powf(10.0f, x);
}
inline float __logf(float x) {
  return logf(x);
}
inline float __log2f(float x) {
  return log2f(x);
}
inline float __log10f(float x) {
  return log10f(x);
}
inline float __sinf(float x) {
  return sinf(x);
}
inline float __cosf(float x) {
  return cosf(x);
}
inline float __tanf(float x) {
  return tanf(x);
}
inline float __powf(float x, float y) {
  return powf(x, y);
}
inline void __sincosf(float x, float* s, float* c) {
  *s = sinf(x);
  *c = cosf(x);
}
inline float __fadd_rn(float x, float y) {
  return x + y;
}
inline float __fsub_rn(float x, float y) {
  return x - y;
}
inline float __fmul_rn(float x, float y) {
  return x * y;
}
inline float __fmaf_rn(float x, float y, float z) {
  return fmaf(x, y, z);
}
inline float __frcp_rn(float x) {
  return 1.0f / x;
}
inline float __fsqrt_rn(float x) {
  return sqrtf(x);
}

namespace gpu::cpu {
// Float to integer conversions saturate and map NaN to 0, as the device's do.
template <class I>
inline I SaturatingConvert(float x) {
  if (!(x == x)) return 0;
  if (x <= static_cast<float>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  if (x >= static_cast<float>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
  return static_cast<I>(x);
}
}  // namespace gpu::cpu

inline int __float2int_rn(float x) {
  return gpu::cpu::SaturatingConvert<int>(nearbyintf(x));
}
inline int __float2int_rz(float x) {
  return gpu::cpu::SaturatingConvert<int>(truncf(x));
}
inline int __float2int_rd(float x) {
  return gpu::cpu::SaturatingConvert<int>(floorf(x));
}
inline int __float2int_ru(float x) {
  return gpu::cpu::SaturatingConvert<int>(ceilf(x));
}
inline unsigned int __float2uint_rn(float x) {
  return gpu::cpu::SaturatingConvert<unsigned int>(nearbyintf(x));
}
inline unsigned int __float2uint_rz(float x) {
  return gpu::cpu::SaturatingConvert<unsigned int>(truncf(x));
}
inline unsigned int __float2uint_rd(float x) {
  return gpu::cpu::SaturatingConvert<unsigned int>(floorf(x));
}
inline unsigned int __float2uint_ru(float x) {
  return gpu::cpu::SaturatingConvert<unsigned int>(ceilf(x));
}
inline float __int2float_rn(int x) {
  return static_cast<float>(x);
}
inline float __uint2float_rn(unsigned int x) {
  return static_cast<float>(x);
}

inline int __popc(unsigned int x) {
  return std::popcount(x);
}
inline int __popcll(unsigned long long x) {
  return std::popcount(x);
}
inline int __clz(int x) {
  return std::countl_zero(static_cast<unsigned int>(x));
}
inline int __clzll(long long x) {
  return std::countl_zero(static_cast<unsigned long long>(x));
}
inline int __ffs(int x) {
  return x == 0 ? 0 : std::countr_zero(static_cast<unsigned int>(x)) + 1;
}
inline int __ffsll(long long x) {
  return x == 0 ? 0 : std::countr_zero(static_cast<unsigned long long>(x)) + 1;
}
inline unsigned int __brev(unsigned int x) {
  x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
  x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
  x = ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
  x = ((x >> 8) & 0x00FF00FFu) | ((x & 0x00FF00FFu) << 8);
  return (x >> 16) | (x << 16);
}
inline int __mul24(int x, int y) {
  const int64_t a = static_cast<int32_t>(static_cast<uint32_t>(x) << 8) >> 8;
  const int64_t b = static_cast<int32_t>(static_cast<uint32_t>(y) << 8) >> 8;
  return static_cast<int>(static_cast<uint32_t>(a * b));
}
inline unsigned int __umul24(unsigned int x, unsigned int y) {
  return (x & 0xFFFFFFu) * (y & 0xFFFFFFu);
}
inline int __mulhi(int x, int y) {
  return static_cast<int>((static_cast<int64_t>(x) * static_cast<int64_t>(y)) >> 32);
}
inline unsigned int __umulhi(unsigned int x, unsigned int y) {
  return static_cast<unsigned int>((static_cast<uint64_t>(x) * static_cast<uint64_t>(y)) >> 32);
}

// The device's min and max: plain overloads in the global namespace, mixed signedness giving the
// unsigned type and a float mixed with a double giving double.
#define TN_GPU_MIN_MAX(R, A, B)                                                           \
  inline R min(A a, B b) {                                                                \
    return static_cast<R>(a) < static_cast<R>(b) ? static_cast<R>(a) : static_cast<R>(b); \
  }                                                                                       \
  inline R max(A a, B b) {                                                                \
    return static_cast<R>(a) > static_cast<R>(b) ? static_cast<R>(a) : static_cast<R>(b); \
  }
TN_GPU_MIN_MAX(int, int, int)
TN_GPU_MIN_MAX(unsigned int, unsigned int, unsigned int)
TN_GPU_MIN_MAX(unsigned int, int, unsigned int)
TN_GPU_MIN_MAX(unsigned int, unsigned int, int)
TN_GPU_MIN_MAX(long, long, long)
TN_GPU_MIN_MAX(unsigned long, unsigned long, unsigned long)
TN_GPU_MIN_MAX(long long, long long, long long)
TN_GPU_MIN_MAX(unsigned long long, unsigned long long, unsigned long long)
TN_GPU_MIN_MAX(unsigned long long, long long, unsigned long long)
TN_GPU_MIN_MAX(unsigned long long, unsigned long long, long long)
#undef TN_GPU_MIN_MAX
inline float min(float a, float b) {
  return fminf(a, b);
}
inline float max(float a, float b) {
  return fmaxf(a, b);
}
inline double min(double a, double b) {
  return fmin(a, b);
}
inline double max(double a, double b) {
  return fmax(a, b);
}
inline double min(float a, double b) {
  return fmin(a, b);
}
inline double max(float a, double b) {
  return fmax(a, b);
}
inline double min(double a, float b) {
  return fmin(a, b);
}
inline double max(double a, float b) {
  return fmax(a, b);
}
