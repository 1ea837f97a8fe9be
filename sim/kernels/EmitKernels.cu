// Births: the steady stream of dust, debris and condensation at the funnel, and the debris
// bursts where the destruction broke something. Each thread writes only its own ring slot, and
// every random number comes from the thread's own hash stream, so emission repeats exactly.
#include "gpu/Cuda.h"
#include "vortex/VortexModel.h"
#include "sim/kernels/HeightField.h"
#include "sim/kernels/KernelRandom.h"
#include "sim/kernels/SimKernels.h"

namespace tn {
namespace {

constexpr uint32_t kDustColour = 0x86704Fu;
constexpr uint32_t kCondensationColour = 0xC8C4BEu;
constexpr int kPickupAttempts = 8;
constexpr float kRoofStep = 3.0f;  // a dust source point this much above the ground is a roof

struct Birth {
  V3f position;
  float vz;
  uint32_t colour;
};

// Dust and debris start on the ground in an annulus around the funnel's foot, avoiding roofs.
__device__ __forceinline__ Birth GroundBirth(uint32_t kind, const EmitD& e, const VortexParams& p,
                                             const HFD& field, HashDraws& r) {
  float footX, footY;
  FunnelAxis(p, 0.0f, &footX, &footY);
  const float r0 = p.coreRadius;
  const float outer = (kind == kDust ? e.pickupRadius : 1.6f) * r0;
  const float inner = 0.25f * r0;
  float x = footX, y = footY, ground = kNoGround;
  for (int attempt = 0; attempt < kPickupAttempts; ++attempt) {
    const float a = kVortexTwoPi * r.Next();
    const float rho = sqrtf((outer * outer - inner * inner) * r.Next() + inner * inner);
    x = footX + rho * cosf(a);
    y = footY + rho * sinf(a);
    ground = GroundHeight(field, x, y);
    if (ground < e.groundZ + kRoofStep) break;
  }
  Birth b;
  b.position = V3f{x, y, fmaxf(e.groundZ, ground) + 0.5f + 2.0f * r.Next()};
  b.vz = 0.0f;
  b.colour = kDustColour;
  if (kind == kDebris) {
    b.vz = 5.0f + 10.0f * r.Next();
    const float v = (0.18f + 0.25f * r.Next()) * 255.0f;
    const float tint = r.Next();
    const uint32_t red = static_cast<uint32_t>(v * (1.0f + 0.4f * tint));
    const uint32_t green = static_cast<uint32_t>(v);
    const uint32_t blue = static_cast<uint32_t>(v * (1.0f - 0.3f * tint));
    b.colour = red << 16 | green << 8 | blue;
  }
  return b;
}

// Condensation fills the funnel (widening toward the cloud) or a sagging disc under the cloud base.
__device__ __forceinline__ Birth CondensationBirth(const EmitD& e, const VortexParams& p,
                                                   HashDraws& r) {
  const float c = r.Next();
  const float u2 = r.Next();
  Birth b;
  b.vz = 0.0f;
  b.colour = kCondensationColour;
  float ax, ay;
  if (c < 0.62f) {
    const float f = powf(u2, 0.7f);
    const float hc = f * p.cloudBase;
    FunnelAxis(p, hc, &ax, &ay);
    const float coreR = FlaredCoreRadius(p, VortexHeightFraction(p, hc));
    const float a = kVortexTwoPi * r.Next();
    const float rho = (0.75f + 0.35f * r.Next()) * (0.3f + 0.7f * sqrtf(f)) * e.funnelWidth * coreR;
    b.position = V3f{ax + rho * cosf(a), ay + rho * sinf(a), p.z + hc};
  } else {
    const float a = kVortexTwoPi * u2;
    const float sigma = sqrtf(r.Next());
    const float coreR = FlaredCoreRadius(p, VortexHeightFraction(p, p.cloudBase));
    const float rho = fminf(0.7f * p.mesoRadius, 6.0f * coreR) * sigma;
    FunnelAxis(p, p.cloudBase, &ax, &ay);
    const float sag = 1.0f - 0.16f * expf(-3.0f * sigma * sigma);
    const float ragged = (r.Next() - 0.3f) * (0.05f + 0.1f * (1.0f - sigma));
    b.position = V3f{ax + rho * cosf(a), ay + rho * sinf(a), p.z + p.cloudBase * (sag + ragged)};
  }
  return b;
}

}  // namespace

__global__ void kEmit(PartD parts, EmitD emit, VortexParams vortex, HFD field) {
  const long long i = static_cast<long long>(blockIdx.x) * blockDim.x + threadIdx.x;
  const long long dust = emit.count[0], debris = emit.count[1];
  if (i >= dust + debris + emit.count[2]) return;
  const uint32_t kind = i < dust ? kDust : (i < dust + debris ? kDebris : kCondensation);

  // Every particle a context ever emits has its own stream: the serial emitted + i, split in
  // its upper and (through the lower word of emitted) lower half, mixed with the vortex seed.
  const unsigned long long serial = emit.emitted + static_cast<unsigned long long>(i);
  const uint32_t upper = static_cast<uint32_t>(serial >> 32);
  const uint32_t lower = static_cast<uint32_t>(i) + static_cast<uint32_t>(emit.emitted);
  HashDraws r{Lowbias32((static_cast<uint32_t>(vortex.seed) * 0x68bc21ebu) ^ upper ^
                        (lower * 0x9e3779b1u))};

  const Birth b = kind == kCondensation ? CondensationBirth(emit, vortex, r)
                                        : GroundBirth(kind, emit, vortex, field, r);
  const float life = emit.life[kind] * (0.6f + 0.8f * r.Next());
  const long long slot = (static_cast<long long>(emit.ringStart) + i) % emit.capacity;
  parts.pos[slot] = make_float4(b.position.x, b.position.y, b.position.z, 0.0f);
  parts.vel[slot] = make_float4(0.0f, 0.0f, b.vz, life);
  parts.tag[slot] = b.colour | kind << 24;
}

__global__ void kEmitBursts(PartD parts, const Burst* bursts, const int32_t* offsets,
                            int32_t burstCount, int32_t n, int32_t ringStart,
                            unsigned long long emitted) {
  const long long i = static_cast<long long>(blockIdx.x) * blockDim.x + threadIdx.x;
  if (i >= n) return;
  // The last burst whose first particle is at or before i.
  int lo = 0, hi = burstCount - 1;
  while (lo < hi) {
    const int mid = (lo + hi + 1) / 2;
    if (offsets[mid] <= i)
      lo = mid;
    else
      hi = mid - 1;
  }
  const Burst& burst = bursts[lo];
  HashDraws r{
      Lowbias32((static_cast<uint32_t>(i) + static_cast<uint32_t>(emitted)) * 0x9e3779b1u + 77u)};
  float position[3];
  for (int axis = 0; axis < 3; ++axis)
    position[axis] = burst.centre[axis] + (2.0f * r.Next() - 1.0f) * burst.halfExtent[axis];
  const float vx = (r.Next() - 0.5f) * 3.0f;
  const float vy = (r.Next() - 0.5f) * 3.0f;
  const float vz = 2.0f * r.Next();
  const float life = 30.0f * (0.6f + 0.8f * r.Next());
  const float f = 0.8f + 0.4f * r.Next();
  uint32_t rgb[3];
  for (int c = 0; c < 3; ++c) {
    const uint32_t v =
        static_cast<uint32_t>(f * static_cast<float>((burst.colour >> (8 * c)) & 255u));
    rgb[c] = v < 255u ? v : 255u;
  }
  const long long slot = (static_cast<long long>(ringStart) + i) % parts.capacity;
  parts.pos[slot] = make_float4(position[0], position[1], position[2], 0.0f);
  parts.vel[slot] = make_float4(vx, vy, vz, life);
  parts.tag[slot] = uint32_t{kDebris} << 24 | rgb[0] << 16 | rgb[1] << 8 | rgb[2];
}

void LaunchEmit(const PartD& parts, const EmitD& emit, const VortexParams& vortex,
                const HFD& field) {
  const long long total = static_cast<long long>(emit.count[0]) + emit.count[1] + emit.count[2];
  if (total <= 0 || emit.capacity <= 0) return;
  TN_LAUNCH(kEmit, BlocksFor(total), kBlockThreads, parts, emit, vortex, field);
}

void LaunchEmitBursts(const PartD& parts, const Burst* bursts, const int32_t* offsets,
                      int32_t burstCount, int32_t n, int32_t ringStart, uint64_t emitted) {
  if (n <= 0 || burstCount <= 0 || parts.capacity <= 0) return;
  TN_LAUNCH(kEmitBursts, BlocksFor(n), kBlockThreads, parts, bursts, offsets, burstCount, n,
            ringStart, static_cast<unsigned long long>(emitted));
}

}  // namespace tn

TN_KERNEL_MODULE(sim, TN_KERNEL(tn::kEmit), TN_KERNEL(tn::kEmitBursts));
