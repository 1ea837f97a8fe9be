#pragma once
// The runtime API that the host side of device code calls, with the runtime's names, status codes
// and argument rules, implemented on the CPU: device memory is host memory, the one device is the
// CPU, and every call is synchronous.
#include <cstddef>

enum cudaError {
  cudaSuccess = 0,
  cudaErrorInvalidValue = 1,
  cudaErrorMemoryAllocation = 2,
  cudaErrorInitializationError = 3,
  cudaErrorCudartUnloading = 4,
  cudaErrorInvalidConfiguration = 9,
  cudaErrorInvalidPitchValue = 12,
  cudaErrorInvalidSymbol = 13,
  cudaErrorInvalidHostPointer = 16,
  cudaErrorInvalidDevicePointer = 17,
  cudaErrorInvalidTexture = 18,
  cudaErrorInvalidChannelDescriptor = 20,
  cudaErrorInvalidMemcpyDirection = 21,
  cudaErrorInvalidFilterSetting = 26,
  cudaErrorInvalidNormSetting = 27,
  cudaErrorStubLibrary = 34,
  cudaErrorInsufficientDriver = 35,
  cudaErrorDevicesUnavailable = 46,
  cudaErrorMissingConfiguration = 52,
  cudaErrorInvalidDeviceFunction = 98,
  cudaErrorNoDevice = 100,
  cudaErrorInvalidDevice = 101,
  cudaErrorInvalidKernelImage = 200,
  cudaErrorNoKernelImageForDevice = 209,
  cudaErrorInvalidResourceHandle = 400,
  cudaErrorIllegalState = 401,
  cudaErrorSymbolNotFound = 500,
  cudaErrorNotReady = 600,
  cudaErrorIllegalAddress = 700,
  cudaErrorLaunchOutOfResources = 701,
  cudaErrorLaunchTimeout = 702,
  cudaErrorAssert = 710,
  cudaErrorMisalignedAddress = 716,
  cudaErrorLaunchFailure = 719,
  cudaErrorNotPermitted = 800,
  cudaErrorNotSupported = 801,
  cudaErrorUnknown = 999
};
typedef enum cudaError cudaError_t;

enum cudaMemcpyKind {
  cudaMemcpyHostToHost = 0,
  cudaMemcpyHostToDevice = 1,
  cudaMemcpyDeviceToHost = 2,
  cudaMemcpyDeviceToDevice = 3,
  cudaMemcpyDefault = 4
};

/// Only the default stream exists; a stream argument must be 0.
struct CUstream_st;
typedef struct CUstream_st* cudaStream_t;

struct cudaDeviceProp {
  char name[256];
  size_t totalGlobalMem;
  size_t sharedMemPerBlock;
  int regsPerBlock;
  int warpSize;
  size_t memPitch;
  int maxThreadsPerBlock;
  int maxThreadsDim[3];
  int maxGridSize[3];
  size_t totalConstMem;
  int major;
  int minor;
  size_t textureAlignment;
  int multiProcessorCount;
};

/// Number of devices: 1, or 0 (with cudaErrorNoDevice) when a test switched the device off.
cudaError_t cudaGetDeviceCount(int* count);
cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device);
/// The calling host thread's current device.
cudaError_t cudaGetDevice(int* device);
cudaError_t cudaSetDevice(int device);
/// Launches run to completion before they return; this reports an error left by a failed one.
cudaError_t cudaDeviceSynchronize();
/// Free and total device memory in bytes (the device's size less the live allocations).
cudaError_t cudaMemGetInfo(size_t* free, size_t* total);

/// Device memory aligned to 256 bytes; a size of 0 gives a null pointer and success.
cudaError_t cudaMalloc(void** devPtr, size_t size);
template <class T>
inline cudaError_t cudaMalloc(T** devPtr, size_t size) {
  return cudaMalloc(reinterpret_cast<void**>(devPtr), size);
}
/// Null is accepted; anything else must be the start of a live allocation.
cudaError_t cudaFree(void* devPtr);
/// The whole range must lie in one allocation.
cudaError_t cudaMemset(void* devPtr, int value, size_t count);
/// The device side of each direction must lie in one allocation; cudaMemcpyDefault infers them.
cudaError_t cudaMemcpy(void* dst, const void* src, size_t count, cudaMemcpyKind kind);
cudaError_t cudaMemcpy2D(void* dst, size_t dpitch, const void* src, size_t spitch, size_t width,
                         size_t height, cudaMemcpyKind kind);

/// The calling thread's last error; reading it resets it to cudaSuccess.
cudaError_t cudaGetLastError();
/// The calling thread's last error, left as it is.
cudaError_t cudaPeekAtLastError();
const char* cudaGetErrorString(cudaError_t error);
const char* cudaGetErrorName(cudaError_t error);

namespace gpu::cpu {
cudaError_t CopySymbol(void* symbol, size_t symbolSize, void* other, size_t count, size_t offset,
                       cudaMemcpyKind kind, bool toSymbol);
}  // namespace gpu::cpu

/// __constant__ and __device__ variables are ordinary variables here.
template <class T>
inline cudaError_t cudaMemcpyToSymbol(const T& symbol, const void* src, size_t count,
                                      size_t offset = 0,
                                      cudaMemcpyKind kind = cudaMemcpyHostToDevice) {
  return gpu::cpu::CopySymbol(const_cast<T*>(&symbol), sizeof(T), const_cast<void*>(src), count,
                              offset, kind, true);
}
template <class T>
inline cudaError_t cudaMemcpyFromSymbol(void* dst, const T& symbol, size_t count, size_t offset = 0,
                                        cudaMemcpyKind kind = cudaMemcpyDeviceToHost) {
  return gpu::cpu::CopySymbol(const_cast<T*>(&symbol), sizeof(T), dst, count, offset, kind, false);
}
