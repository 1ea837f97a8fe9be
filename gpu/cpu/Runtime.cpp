/*
 * Carries out the runtime calls on host memory: device queries, allocation, fills, copies and
 * error reads. A typical call refuses null outputs, asks CheckDevice, tests its arguments and only
 * then does the work. Argument errors pass through Report, whose result is returned, while a
 * CheckDevice failure is returned as it stands. cudaMemcpy and cudaMemcpy2D share CheckCopy for
 * the pointers and SyncForCopy for errors left by earlier launches; CopySymbol does its own checks
 * against the size of the variable.
 */
#include "gpu/cpu/RuntimeApi.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include "gpu/cpu/DeviceState.h"
#include "gpu/cpu/ErrorTexts.h"

using gpu::cpu::CheckDevice;
using gpu::cpu::Report;

namespace {

// Relies on the directions being numbered without gaps from 0 to 4, so an integer cast to the
// enum, such as 5, is refused.
bool ValidKind(cudaMemcpyKind kind) {
  return kind >= cudaMemcpyHostToHost && kind <= cudaMemcpyDefault;
}

// Checks the device sides of a copy in a direction; for cudaMemcpyDefault every pointer that is
// not device memory is host memory.
cudaError_t CheckCopy(void* dst, size_t dstBytes, const void* src, size_t srcBytes,
                      cudaMemcpyKind kind) {
  if (!ValidKind(kind)) return cudaErrorInvalidMemcpyDirection;
  if (!dst || !src) return cudaErrorInvalidValue;
  bool dstDevice = kind == cudaMemcpyHostToDevice || kind == cudaMemcpyDeviceToDevice;
  bool srcDevice = kind == cudaMemcpyDeviceToHost || kind == cudaMemcpyDeviceToDevice;
  if (kind == cudaMemcpyDefault) {
    dstDevice = gpu::cpu::IsDevicePointer(dst);
    srcDevice = gpu::cpu::IsDevicePointer(src);
  }
  // Only device sides have a range to test; a host side gets no more than the null test above.
  if (dstDevice && !gpu::cpu::IsDeviceRange(dst, dstBytes)) return cudaErrorInvalidValue;
  if (srcDevice && !gpu::cpu::IsDeviceRange(src, srcBytes)) return cudaErrorInvalidValue;
  return cudaSuccess;
}

// A copy waits for the device, so it reports what a synchronisation would.
cudaError_t SyncForCopy() {
  const cudaError_t e = gpu::cpu::TakeCopyError();
  return Report(e);
}

}  // namespace

cudaError_t cudaGetDeviceCount(int* count) {
  if (!count) return Report(cudaErrorInvalidValue);
  *count = gpu::cpu::DeviceCount();
  // The count is stored before this test, so a caller without a device reads 0 as well as getting
  // the error.
  return *count > 0 ? cudaSuccess : Report(cudaErrorNoDevice);
}

cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device) {
  if (!prop) return Report(cudaErrorInvalidValue);
  if (const cudaError_t e = CheckDevice()) return e;
  if (device < 0 || device >= gpu::cpu::DeviceCount()) return Report(cudaErrorInvalidDevice);
  // Clearing first leaves the tail of name and any padding zero.
  std::memset(prop, 0, sizeof(*prop));
  std::snprintf(prop->name, sizeof(prop->name), "%s", "CPU device (gpu layer)");
  prop->totalGlobalMem = gpu::cpu::DeviceMemory();
  prop->sharedMemPerBlock = 48 * 1024;
  prop->regsPerBlock = 65536;
  prop->warpSize = 32;
  prop->memPitch = ~size_t{0} >> 1;
  // These limits mirror ValidConfiguration in Launch.cpp, which refuses launches beyond them;
  // change both together.
  prop->maxThreadsPerBlock = 1024;
  prop->maxThreadsDim[0] = 1024;
  prop->maxThreadsDim[1] = 1024;
  prop->maxThreadsDim[2] = 64;
  prop->maxGridSize[0] = 2147483647;
  prop->maxGridSize[1] = 65535;
  prop->maxGridSize[2] = 65535;
  prop->totalConstMem = 64 * 1024;
  prop->major = 7;
  prop->minor = 5;
  prop->textureAlignment = 512;
  // hardware_concurrency may return 0 when the number is unknown, hence the floor of 1.
  prop->multiProcessorCount = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return cudaSuccess;
}

cudaError_t cudaGetDevice(int* device) {
  if (!device) return Report(cudaErrorInvalidValue);
  if (const cudaError_t e = CheckDevice()) return e;
  *device = gpu::cpu::CurrentDevice();
  return cudaSuccess;
}

cudaError_t cudaSetDevice(int device) {
  if (const cudaError_t e = CheckDevice()) return e;
  if (device < 0 || device >= gpu::cpu::DeviceCount()) return Report(cudaErrorInvalidDevice);
  // CurrentDevice gives a reference to the stored index; a refused number returns before this and
  // leaves the selection alone.
  gpu::cpu::CurrentDevice() = device;
  return cudaSuccess;
}

cudaError_t cudaDeviceSynchronize() {
  if (const cudaError_t e = CheckDevice()) return e;
  return Report(gpu::cpu::TakeSyncError());
}

cudaError_t cudaMemGetInfo(size_t* free, size_t* total) {
  if (!free || !total) return Report(cudaErrorInvalidValue);
  if (const cudaError_t e = CheckDevice()) return e;
  const size_t size = gpu::cpu::DeviceMemory();
  // Live bytes may exceed the reported size; free is then 0, since the unsigned difference would
  // wrap to a huge number.
  const size_t live = gpu::cpu::LiveBytes();
  *total = size;
  *free = live < size ? size - live : 0;
  return cudaSuccess;
}

