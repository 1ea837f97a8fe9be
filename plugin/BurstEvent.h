#pragma once
// A debris burst queued for a frame of the tornado's simulation. The object keeps a list of
// them and saves it with the scene (chunk 0x7101) record by record as it lies in memory, so the
// layout is a file format: 36 bytes of 4-byte little-endian fields.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "sim/kernels/Burst.h"

struct TnBurstEvent {
  int32_t frame = 0;  // 0  the frame at which the burst is emitted
  tn::Burst burst;    // 4  centre, half extent (m), count, colour word
};

/// The colour word's top byte of bursts that a destruction made; a rebuild drops exactly those.
constexpr uint32_t kTnDestructionBurstTag = 0xFEu;

/// True when the burst was made by a destruction.
inline bool IsDestructionBurst(const TnBurstEvent& e) {
  return (e.burst.colour >> 24) == kTnDestructionBurstTag;
}

static_assert(sizeof(TnBurstEvent) == 36, "TnBurstEvent is a 36-byte record of the scene file");
static_assert(alignof(TnBurstEvent) == 4);
static_assert(std::is_trivially_copyable_v<TnBurstEvent>);
static_assert(offsetof(TnBurstEvent, frame) == 0);
static_assert(offsetof(TnBurstEvent, burst) == 4);
static_assert(offsetof(TnBurstEvent, burst) + offsetof(tn::Burst, centre) == 4);
static_assert(offsetof(TnBurstEvent, burst) + offsetof(tn::Burst, halfExtent) == 16);
static_assert(offsetof(TnBurstEvent, burst) + offsetof(tn::Burst, count) == 28);
static_assert(offsetof(TnBurstEvent, burst) + offsetof(tn::Burst, colour) == 32);
