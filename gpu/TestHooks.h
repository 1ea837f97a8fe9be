#pragma once
// Test hooks of the CPU runtime (gpu::test). They act process-wide. Under the real runtime they
// exist but do nothing and Available() is false, so that tests using them still build.
#include <cstddef>

#include "gpu/Cuda.h"

namespace gpu::test {

/// True when the hooks act (the CPU runtime).
bool Available();
/// 1 (the default) or 0 devices; with 0 every device call fails with cudaErrorNoDevice.
void SetDeviceCount(int count);
/// The device's size in bytes (default 8 GiB); allocations beyond what is free fail.
void SetDeviceMemory(size_t bytes);
/// The n-th device allocation from now (1: the next; buffers and arrays) fails with
/// cudaErrorMemoryAllocation; 0 cancels.
void FailAllocation(int n);
/// The next launch does not run and sets the launching thread's last error to `code`.
void FailNextLaunch(cudaError_t code = cudaErrorLaunchOutOfResources);
/// The next call that waits for the device (cudaDeviceSynchronize or a copy) fails with `code`.
void FailNextSync(cudaError_t code = cudaErrorLaunchFailure);
/// The n-th copy from now (1: the next; cudaMemcpy, cudaMemcpy2D, cudaMemcpy2DToArray and
/// cudaMemcpy3D with valid arguments) fails with `code` and copies nothing; 0 cancels.
void FailCopy(int n, cudaError_t code = cudaErrorLaunchFailure);
/// The next cudaCreateTextureObject with valid arguments fails with `code` and makes nothing.
void FailNextTexture(cudaError_t code = cudaErrorMemoryAllocation);
/// Live device buffers and arrays, their bytes, and texture objects not destroyed.
size_t LiveAllocations();
size_t LiveBytes();
size_t LiveTextures();
/// Back to the defaults: one device of 8 GiB, no failure pending. Allocations stay.
void Reset();

}  // namespace gpu::test
