#pragma once
// The Blast road's random generator: the linear congruential step, 24 bits of each state.
#include <cstdint>

#include "fracture/blast/AuthoringTypes.h"

namespace shc {

class Rng : public blast::RandomGeneratorBase {
 public:
  explicit Rng(std::int32_t value) { seed(value); }

  /// The next value in [0, 1).
  float getRandomValue() override {
    s_ = s_ * 1664525u + 1013904223u;
    return static_cast<float>(s_ >> 8) * (1.0f / 16777216.0f);
  }

  void seed(std::int32_t value) override {
    s_ = 1u - static_cast<std::uint32_t>(value) * 1640531535u;
  }

 private:
  std::uint32_t s_ = 1;
};

}  // namespace shc
