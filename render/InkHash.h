#pragma once
// The render particles' stateless random numbers: the 64-bit finaliser of MurmurHash3 (fmix64,
// the 64-bit sibling of the storm's 32-bit Fmix32) over a particle's global index.
#include <cstdint>

#include "gpu/HostDevice.h"

namespace ink {

TN_HDI std::uint64_t Fmix64(std::uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdull;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ull;
  k ^= k >> 33;
  return k;
}

/// Uniform in [0, 1): 24 bits of the low word of Fmix64(x).
TN_HDI float HashUnit(std::uint64_t x) {
  return static_cast<float>(static_cast<std::uint32_t>(Fmix64(x)) >> 8) * (1.0f / 16777216.0f);
}

}  // namespace ink
