// The colour modes: fixed colour and the speed ramp, and the packed render words.
#include "sim/display/ParticleColour.h"

#include <gtest/gtest.h>

namespace {

// Checks how a particle's velocity and the colour mode become a colour, first as three floats and
// then as packed words. ParticleColour writes its output and returns true only when the mode
// yields a colour; PackParticleColourWords does the same for a whole array and leaves the words as
// they were where no colour results. The ramp runs blue, cyan, green, yellow, red in quarters of
// velocityMax.
TEST(ParticleColour, ModesGiveTheirColours) {
  const float rgb[3] = {0.25f, 0.5f, 0.75f};
  const struct {
    const char* what;
    int mode;
    float vmax;
    float speed;  // along x; negative: no velocity
    bool ok;
    float r, g, b;
  } cases[] = {
      {"fixed colour", 1, 80, 10, true, 0.25f, 0.5f, 0.75f},
      {"fixed colour without velocities", 1, 80, -1, true, 0.25f, 0.5f, 0.75f},
      {"at rest: blue", 2, 80, 0, true, 0, 0, 1},
      {"a quarter: cyan", 2, 80, 20, true, 0, 1, 1},
      {"half of velocityMax: green", 2, 80, 40, true, 0, 1, 0},
      {"three quarters: yellow", 2, 80, 60, true, 1, 1, 0},
      {"velocityMax: red", 2, 80, 80, true, 1, 0, 0},
      {"beyond velocityMax: red", 2, 80, 500, true, 1, 0, 0},
      {"velocityMax below 1 counts as 1", 2, 0, 0.5f, true, 0, 1, 0},
      {"velocity mode without velocities", 2, 80, -1, false, 9, 9, 9},
      {"natural", 0, 80, 10, false, 9, 9, 9},
  };
  for (const auto& c : cases) {
    // The 9s are a marker outside the colour range: rows that expect false also expect them back,
    // so a refused call must not touch the output.
    float out[3] = {9, 9, 9};
    const float v[3] = {c.speed, 0, 0};
    EXPECT_EQ(ParticleColour(c.mode, rgb, c.vmax, c.speed < 0 ? nullptr : v, out), c.ok) << c.what;
    EXPECT_NEAR(out[0], c.r, 1e-5f) << c.what;
    EXPECT_NEAR(out[1], c.g, 1e-5f) << c.what;
    EXPECT_NEAR(out[2], c.b, 1e-5f) << c.what;
  }
  // Speed counts all three components.
  float out[3];
  const float v[3] = {24, 0, 32};  // |v| = 40
  ASSERT_TRUE(ParticleColour(2, rgb, 80, v, out));
  EXPECT_NEAR(out[1], 1.0f, 1e-5f);
}

TEST(ParticleColour, PackedWordsPutRedHigh) {
  const float c[3] = {1.0f, 0.5f, -2.0f};
  // Channels are clamped and rounded: 1.0 gives ff, 0.5 x 255 = 127.5 gives 80 hex, and -2 gives
  // 00.
  EXPECT_EQ(PackRgbWord(c), 0x00ff8000u);
  const float rgb[3] = {0.18f, 0.42f, 0.66f};
  uint32_t words[3] = {1, 2, 3};
  PackParticleColourWords(1, rgb, 80, nullptr, words, 3);
  for (uint32_t w : words) EXPECT_EQ(w, (46u << 16) | (107u << 8) | 168u);

  uint32_t kept[2] = {7, 8};
  PackParticleColourWords(2, rgb, 80, nullptr, kept, 2);  // no velocities: unchanged
  PackParticleColourWords(0, rgb, 80, nullptr, kept, 2);  // natural: unchanged
  PackParticleColourWords(1, rgb, 80, nullptr, kept, 0);
  PackParticleColourWords(1, rgb, 80, nullptr, nullptr, 2);
  EXPECT_EQ(kept[0], 7u);
  EXPECT_EQ(kept[1], 8u);

  // Velocities are packed in threes: the first particle is at rest and turns blue, the second
  // moves at velocityMax and turns red.
  const float vel[6] = {0, 0, 0, 80, 0, 0};
  PackParticleColourWords(2, rgb, 80, vel, kept, 2);
  EXPECT_EQ(kept[0], 0x000000ffu);
  EXPECT_EQ(kept[1], 0x00ff0000u);
}

}  // namespace
