#pragma once
// The published lowbias32 integer hash (two multiply-xorshift rounds): the one stateless per-item
// random number of the kernels, the storm, the rigid core's fragments and the walls mode.
#include <cstdint>

#include "gpu/HostDevice.h"

namespace tn {

TN_HDI std::uint32_t Lowbias32(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

/// The top 24 bits of Lowbias32(x) as a fraction in [0, 1): exact in a float.
TN_HDI float Lowbias32Unit(std::uint32_t x) {
  return static_cast<float>(Lowbias32(x) >> 8) * (1.0f / 16777216.0f);
}

}  // namespace tn
