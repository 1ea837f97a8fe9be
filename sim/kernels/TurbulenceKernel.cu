// The turbulence volume's texels, one thread each.
#include "gpu/Cuda.h"
#include "sim/kernels/SimKernels.h"
#include "sim/kernels/TurbulenceNoise.h"

namespace tn {

__global__ void kBuildTurb(float4* out, uint32_t seed) {
  const unsigned int i = blockIdx.x * blockDim.x + threadIdx.x;
  const unsigned int j = blockIdx.y * blockDim.y + threadIdx.y;
  const unsigned int k = blockIdx.z * blockDim.z + threadIdx.z;
  constexpr unsigned int n = kTurbulenceSize;
  if (i >= n || j >= n || k >= n) return;
  const V3f v =
      TurbulenceTexel(static_cast<int>(i), static_cast<int>(j), static_cast<int>(k), seed);
  out[i + n * (j + n * k)] = make_float4(v.x, v.y, v.z, 0.0f);
}

void LaunchBuildTurb(float4* out, uint32_t seed) {
  const dim3 block(8, 8, 1);
  const dim3 grid(kTurbulenceSize / 8, kTurbulenceSize / 8, kTurbulenceSize);
  TN_LAUNCH(kBuildTurb, grid, block, out, seed);
}

}  // namespace tn

TN_KERNEL_MODULE(sim, TN_KERNEL(tn::kBuildTurb));
