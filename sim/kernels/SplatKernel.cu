// Deposits every live particle into a density grid, trilinearly among the eight cell centres
// around it. Many particles share a cell, so the additions are atomic.
#include "gpu/Cuda.h"
#include "sim/kernels/SimKernels.h"

namespace tn {

__global__ void kSplat(PartD parts, float* grid, int nx, int ny, int nz, float originX,
                       float originY, float originZ, float invCell, float dustWeight,
                       float debrisWeight, float cloudWeight) {
  const long long i = static_cast<long long>(blockIdx.x) * blockDim.x + threadIdx.x;
  if (i >= parts.capacity) return;
  const float4 p = parts.pos[i];
  if (p.w < 0.0f) return;
  const uint32_t kind = parts.tag[i] >> 24;
  const float weight = kind == kDust ? dustWeight : kind == kDebris ? debrisWeight : cloudWeight;
  if (!(weight > 0.0f)) return;
  const float gx = (p.x - originX) * invCell - 0.5f;
  const float gy = (p.y - originY) * invCell - 0.5f;
  const float gz = (p.z - originZ) * invCell - 0.5f;
  // Beyond these a particle shares nothing with the grid; written so that NaN falls outside
  // too, and every floor below fits an int.
  if (!(gx > -1.0f && gx < static_cast<float>(nx) && gy > -1.0f && gy < static_cast<float>(ny) &&
        gz > -1.0f && gz < static_cast<float>(nz)))
    return;
  const float bx = floorf(gx), by = floorf(gy), bz = floorf(gz);
  const int x0 = static_cast<int>(bx), y0 = static_cast<int>(by), z0 = static_cast<int>(bz);
  const float f[3] = {gx - bx, gy - by, gz - bz};
  for (int dz = 0; dz < 2; ++dz) {
    const int z = z0 + dz;
    if (z < 0 || z >= nz) continue;
    const float wz = dz == 0 ? 1.0f - f[2] : f[2];
    for (int dy = 0; dy < 2; ++dy) {
      const int y = y0 + dy;
      if (y < 0 || y >= ny) continue;
      const float wy = dy == 0 ? 1.0f - f[1] : f[1];
      for (int dx = 0; dx < 2; ++dx) {
        const int x = x0 + dx;
        if (x < 0 || x >= nx) continue;
        const float wx = dx == 0 ? 1.0f - f[0] : f[0];
        const long long at = x + static_cast<long long>(nx) * (y + static_cast<long long>(ny) * z);
        atomicAdd(&grid[at], weight * wx * wy * wz);
      }
    }
  }
}

void LaunchSplat(const PartD& parts, float* grid, int nx, int ny, int nz, float originX,
                 float originY, float originZ, float invCell, float dustWeight, float debrisWeight,
                 float cloudWeight) {
  if (parts.capacity <= 0) return;
  TN_LAUNCH(kSplat, BlocksFor(parts.capacity), kBlockThreads, parts, grid, nx, ny, nz, originX,
            originY, originZ, invCell, dustWeight, debrisWeight, cloudWeight);
}

}  // namespace tn

TN_KERNEL_MODULE(sim, TN_KERNEL(tn::kSplat));
