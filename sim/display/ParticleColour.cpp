/*
 * Chooses a colour for each particle and packs it into a word. PackParticleColourWords asks
 * ParticleColour for each particle and stores a word only on true, which is how existing colours
 * survive.
 */
#include "sim/display/ParticleColour.h"

#include <algorithm>
#include <cmath>

namespace {

float Clamp01(float v) {
  // NaN counts as 0, so that a broken velocity cannot make a channel undefined.
  return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

uint32_t Channel(float v) {
  // Adding 0.5 rounds to nearest: 0.5 becomes 128.
  return static_cast<uint32_t>(Clamp01(v) * 255.0f + 0.5f);
}

}  // namespace

bool ParticleColour(int mode, const float rgb[3], float velocityMax, const float* velocity,
                    float out[3]) {
  if (mode == 1) {
    out[0] = rgb[0];
    out[1] = rgb[1];
    out[2] = rgb[2];
    return true;
  }
  if (mode != 2 || !velocity) return false;
  const float speed =
      std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]);
  // The ramp has four spans of length 1 in e. Speed 30 with velocityMax 40 gives e = 3, so red and
  // green are 1 and blue is 0: yellow. The floor of 1 also prevents division by zero.
  const float e = 4.0f * Clamp01(speed / std::max(velocityMax, 1.0f));
  out[0] = Clamp01(e - 2.0f);
  out[1] = e < 1.0f ? e : (e < 3.0f ? 1.0f : 4.0f - e);
  out[2] = Clamp01(2.0f - e);
  return true;
}

uint32_t PackRgbWord(const float rgb[3]) {
  return (Channel(rgb[0]) << 16) | (Channel(rgb[1]) << 8) | Channel(rgb[2]);
}

void PackParticleColourWords(int mode, const float rgb[3], float velocityMax,
                             const float* velocities, uint32_t* out, int count) {
  if (mode == 0 || !out || count <= 0) return;
  for (int i = 0; i < count; ++i) {
    float c[3];
    if (ParticleColour(mode, rgb, velocityMax,
                       velocities ? velocities + 3 * static_cast<size_t>(i) : nullptr, c))
      out[i] = PackRgbWord(c);
  }
}
