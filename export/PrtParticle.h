#pragma once
// One particle as a PRT file stores it: the six channels of the writer's table, back to back.
#include <cstddef>
#include <cstdint>

struct PrtParticle {
  float position[3];      // 0: scene units
  float velocity[3];      // 12: scene units per second
  float colour[3];        // 24: 0..1 per channel
  float age;              // 36: fraction of the particle's life
  std::int32_t mtlIndex;  // 40: kind
  std::int32_t id;        // 44
};

static_assert(sizeof(PrtParticle) == 48, "PrtParticle is one 48-byte PRT record");
static_assert(offsetof(PrtParticle, velocity) == 12 && offsetof(PrtParticle, colour) == 24 &&
                  offsetof(PrtParticle, age) == 36 && offsetof(PrtParticle, mtlIndex) == 40 &&
                  offsetof(PrtParticle, id) == 44,
              "PrtParticle fields sit at the offsets of the PRT channel table");