cudaError_t cudaMalloc(void** devPtr, size_t size) {
  if (!devPtr) return Report(cudaErrorInvalidValue);
  if (const cudaError_t e = CheckDevice()) return e;
  // cudaFree accepts this null, so callers need no special case for empty buffers.
  if (size == 0) {
    *devPtr = nullptr;
    return cudaSuccess;
  }
  return Report(gpu::cpu::Allocate(devPtr, size, gpu::cpu::Storage::Buffer));
}

cudaError_t cudaFree(void* devPtr) {
  if (const cudaError_t e = CheckDevice()) return e;
  if (!devPtr) return cudaSuccess;
  return gpu::cpu::Release(devPtr, gpu::cpu::Storage::Buffer) ? cudaSuccess
                                                              : Report(cudaErrorInvalidValue);
}

cudaError_t cudaMemset(void* devPtr, int value, size_t count) {
  if (const cudaError_t e = CheckDevice()) return e;
  // Tested before the pointer, so filling 0 bytes at null succeeds.
  if (count == 0) return cudaSuccess;
  if (!devPtr || !gpu::cpu::IsDeviceRange(devPtr, count)) return Report(cudaErrorInvalidValue);
  std::memset(devPtr, value, count);
  return cudaSuccess;
}

cudaError_t cudaMemcpy(void* dst, const void* src, size_t count, cudaMemcpyKind kind) {
  if (const cudaError_t e = CheckDevice()) return e;
  // Tested ahead of the zero count, so even an empty copy fails on a bad direction.
  if (!ValidKind(kind)) return Report(cudaErrorInvalidMemcpyDirection);
  if (count == 0) return cudaSuccess;
  if (const cudaError_t e = CheckCopy(dst, count, src, count, kind)) return Report(e);
  // Comes after the argument checks, so a refused copy does not take the pending launch error, and
  // before the move, so no byte is written when there is one.
  if (const cudaError_t e = SyncForCopy()) return e;
  std::memmove(dst, src, count);
  return cudaSuccess;
}

cudaError_t cudaMemcpy2D(void* dst, size_t dpitch, const void* src, size_t spitch, size_t width,
                         size_t height, cudaMemcpyKind kind) {
  if (const cudaError_t e = CheckDevice()) return e;
  if (!ValidKind(kind)) return Report(cudaErrorInvalidMemcpyDirection);
  if (width == 0 || height == 0) return cudaSuccess;
  if (width > dpitch || width > spitch) return Report(cudaErrorInvalidPitchValue);
  // The last row needs only width bytes, not a full pitch: pitch 256, width 100 and height 3 span
  // 2 * 256 + 100 = 612 bytes. The early return for height 0 keeps height - 1 from wrapping.
  if (const cudaError_t e =
          CheckCopy(dst, dpitch * (height - 1) + width, src, spitch * (height - 1) + width, kind))
    return Report(e);
  if (const cudaError_t e = SyncForCopy()) return e;
  auto* d = static_cast<unsigned char*>(dst);
  auto* s = static_cast<const unsigned char*>(src);
  // Moving row by row leaves the destination's padding between rows untouched.
  for (size_t row = 0; row < height; ++row) std::memmove(d + row * dpitch, s + row * spitch, width);
  return cudaSuccess;
}

cudaError_t cudaGetLastError() {
  return gpu::cpu::LastError(true);
}
cudaError_t cudaPeekAtLastError() {
  return gpu::cpu::LastError(false);
}
const char* cudaGetErrorString(cudaError_t error) {
  return gpu::cpu::ErrorText(error);
}
const char* cudaGetErrorName(cudaError_t error) {
  return gpu::cpu::ErrorName(error);
}

namespace gpu::cpu {

// Serves both symbol directions: other is the source when toSymbol is set, and is then only read,
// which is what lets cudaMemcpyToSymbol cast away its const.
cudaError_t CopySymbol(void* symbol, size_t symbolSize, void* other, size_t count, size_t offset,
                       cudaMemcpyKind kind, bool toSymbol) {
  if (const cudaError_t e = CheckDevice()) return e;
  // Writing to a symbol leaves HostToDevice, DeviceToDevice and Default; reading from one leaves
  // DeviceToHost, DeviceToDevice and Default.
  if (!ValidKind(kind) || kind == cudaMemcpyHostToHost ||
      kind == (toSymbol ? cudaMemcpyDeviceToHost : cudaMemcpyHostToDevice))
    return Report(cudaErrorInvalidMemcpyDirection);
  // Testing offset first keeps the subtraction from wrapping, and no sum is formed that could
  // overflow. With a 16-byte symbol and offset 12, a count of 8 exceeds the 4 bytes left and is
  // refused.
  if (offset > symbolSize || count > symbolSize - offset) return Report(cudaErrorInvalidValue);
  if (count == 0) return cudaSuccess;
  if (!other) return Report(cudaErrorInvalidValue);
  if (kind == cudaMemcpyDeviceToDevice && !IsDeviceRange(other, count))
    return Report(cudaErrorInvalidValue);
  auto* s = static_cast<unsigned char*>(symbol) + offset;
  if (toSymbol)
    std::memmove(s, other, count);
  else
    std::memmove(other, s, count);
  return cudaSuccess;
}

}  // namespace gpu::cpu
