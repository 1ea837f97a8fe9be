// The expansion kernel: render particle g is copy g mod m of simulated particle g / m. Its random
// numbers hash g alone, so every chunking and both passes of the renderer see the same particle.
#include <algorithm>

#include "render/InkExpand.h"
#include "render/InkHash.h"
#include "vortex/VortexModel.h"

namespace tn {

__global__ void expandK(const float* positions, const float* colours, const float* weights,
                        const float* spreads, float streakSeconds, VortexParams vortex,
                        float centreX, float centreY, float centreZ, float bands, int bandArms,
                        float bandPitch, std::int64_t particles, std::int32_t multiplier,
                        std::int64_t first, std::int64_t count, ixo::Vec* outPositions,
                        ixo::Vec* outColours, float* outDensities) {
  const std::int64_t i = static_cast<std::int64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
  if (i >= count) return;
  const std::int64_t g = first + i;
  const std::int64_t src = g / multiplier;
  const std::int64_t copy = g - src * multiplier;
  if (src >= particles) {
    outPositions[i] = ixo::Vec{0.0f, 0.0f, 0.0f};
    outColours[i] = ixo::Vec{0.0f, 0.0f, 0.0f};
    outDensities[i] = 0.0f;
    return;
  }
  ixo::Vec p{positions[3 * src], positions[3 * src + 1], positions[3 * src + 2]};
  const float spread = spreads[src];
  if (copy != 0) {
    const std::uint64_t ug = static_cast<std::uint64_t>(g);
    const float u1 = ink::HashUnit(2 * ug + 1), u2 = ink::HashUnit(2 * ug + 2);
    const float u3 = ink::HashUnit(7 * ug + 5), u4 = ink::HashUnit(3 * ug + 9);
    float qx = p.x + centreX, qy = p.y + centreY, qz = p.z + centreZ;
    const float dt = u4 * streakSeconds / 6.0f;
    for (int k = 0; k < 6; ++k) {
      const V3f w = VortexWindAt(vortex, qx, qy, qz);
      qx -= dt * w.x;
      qy -= dt * w.y;
      qz -= dt * w.z;
    }
    const float rho = sqrtf(-2.0f * logf(fmaxf(1e-7f, u1))) * fabsf(spread) * 0.6f;
    const float cosT = 2.0f * u3 - 1.0f;
    const float s = rho * sqrtf(fmaxf(0.0f, 1.0f - cosT * cosT));
    const float phi = kVortexTwoPi * u2;
    p = ixo::Vec{qx - centreX + s * cosf(phi), qy - centreY + s * sinf(phi),
                 qz - centreZ + rho * cosT};
  }
  float d = weights[src];
  if (bands > 0.0f && spread > 0.0f) {
    const float zA = p.z + centreZ;
    const float hb = fmaxf(0.0f, zA - vortex.z);
    float ax, ay;
    FunnelAxisAtFraction(vortex, VortexHeightFraction(vortex, hb), &ax, &ay);
    const float theta = atan2f(p.y + centreY - ay, p.x + centreX - ax);
    const float arms = static_cast<float>(bandArms);
    const float t = vortex.time;
    const float s = 0.5f + 0.5f * sinf(2.2f * sinf(0.7f * t + 0.031f * zA + 2.0f * theta) *
                                           sinf(0.013f * zA - 3.0f * theta + 1.3f) -
                                       1.6f * t + arms * theta - hb * bandPitch * arms);
    d *= 2.2f * bands * s * s * (3.0f - 2.0f * s) + 1.0f - bands;
  }
  outPositions[i] = p;
  outColours[i] = ixo::Vec{colours[3 * src], colours[3 * src + 1], colours[3 * src + 2]};
  outDensities[i] = d;
}

}  // namespace tn

cudaError_t InkLaunchExpand(const InkSource& source, const InkDeviceSource& device,
                            std::int64_t first, std::int64_t count) {
  if (count <= 0) return cudaSuccess;
  TN_LAUNCH(tn::expandK, ink::BlocksFor(count), ink::kBlockThreads, device.positions,
            device.colours, device.weights, device.spreads, source.streakSeconds, *source.vortex,
            source.centre[0], source.centre[1], source.centre[2], source.bands, source.bandArms,
            source.bandPitch, source.count, std::max<std::int32_t>(1, source.multiplier), first,
            count, device.chunkPositions, device.chunkColours, device.chunkDensities);
  return cudaGetLastError();
}

TN_KERNEL_MODULE(inkbridge, TN_KERNEL(tn::expandK));
