#pragma once
// The CPU device's state shared by the runtime's parts: the per-thread errors and current device,
// the device's allocations and the test hooks. Internal to gpu/.
#include <cstddef>

#include "gpu/cpu/RuntimeApi.h"

namespace gpu::cpu {

/// Records a failure as the calling thread's last error and returns it; cudaSuccess is returned
/// without touching the last error.
cudaError_t Report(cudaError_t error);
cudaError_t LastError(bool clear);

/// cudaSuccess, or the no-device failure (reported) when the device is switched off.
cudaError_t CheckDevice();
int DeviceCount();
int& CurrentDevice();
size_t DeviceMemory();

enum class Storage { Buffer, Array };
/// Allocates device storage of at least one byte (aligned to 256), honouring the device's size and
/// the failing-allocation hook. Does not report.
cudaError_t Allocate(void** out, size_t size, Storage storage);
/// False when `p` is not the start of a live allocation of that storage.
bool Release(void* p, Storage storage);
/// True when [p, p + n) lies in one live buffer (arrays are not addressable).
bool IsDeviceRange(const void* p, size_t n);
bool IsDevicePointer(const void* p);
size_t LiveAllocations();
size_t LiveBytes();
/// Texture objects not yet destroyed (kept by the texture unit).
size_t LiveTextures();

/// A kernel failed while running: the error of the launching thread's next synchronisation.
void SetPendingError(cudaError_t error);
/// The error a synchronising call returns now (injected or pending), or cudaSuccess; clears it.
cudaError_t TakeSyncError();
/// The injected launch failure, or cudaSuccess; clears it.
cudaError_t TakeLaunchFailure();
/// What a copy that waits for the device returns now: an injected copy failure when its turn has
/// come, else TakeSyncError().
cudaError_t TakeCopyError();
/// The injected texture-object failure, or cudaSuccess; clears it.
cudaError_t TakeTextureFailure();

void SetDeviceCount(int count);
void SetDeviceMemory(size_t bytes);
void FailAllocation(int n);
void FailNextLaunch(cudaError_t code);
void FailNextSync(cudaError_t code);
void FailCopy(int n, cudaError_t code);
void FailNextTexture(cudaError_t code);
void ResetHooks();

}  // namespace gpu::cpu
