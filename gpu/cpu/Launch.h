#pragma once
// The CPU launcher behind TN_LAUNCH: blocks run in parallel on TBB; the threads of a block run in
// a loop, or as fibers when the kernel is registered as using block barriers (or not registered
// at all), so that every __syncthreads holds.
#include <cstddef>
#include <tuple>
#include <utility>

#include "gpu/cpu/DeviceFunctions.h"
#include "gpu/cpu/VectorTypes.h"

namespace gpu::cpu {

using KernelFunction = void (*)();

struct LaunchRequest {
  const char* name;       // as written at the launch, for messages
  KernelFunction kernel;  // identity of the kernel in the module registry
  dim3 grid;
  dim3 block;
  const void* params;  // the kernel's arguments, converted to its parameter types
  void (*runThread)(const void* params);                               // the current thread only
  void (*runRow)(const void* params, unsigned int y, unsigned int z);  // threads (.., y, z)
};

/// Validates the configuration and runs every block; errors go to the calling thread's last
/// error (configuration, injected launch failures) or to its next synchronisation (a kernel that
/// failed while running). Returns when every block has finished.
void Launch(const LaunchRequest& request);

template <class F>
struct KernelSignature;
template <class... P>
struct KernelSignature<void (*)(P...)> {
  using Params = std::tuple<P...>;
};
template <class... P>
struct KernelSignature<void (*)(P...) noexcept> {
  using Params = std::tuple<P...>;
};

template <auto Kernel, class Params>
void RunThread(const void* params) {
  std::apply(Kernel, *static_cast<const Params*>(params));
}

template <auto Kernel, class Params>
void RunRow(const void* params, unsigned int y, unsigned int z) {
  const Params& p = *static_cast<const Params*>(params);
  const unsigned int nx = blockDim.x;
  for (unsigned int x = 0; x < nx; ++x) {
    threadIdx = uint3{x, y, z};
    std::apply(Kernel, p);
  }
}

template <auto Kernel, class... A>
void LaunchKernel(const char* name, dim3 grid, dim3 block, A&&... args) {
  using Params = typename KernelSignature<decltype(Kernel)>::Params;
  static_assert(sizeof...(A) == std::tuple_size_v<Params>,
                "the launch passes a different number of arguments than the kernel takes");
  const Params params{std::forward<A>(args)...};
  Launch(LaunchRequest{name, reinterpret_cast<KernelFunction>(Kernel), grid, block, &params,
                       &RunThread<Kernel, Params>, &RunRow<Kernel, Params>});
}

}  // namespace gpu::cpu
