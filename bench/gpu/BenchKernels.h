#pragma once
// Launchers of the benchmark kernels (BenchKernels.cu) on device memory.
#include "gpu/Cuda.h"
#include "gpu/HostDevice.h"

namespace gpubench {

/// One item of the stream: p += v dt (w counts the time), v *= damping.
TN_HDI void StreamItem(float4& p, float4& v, float dt, float damping) {
  p.x += v.x * dt;
  p.y += v.y * dt;
  p.z += v.z * dt;
  p.w += dt;
  v.x *= damping;
  v.y *= damping;
  v.z *= damping;
}

/// Memory-bound step: each item reads and writes a position and a velocity (float4 each,
/// 32 bytes read and 32 written): p += v dt, v *= damping.
void Stream(float4* positions, float4* velocities, int n, float dt, float damping);
/// The same step with one block barrier between the reads and the writes.
void StreamBarrier(float4* positions, float4* velocities, int n, float dt, float damping);
/// Block tree reduction in shared memory (blocks of 256, nine barriers), one atomic add a block.
void BlockSum(const float* in, int n, float* sum);
/// Per-block shared counters of three kinds (two barriers), as the particle motion counts.
void CountKinds(const unsigned* tags, int n, int* counts);

}  // namespace gpubench
