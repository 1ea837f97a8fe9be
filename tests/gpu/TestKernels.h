#pragma once
// Launchers of the test kernels (TestKernels.cu). Each launches one kernel on device pointers and
// returns cudaGetLastError(); execution errors show at the next synchronisation.
#include <cstdint>

#include "gpu/Cuda.h"

namespace gputest {

/// Per block: shared counters of the kinds 0..2 of the block's items and of the threads that
/// arrived at the first barrier. counts[k] += items of kind k; violations counts threads that saw
/// fewer arrivals than threads in the block after the barrier; out[i] = the block's count of
/// kind[i]. Threads past n return only after the barriers.
cudaError_t CountKinds(const int* kinds, int n, int* counts, int* violations, int* out,
                       int blockSize);
/// out[i] = __syncthreads_count(i % 3 == 0) over the block of item i (n items).
cudaError_t SyncCount(int* out, int n, int blockSize);
/// Each thread writes (threadIdx, blockIdx packed, blockDim, gridDim) to its linear slot.
cudaError_t Indices(uint4* out, dim3 grid, dim3 block);
/// Every thread of n: atomicAdd(sumInt, 1), atomicAdd(sumUnsigned, 3), atomicAdd(sumFloat, 0.5),
/// atomicMax(maxInt, v), atomicMin(minInt, v), atomicMin(minUnsigned, u),
/// atomicMax(maxFloatBits, bits of |v| as float), with v = (i * 7919) % n - n / 2, u = n - i.
cudaError_t GlobalAtomics(int n, int* sumInt, unsigned* sumUnsigned, float* sumFloat, int* maxInt,
                          int* minInt, unsigned* minUnsigned, int* maxFloatBits);
/// The same on shared memory per block; block b writes its seven results to out[7 b ...] (the
/// float sum and the float max as bits).
cudaError_t SharedAtomics(int n, int* out, int blockSize);
/// out[i] = tex2D<float>(texture, x[i], y[i]).
cudaError_t Sample2D(cudaTextureObject_t texture, const float* x, const float* y, float* out,
                     int n);
/// out[i] = tex2D<float4>(texture, x[i], y[i]).
cudaError_t Sample2D4(cudaTextureObject_t texture, const float* x, const float* y, float4* out,
                      int n);
/// out[i] = tex2D<int>(texture, x[i], y[i]).
cudaError_t Sample2DInt(cudaTextureObject_t texture, const float* x, const float* y, int* out,
                        int n);
/// out[i] = tex3D<float4>(texture, xyz[3 i], xyz[3 i + 1], xyz[3 i + 2]).
cudaError_t Sample3D(cudaTextureObject_t texture, const float* xyz, float4* out, int n);
/// A barrier kernel left out of every module: out[i] = the thread's block-mate's value.
cudaError_t UnlistedBarrier(const int* in, int* out, int n);
/// A kernel listed with TN_KERNEL that calls __syncthreads (a registration mistake).
cudaError_t MislistedBarrier(int* out, int n);
/// out[i] = 2 in[i] + 1, one thread per item in blocks of 256.
cudaError_t Affine(const int* in, int* out, int n);
/// Sorts n (key, value) pairs of device memory into the outputs by the key bits
/// [beginBit, endBit), asking the sort for its temporary storage first.
cudaError_t SortPairs(const uint32_t* keys, const int* values, uint32_t* keysOut, int* valuesOut,
                      int n, int beginBit, int endBit);

}  // namespace gputest
