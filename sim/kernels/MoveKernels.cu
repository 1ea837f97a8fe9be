// Particle motion over every slot, with the live counts gathered per block in shared memory, and
// the kill of every slot.
#include "gpu/Cuda.h"
#include "sim/kernels/ParticleMotion.h"
#include "sim/kernels/SimKernels.h"

namespace tn {

__global__ void kKillAll(float4* positions, int count) {
  const long long i = static_cast<long long>(blockIdx.x) * blockDim.x + threadIdx.x;
  if (i < count) positions[i].w = -1.0f;
}

// Every thread, also past the end of the pool, reaches both barriers: the first publishes the
// cleared counters, the second the block's counts before threads 0..2 add them up.
__global__ void kMove(PartD parts, MoveD move, VortexParams vortex, cudaTextureObject_t turbulence,
                      GridRef grid, HFD field, int32_t* counts, float* maxWind) {
  __shared__ unsigned int live[kParticleKinds];
  if (threadIdx.x < kParticleKinds) live[threadIdx.x] = 0;
  __syncthreads();
  const long long i = static_cast<long long>(blockIdx.x) * blockDim.x + threadIdx.x;
  uint32_t kind = 0;
  float speed = 0.0f;
  if (i < parts.capacity && MoveParticle(parts, static_cast<int>(i), move, vortex, turbulence, grid,
                                         field, &kind, &speed)) {
    if (kind < kParticleKinds) atomicAdd(&live[kind], 1u);
    // Non-negative floats order as their bits do; only every 64th slot, to spare the atomics.
    if (i % 64 == 0 && speed >= 0.0f)
      atomicMax(reinterpret_cast<int*>(maxWind), __float_as_int(speed));
  }
  __syncthreads();
  if (threadIdx.x < kParticleKinds && live[threadIdx.x] != 0)
    atomicAdd(&counts[threadIdx.x], static_cast<int>(live[threadIdx.x]));
}

void LaunchKillAll(float4* positions, int count) {
  if (count <= 0) return;
  TN_LAUNCH(kKillAll, BlocksFor(count), kBlockThreads, positions, count);
}

void LaunchMove(const PartD& parts, const MoveD& move, const VortexParams& vortex,
                cudaTextureObject_t turbulence, const GridRef& grid, const HFD& field,
                int32_t* counts, float* maxWind) {
  if (parts.capacity <= 0) return;
  TN_LAUNCH(kMove, BlocksFor(parts.capacity), kBlockThreads, parts, move, vortex, turbulence, grid,
            field, counts, maxWind);
}

}  // namespace tn

TN_KERNEL_MODULE(sim, TN_KERNEL(tn::kKillAll), TN_BARRIER_KERNEL(tn::kMove));
