/*
 * Works out each drop afresh from its index: hashes fix its column, fall height and phase, and the
 * time only decides how far through its fall it is. Six steps through the wind carry it down from
 * its start height, and the velocity of the last step sets the streak. Since no drop depends on an
 * earlier call, frames may be asked for in any order.
 */
#include "sim/storm/RainStreaks.h"

#include <algorithm>
#include <cmath>

#include "sim/storm/StormMath.h"

using tn::V3f;
using tn::Lowbias32;

namespace {

inline float U(uint32_t k) {
  return static_cast<float>(Lowbias32(k) >> 8) * (1.0f / 16777216.0f);
}

// Position within the tile [lo, lo + span) of a fixed world coordinate.
inline float Wrap(float v, float lo, float span) {
  // fmod keeps the sign of v - lo, so a negative remainder is lifted by one span: with lo 0 and
  // span 100, -30 becomes 70.
  float w = std::fmod(v - lo, span);
  if (w < 0.0f) w += span;
  return w + lo;
}

}  // namespace

void RainStreaks(const tn::VortexParams& vortex, const TnRainSettings& rain, int32_t ticks, float u,
                 std::vector<V3f>& heads, std::vector<V3f>& tails) {
  if (rain.on == 0) return;

  const float R = 0.85f * rain.stormRadius;
  const float H = vortex.cloudBase;
  const float dropsF = rain.dropsK * 1000.0f;
  // The limits are tested in float before the cast, so a huge count or NaN never reaches the
  // integer conversion; NaN gives 0.
  const int32_t n =
      dropsF >= float(kRainMaxDrops) ? kRainMaxDrops : (dropsF >= 1.0f ? int32_t(dropsF) : 0);
  const float speed = std::fmax(rain.speed, 0.5f);
  const float tilt = rain.angle * 0.0174533f;
  const float heading0 = rain.direction * 0.0174533f;
  const float g = rain.gusts;
  const float ts = static_cast<float>(ticks) / 4800.0f;

  float cx, cy;
  vortex.FunnelAxisAt(H, &cx, &cy);

  const float factor = 1.0f + g * (0.4f * std::sin(2.3f * ts + 1.7f) + 0.6f * std::sin(0.9f * ts));
  const float heading = heading0 + 0.35f * g * std::sin(0.5f * ts + 0.3f);
  const float reach = speed * std::tan(tilt) * factor;
  const float driftX = std::cos(heading) * reach, driftY = std::sin(heading) * reach;

  const size_t oldHeads = heads.size(), oldTails = tails.size();
  try {
    heads.reserve(oldHeads + size_t(n));
    tails.reserve(oldTails + size_t(n));
    // Without a radius there is no disc to rain on (and no tile to wrap into).
    if (n < 1 || !(R > 0.0f)) return;

    const float span = 2.0f * R, R2 = R * R;
    const float ground = vortex.z;
    for (int32_t i = 0; i < n; ++i) {
      const uint32_t w = 91u + uint32_t(i) * 0x9E3779B1u;
      const uint32_t b = Lowbias32(w);
      const float E = U(b + 5u) < 0.7f ? std::fmin(250.0f, H) : H;
      if (!(E > 0.0f)) continue;  // a cloud base on the ground has no fall to show
      const float T = E / speed;
      // With E 250 and speed 9 a fall lasts 27.8 s; phase 0.5 at 20 s gives 33.9, so the drop is
      // 6.1 s into its next fall.
      float p = std::fmod(U(b + 2u) * T + ts, T);
      if (p < 0.0f) p += T;

      float x = Wrap(U(b) * span, cx - R, span);
      float y = Wrap(U(b + 1u) * span, cy - R, span);
      // The tile is a square, so drops in its corners outside the disc are skipped.
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > R2) continue;

      float z = ground + E;
      const float dt = p / 6.0f;
      V3f v{0.0f, 0.0f, 0.0f};
      for (int s = 0; s < 6; ++s) {
        float wind[3];
        vortex.WindAt(x, y, std::fmax(z, ground), wind);
        v = V3f{0.85f * wind[0] + driftX, 0.85f * wind[1] + driftY, 0.35f * wind[2] - speed};
        x += v.x * dt;
        y += v.y * dt;
        z += v.z * dt;
      }
      if (ground > z) continue;

      const float k = (0.09f + 0.05f * U(b + 3u)) * rain.streak;
      const V3f head{x, y, z};
      heads.push_back(head * u);
      tails.push_back((head + v * k) * u);
    }
  } catch (...) {
    heads.resize(oldHeads);
    tails.resize(oldTails);
  }
}
