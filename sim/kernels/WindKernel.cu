// The device wind at an array of points, for checks of the device evaluation against the host's.
#include "gpu/Cuda.h"
#include "sim/kernels/DeviceWind.h"
#include "sim/kernels/SimKernels.h"

namespace tn {

__global__ void kWindAt(const float* points, float* winds, int count, VortexParams vortex,
                        cudaTextureObject_t turbulence, GridRef grid) {
  const long long i = static_cast<long long>(blockIdx.x) * blockDim.x + threadIdx.x;
  if (i >= count) return;
  const V3f at{points[3 * i], points[3 * i + 1], points[3 * i + 2]};
  const V3f w = DeviceWindAt(vortex, at, turbulence, grid);
  winds[3 * i] = w.x;
  winds[3 * i + 1] = w.y;
  winds[3 * i + 2] = w.z;
}

void LaunchWindAt(const float* points, float* winds, int count, const VortexParams& vortex,
                  cudaTextureObject_t turbulence, const GridRef& grid) {
  if (count <= 0) return;
  TN_LAUNCH(kWindAt, BlocksFor(count), kBlockThreads, points, winds, count, vortex, turbulence,
            grid);
}

}  // namespace tn

TN_KERNEL_MODULE(sim, TN_KERNEL(tn::kWindAt));
