// A kernel module of its own library: its kernels are listed while it is loaded.
#include "gpu/Cuda.h"

namespace moduletest {

__global__ void kFill(int* out, int n) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i < n) out[i] = 7;
}

__global__ void kReduce(const int* in, int* out) {
  __shared__ int total;
  if (threadIdx.x == 0) total = 0;
  __syncthreads();
  atomicAdd(&total, in[threadIdx.x]);
  __syncthreads();
  if (threadIdx.x == 0) *out = total;
}

TN_KERNEL_MODULE(loadable, TN_KERNEL(moduletest::kFill), TN_BARRIER_KERNEL(moduletest::kReduce));

}  // namespace moduletest
