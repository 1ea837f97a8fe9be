#include "bench/gpu/BenchKernels.h"

namespace gpubench {

__global__ void kStream(float4* positions, float4* velocities, int n, float dt, float damping) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i >= n) return;
  float4 p = positions[i];
  float4 v = velocities[i];
  StreamItem(p, v, dt, damping);
  positions[i] = p;
  velocities[i] = v;
}

// The stream with one block barrier between its reads and its writes.
__global__ void kStreamBarrier(float4* positions, float4* velocities, int n, float dt,
                               float damping) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  float4 p = make_float4(0, 0, 0, 0), v = make_float4(0, 0, 0, 0);
  if (i < n) {
    p = positions[i];
    v = velocities[i];
  }
  __syncthreads();
  if (i >= n) return;
  StreamItem(p, v, dt, damping);
  positions[i] = p;
  velocities[i] = v;
}

__global__ void kBlockSum(const float* in, int n, float* sum) {
  __shared__ float partial[256];
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  partial[threadIdx.x] = i < n ? in[i] : 0.0f;
  __syncthreads();
  for (unsigned int stride = blockDim.x / 2; stride > 0; stride >>= 1) {
    if (threadIdx.x < stride) partial[threadIdx.x] += partial[threadIdx.x + stride];
    __syncthreads();
  }
  if (threadIdx.x == 0) atomicAdd(sum, partial[0]);
}

__global__ void kCountKinds(const unsigned* tags, int n, int* counts) {
  __shared__ unsigned int live[3];
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (threadIdx.x < 3) live[threadIdx.x] = 0;
  __syncthreads();
  if (i < n) atomicAdd(&live[tags[i] >> 24], 1u);
  __syncthreads();
  if (threadIdx.x < 3 && live[threadIdx.x] != 0)
    atomicAdd(&counts[threadIdx.x], static_cast<int>(live[threadIdx.x]));
}

TN_KERNEL_MODULE(gpuBench, TN_KERNEL(gpubench::kStream),
                 TN_BARRIER_KERNEL(gpubench::kStreamBarrier),
                 TN_BARRIER_KERNEL(gpubench::kBlockSum), TN_BARRIER_KERNEL(gpubench::kCountKinds));

void Stream(float4* positions, float4* velocities, int n, float dt, float damping) {
  TN_LAUNCH(kStream, (n + 255) / 256, 256, positions, velocities, n, dt, damping);
}

void StreamBarrier(float4* positions, float4* velocities, int n, float dt, float damping) {
  TN_LAUNCH(kStreamBarrier, (n + 255) / 256, 256, positions, velocities, n, dt, damping);
}

void BlockSum(const float* in, int n, float* sum) {
  TN_LAUNCH(kBlockSum, (n + 255) / 256, 256, in, n, sum);
}

void CountKinds(const unsigned* tags, int n, int* counts) {
  TN_LAUNCH(kCountKinds, (n + 255) / 256, 256, tags, n, counts);
}

}  // namespace gpubench
