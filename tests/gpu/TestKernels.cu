#include "tests/gpu/TestKernels.h"

#include "gpu/DeviceRadixSort.h"

namespace gputest {

__global__ void kCountKinds(const int* kinds, int n, int* counts, int* violations, int* out) {
  __shared__ unsigned int shared[4];
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (threadIdx.x < 4) shared[threadIdx.x] = 0;
  __syncthreads();
  atomicAdd(&shared[3], 1u);
  if (i < n) atomicAdd(&shared[kinds[i]], 1u);
  __syncthreads();
  if (shared[3] != blockDim.x) atomicAdd(violations, 1);
  if (threadIdx.x < 3 && shared[threadIdx.x] != 0)
    atomicAdd(&counts[threadIdx.x], static_cast<int>(shared[threadIdx.x]));
  if (i >= n) return;
  out[i] = static_cast<int>(shared[kinds[i]]);
}

__global__ void kSyncCount(int* out, int n) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  const int count = __syncthreads_count(i < n && i % 3 == 0);
  if (i < n) out[i] = count;
}

__global__ void kIndices(uint4* out) {
  const unsigned int t = threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z);
  const unsigned int b = blockIdx.x + gridDim.x * (blockIdx.y + gridDim.y * blockIdx.z);
  const unsigned int slot = b * blockDim.x * blockDim.y * blockDim.z + t;
  out[slot] = make_uint4(threadIdx.x | threadIdx.y << 10 | threadIdx.z << 20,
                         blockIdx.x | blockIdx.y << 10 | blockIdx.z << 20,
                         blockDim.x | blockDim.y << 10 | blockDim.z << 20,
                         gridDim.x | gridDim.y << 10 | gridDim.z << 20);
}

__device__ __forceinline__ int SignedValue(int i, int n) {
  return static_cast<int>((static_cast<long long>(i) * 7919) % n) - n / 2;
}

__global__ void kGlobalAtomics(int n, int* sumInt, unsigned* sumUnsigned, float* sumFloat,
                               int* maxInt, int* minInt, unsigned* minUnsigned, int* maxFloatBits) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i >= n) return;
  const int v = SignedValue(i, n);
  atomicAdd(sumInt, 1);
  atomicAdd(sumUnsigned, 3u);
  atomicAdd(sumFloat, 0.5f);
  atomicMax(maxInt, v);
  atomicMin(minInt, v);
  atomicMin(minUnsigned, static_cast<unsigned>(n - i));
  atomicMax(maxFloatBits, __float_as_int(fabsf(static_cast<float>(v))));
}

__global__ void kSharedAtomics(int n, int* out) {
  __shared__ int sumInt, maxInt, minInt, maxFloatBits;
  __shared__ unsigned int sumUnsigned, minUnsigned;
  __shared__ float sumFloat;
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (threadIdx.x == 0) {
    sumInt = 0;
    sumUnsigned = 0;
    sumFloat = 0.0f;
    maxInt = -2147483647 - 1;
    minInt = 2147483647;
    minUnsigned = 0xFFFFFFFFu;
    maxFloatBits = 0;
  }
  __syncthreads();
  if (i < n) {
    const int v = SignedValue(i, n);
    atomicAdd(&sumInt, 1);
    atomicAdd(&sumUnsigned, 3u);
    atomicAdd(&sumFloat, 0.5f);
    atomicMax(&maxInt, v);
    atomicMin(&minInt, v);
    atomicMin(&minUnsigned, static_cast<unsigned>(n - i));
    atomicMax(&maxFloatBits, __float_as_int(fabsf(static_cast<float>(v))));
  }
  __syncthreads();
  if (threadIdx.x == 0) {
    int* o = out + 7 * blockIdx.x;
    o[0] = sumInt;
    o[1] = static_cast<int>(sumUnsigned);
    o[2] = __float_as_int(sumFloat);
    o[3] = maxInt;
    o[4] = minInt;
    o[5] = static_cast<int>(minUnsigned);
    o[6] = maxFloatBits;
  }
}

__global__ void kSample2D(cudaTextureObject_t texture, const float* x, const float* y, float* out,
                          int n) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i < n) out[i] = tex2D<float>(texture, x[i], y[i]);
}

__global__ void kSample2D4(cudaTextureObject_t texture, const float* x, const float* y, float4* out,
                           int n) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i < n) out[i] = tex2D<float4>(texture, x[i], y[i]);
}

__global__ void kSample2DInt(cudaTextureObject_t texture, const float* x, const float* y, int* out,
                             int n) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i < n) out[i] = tex2D<int>(texture, x[i], y[i]);
}

__global__ void kSample3D(cudaTextureObject_t texture, const float* xyz, float4* out, int n) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i < n) out[i] = tex3D<float4>(texture, xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
}

__global__ void kUnlistedBarrier(const int* in, int* out, int n) {
  __shared__ int values[128];
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  values[threadIdx.x] = i < n ? in[i] : 0;
  __syncthreads();
  if (i < n) out[i] = values[blockDim.x - 1 - threadIdx.x];
}

