// The viewport's subsample of the live particles: which slots are shown depends only on the slot
// and the kind's share, so the shown set is stable from frame to frame.
#include "gpu/Cuda.h"
#include "vortex/V3f.h"
#include "sim/kernels/KernelRandom.h"
#include "sim/kernels/SimKernels.h"

namespace tn {
namespace {

__device__ __forceinline__ float Clamp01(float v) {
  return fminf(fmaxf(v, 0.0f), 1.0f);
}

__device__ __forceinline__ uint32_t Channel(float v) {
  return static_cast<uint32_t>(Clamp01(v) * 255.0f + 0.5f);
}

// Blue at rest, through cyan, green and yellow, to red at the hottest speed.
__device__ __forceinline__ V3f HeatRamp(float speed, float hottest) {
  const float s = 4.0f * Clamp01(speed / hottest);
  const float g = s < 1.0f ? s : (s < 3.0f ? 1.0f : 4.0f - s);
  return V3f{Clamp01(s - 2.0f), g, Clamp01(2.0f - s)};
}

}  // namespace

__global__ void kView(PartD parts, ViewD view, float* xyz, uint32_t* colours, int32_t* counter) {
  const long long i = static_cast<long long>(blockIdx.x) * blockDim.x + threadIdx.x;
  if (i >= parts.capacity) return;
  const float4 pos = parts.pos[i];
  if (pos.w < 0.0f) return;
  const uint32_t tag = parts.tag[i];
  const uint32_t kind = tag >> 24;
  if (kind >= kParticleKinds) return;
  const float u = HashUnit(Lowbias32(static_cast<uint32_t>(i) * 0x27d4eb2du));
  if (!(u < view.share[kind])) return;
  const int k = atomicAdd(counter, 1);
  if (k >= view.maxPoints) return;
  xyz[3 * k] = pos.x;
  xyz[3 * k + 1] = pos.y;
  xyz[3 * k + 2] = pos.z;

  V3f c;
  if (view.colourMode == 1) {
    c = V3f{view.custom[0], view.custom[1], view.custom[2]};
  } else {
    const uint32_t natural = kind == kDebris
                                 ? ((tag >> 16) & 255u) | (tag & 0xff00u) | (tag & 255u) << 16
                                 : view.colour[kind];
    c = V3f{static_cast<float>(natural & 255u), static_cast<float>((natural >> 8) & 255u),
            static_cast<float>((natural >> 16) & 255u)} *
        (1.0f / 255.0f);
    if (view.colourMode == 2) {
      const float4 vel = parts.vel[i];
      c = HeatRamp(sqrtf(vel.x * vel.x + vel.y * vel.y + vel.z * vel.z), view.velocityMax);
    }
  }
  if (view.heightShade) {
    const float t = Clamp01((pos.z - view.groundZ) / fmaxf(view.cloudBase, 1.0f));
    c *= kind == kCondensation ? 0.55f + 0.45f * t : 0.75f + 0.35f * t;
  }
  colours[k] = kind << 24 | Channel(c.z) << 16 | Channel(c.y) << 8 | Channel(c.x);
}

void LaunchView(const PartD& parts, const ViewD& view, float* xyz, uint32_t* colours,
                int32_t* counter) {
  if (parts.capacity <= 0) return;
  TN_LAUNCH(kView, BlocksFor(parts.capacity), kBlockThreads, parts, view, xyz, colours, counter);
}

}  // namespace tn

TN_KERNEL_MODULE(sim, TN_KERNEL(tn::kView));
