#pragma once
// The one header of device code (.cu files) and of host code that calls the GPU runtime.
//
// Under nvcc, and in host code of a build with the real runtime (TN_CUDA_RUNTIME), it is the CUDA
// runtime itself. Otherwise (the default build) the same names are this layer's CPU runtime:
// kernels are C++ functions, `__shared__` is per block, atomics are real atomics, launches run the
// blocks in parallel on TBB and their threads in a loop or, for barrier kernels, as fibers.
//
// Launch with TN_LAUNCH(kernel, grid, block, args...), never with <<< >>>: it expands to the
// triple-chevron launch under nvcc and to the CPU launcher otherwise. Like a launch it returns
// nothing: its errors are read with cudaGetLastError (configuration) or the next
// cudaDeviceSynchronize (execution). Launches belong in device sources (tn_device_sources).
#include "gpu/HostDevice.h"
#include "gpu/KernelModule.h"

#if defined(__CUDACC__) || defined(TN_CUDA_RUNTIME)

#include <cuda_runtime.h>
#define TN_GPU_CPU 0
#if defined(__CUDACC__)
#define TN_LAUNCH(kernel, grid, block, ...) kernel<<<(grid), (block)>>>(__VA_ARGS__)
#else
#define TN_LAUNCH(kernel, grid, block, ...) \
  static_assert(false, "kernels are launched from device sources (.cu)")
#endif

#else

#include "gpu/cpu/Atomics.h"
#include "gpu/cpu/DeviceFunctions.h"
#include "gpu/cpu/Launch.h"
#include "gpu/cpu/RuntimeApi.h"
#include "gpu/cpu/Textures.h"
#include "gpu/cpu/VectorTypes.h"
#define TN_GPU_CPU 1
#if defined(TN_DEVICE_SOURCE)
#define TN_LAUNCH(kernel, grid, block, ...) \
  ::gpu::cpu::LaunchKernel<kernel>(#kernel, (grid), (block)__VA_OPT__(, ) __VA_ARGS__)
#else
#define TN_LAUNCH(kernel, grid, block, ...) \
  static_assert(false, "kernels are launched from device sources (.cu)")
#endif

#endif