__global__ void kMislistedBarrier(int* out, int n) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  __syncthreads();
  if (i < n) out[i] = 1;
}

__global__ void kAffine(const int* in, int* out, int n) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i < n) out[i] = 2 * in[i] + 1;
}

TN_KERNEL_MODULE(gpuTest, TN_BARRIER_KERNEL(gputest::kCountKinds),
                 TN_BARRIER_KERNEL(gputest::kSyncCount), TN_KERNEL(gputest::kIndices),
                 TN_KERNEL(gputest::kGlobalAtomics), TN_BARRIER_KERNEL(gputest::kSharedAtomics),
                 TN_KERNEL(gputest::kSample2D), TN_KERNEL(gputest::kSample2D4),
                 TN_KERNEL(gputest::kSample2DInt), TN_KERNEL(gputest::kSample3D),
                 TN_KERNEL(gputest::kMislistedBarrier), TN_KERNEL(gputest::kAffine));

namespace {
int Blocks(int n, int size) {
  return (n + size - 1) / size;
}
}  // namespace

cudaError_t CountKinds(const int* kinds, int n, int* counts, int* violations, int* out,
                       int blockSize) {
  TN_LAUNCH(kCountKinds, Blocks(n, blockSize), blockSize, kinds, n, counts, violations, out);
  return cudaGetLastError();
}

cudaError_t SyncCount(int* out, int n, int blockSize) {
  TN_LAUNCH(kSyncCount, Blocks(n, blockSize), blockSize, out, n);
  return cudaGetLastError();
}

cudaError_t Indices(uint4* out, dim3 grid, dim3 block) {
  TN_LAUNCH(kIndices, grid, block, out);
  return cudaGetLastError();
}

cudaError_t GlobalAtomics(int n, int* sumInt, unsigned* sumUnsigned, float* sumFloat, int* maxInt,
                          int* minInt, unsigned* minUnsigned, int* maxFloatBits) {
  TN_LAUNCH(kGlobalAtomics, Blocks(n, 256), 256, n, sumInt, sumUnsigned, sumFloat, maxInt, minInt,
            minUnsigned, maxFloatBits);
  return cudaGetLastError();
}

cudaError_t SharedAtomics(int n, int* out, int blockSize) {
  TN_LAUNCH(kSharedAtomics, Blocks(n, blockSize), blockSize, n, out);
  return cudaGetLastError();
}

cudaError_t Sample2D(cudaTextureObject_t texture, const float* x, const float* y, float* out,
                     int n) {
  TN_LAUNCH(kSample2D, Blocks(n, 64), 64, texture, x, y, out, n);
  return cudaGetLastError();
}

cudaError_t Sample2D4(cudaTextureObject_t texture, const float* x, const float* y, float4* out,
                      int n) {
  TN_LAUNCH(kSample2D4, Blocks(n, 64), 64, texture, x, y, out, n);
  return cudaGetLastError();
}

cudaError_t Sample2DInt(cudaTextureObject_t texture, const float* x, const float* y, int* out,
                        int n) {
  TN_LAUNCH(kSample2DInt, Blocks(n, 64), 64, texture, x, y, out, n);
  return cudaGetLastError();
}

cudaError_t Sample3D(cudaTextureObject_t texture, const float* xyz, float4* out, int n) {
  TN_LAUNCH(kSample3D, Blocks(n, 64), 64, texture, xyz, out, n);
  return cudaGetLastError();
}

cudaError_t UnlistedBarrier(const int* in, int* out, int n) {
  TN_LAUNCH(kUnlistedBarrier, Blocks(n, 128), 128, in, out, n);
  return cudaGetLastError();
}

cudaError_t MislistedBarrier(int* out, int n) {
  TN_LAUNCH(kMislistedBarrier, Blocks(n, 64), 64, out, n);
  return cudaGetLastError();
}

cudaError_t Affine(const int* in, int* out, int n) {
  TN_LAUNCH(kAffine, Blocks(n, 256), 256, in, out, n);
  return cudaGetLastError();
}

cudaError_t SortPairs(const uint32_t* keys, const int* values, uint32_t* keysOut, int* valuesOut,
                      int n, int beginBit, int endBit) {
  size_t bytes = 0;
  cudaError_t e = cub::DeviceRadixSort::SortPairs(nullptr, bytes, keys, keysOut, values, valuesOut,
                                                  n, beginBit, endBit);
  if (e != cudaSuccess) return e;
  void* temp = nullptr;
  if ((e = cudaMalloc(&temp, bytes)) != cudaSuccess) return e;
  e = cub::DeviceRadixSort::SortPairs(temp, bytes, keys, keysOut, values, valuesOut, n, beginBit,
                                      endBit);
  const cudaError_t freed = cudaFree(temp);
  return e != cudaSuccess ? e : freed;
}

}  // namespace gputest
