#pragma once
// One debris burst for the particle solver: a box in which the destruction broke something. The
// frame driver queues them (TnQueueBursts) and the tornado object stores them in its burst list,
// so the layout is fixed: 32 bytes of 4-byte fields, uploaded as they are to the release kernel.
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tn {

struct Burst {
  float centre[3] = {0.0f, 0.0f, 0.0f};      // 0  centre of the box, world m
  float halfExtent[3] = {0.0f, 0.0f, 0.0f};  // 12 half size along x, y, z, m
  float count = 0.0f;   // 24 particles to release, truncated; NaN and negatives release none
  uint32_t colour = 0;  // 28 red in the lowest byte, then green, blue; the top byte is not read
};

static_assert(sizeof(Burst) == 32, "Burst is a 32-byte record");
static_assert(alignof(Burst) == 4, "Burst follows a 4-byte frame in the object's burst list");
static_assert(std::is_trivially_copyable_v<Burst>);
static_assert(offsetof(Burst, centre) == 0);
static_assert(offsetof(Burst, halfExtent) == 12);
static_assert(offsetof(Burst, count) == 24);
static_assert(offsetof(Burst, colour) == 28);

}  // namespace tn
