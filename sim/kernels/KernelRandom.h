#pragma once
// Stateless random numbers of the kernels: the lowbias32 integer hash, and a stream of uniform
// draws from a seed (h_k = lowbias32(h_{k-1} + 0x9E3779B9), u_k = (h_k >> 8) / 2^24 in [0, 1)).
#include <cstdint>

#include "gpu/HostDevice.h"
#include "gpu/Lowbias32.h"

namespace tn {

/// A hash value as a uniform number in [0, 1) from its upper 24 bits.
TN_HDI float HashUnit(uint32_t h) {
  return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

/// Uniform draws from one seed value h0, used strictly in order.
struct HashDraws {
  uint32_t h;
  TN_HDI float Next() {
    h = Lowbias32(h + 0x9e3779b9u);
    return HashUnit(h);
  }
};

}  // namespace tn
