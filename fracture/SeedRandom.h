#pragma once
// The 64-bit xorshift generator of seed placement: the same seed always gives the same points.
#include <cstdint>

namespace shc {

class SeedRandom {
 public:
  /// Seed 0 acts as 1.
  explicit SeedRandom(std::int32_t seed) {
    std::uint32_t s = static_cast<std::uint32_t>(seed);
    if (s == 0) s = 1;
    x_ = 0x632be59bd9b4e019ull + static_cast<std::uint64_t>(s) * 0x9e3779b97f4a7c15ull;
    if (x_ == 0) x_ = 1;
    Step();
  }

  /// A value in [0, 1) with 24 bits.
  float Next() {
    Step();
    return static_cast<float>((x_ * 0x2545f4914f6cdd1dull) >> 40) * (1.0f / 16777216.0f);
  }

  std::uint64_t State() const { return x_; }

 private:
  void Step() {
    x_ ^= x_ >> 12;
    x_ ^= x_ << 25;
    x_ ^= x_ >> 27;
  }

  std::uint64_t x_ = 1;
};

}  // namespace shc
