/*
 * Colours the cloud's points in two separate steps. LightStormPoint turns one sample into a linear
 * colour from its transmittance, density and height shade. ShadeStormCloud takes cached points and
 * colours, swirls them to the vortex's time, adds the flashes and packs tone-mapped bytes, leaving
 * the cache unchanged.
 */
#include "sim/storm/StormShade.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sim/storm/StormMath.h"
#include "sim/storm/StormWorkers.h"

using tn::V3f;
using tn::storm::Sat;

namespace {

// Its squared length is 0.9981, near enough to 1 for the dot product with a unit view vector to
// serve as a cosine.
constexpr V3f kLight{0.45f, 0.3f, 0.84f};

// The denominator is q to the power 1.5; the floors keep it positive when g nears ±1 and mu points
// along the peak.
inline float HenyeyGreenstein(float g, float mu) {
  const float q = 1.0f + g * g - 2.0f * g * mu;
  return (1.0f - g * g) / (4.0f * std::numbers::pi_v<float> *
                           tn::storm::Max(std::sqrt(tn::storm::Max(q, 1e-6f)) * q, 1e-6f));
}

inline uint32_t ToneByte(float c) {
  // Lit colours are never negative; clamping first keeps a wild one from wrapping to white
  // (c / (c + 1) exceeds 1 below -1) and sends NaN to 0.
  c = tn::storm::Max(c, 0.0f);
  c = 0.42f * c / (0.42f * c + 1.0f);
  // An infinite colour makes the ratio above NaN, which Min turns into 1, so it ends at 255. A
  // colour of 1 gives 75.
  return static_cast<uint32_t>(tn::storm::Min(c, 1.0f) * 255.0f + 0.5f);
}

}  // namespace

// Angular rate is wind speed over radius. The core wind decays outward, while the wider term peaks
// at exactly mesoWind where r = M. Dividing by at least 5 m keeps the rate finite on the axis.
float StormSwirlRate(const tn::VortexParams& v, float r, float spin) {
  const float M = tn::storm::Max(v.mesoRadius, 1.0f);
  const float sign = v.spin < 0 ? -1.0f : 1.0f;
  // A zero core radius would make the core term 0/0 on the axis; the floor changes nothing for
  // any real core.
  const float core = tn::storm::Max(4.0f * v.coreRadius, 1e-3f);
  return sign * spin *
         (0.15f * v.maxWind * std::exp(-r / core) + v.mesoWind * (r / M) * std::exp(1.0f - r / M)) /
         tn::storm::Max(5.0f, r);
}

V3f LightStormPoint(const TnStormSample& s, const TnStormModel& m, V3f view) {
  const float mu = Dot(view, kLight);
  const float tau = s.transmittance > 1e-6f ? -std::log(s.transmittance) : 14.0f;
  const int n = std::clamp(m.scatterOctaves, 1, 6);
  const float f = m.scatterFalloff > 0.0f && m.scatterFalloff < 1.0f ? m.scatterFalloff : 0.5f;
  float scatter = 0.0f, o = 1.0f;
  for (int i = 0; i < n; ++i) {
    const float g1 = std::clamp(m.forward * o, -0.95f, 0.95f);
    const float g2 = std::clamp(-0.3f * o, -0.95f, 0.95f);
    const float phase = 0.75f * HenyeyGreenstein(g1, mu) + 0.25f * HenyeyGreenstein(g2, mu);
    // Shrinking o weakens the extinction as well as the weight, so later octaves carry light into
    // thick cloud: before the phase, tau = 4 with a falloff of 0.5 gives 0.018, 0.068 and 0.092.
    scatter += phase * std::exp(-tau * o) * o;
    o *= f;
  }
  // With powder 0.7 this factor runs from 0.3 in the thinnest cloud towards 1.7 in dense cloud.
  const float p =
      m.powder > 0.0f
          ? 1.0f + Sat(m.powder) *
                       (2.0f * (1.0f - std::exp(-s.density * m.extinction * 2000.0f)) - 1.0f)
          : 1.0f;
  const float a = s.heightShade;
  const float v = 7.2f * (0.55f * (0.84f * a + 0.16f) + 22.0f * p * scatter);
  return V3f{0.4f * a + v, 0.5f * a + 0.976f * v, 0.7f * a + 0.942f * v};
}

void ShadeStormCloud(const tn::VortexParams& vortex, const TnStormSettings& storm,
                     const TnCloudCache& cache, const std::vector<TnFlashLight>& lights,
                     std::vector<float>& xyzOut, std::vector<uint32_t>& coloursOut, int workers) {
  const int64_t n = int64_t(std::min(cache.xyz.size() / 3, cache.rgb.size() / 3));
  try {
    xyzOut.resize(size_t(3 * n));
    coloursOut.resize(size_t(n), 0u);
  } catch (...) {
    // If memory runs out both outputs are emptied, so a caller never sees positions without
    // matching colours.
    xyzOut.clear();
    coloursOut.clear();
    return;
  }
  float ax, ay;
  vortex.FunnelAxisAt(vortex.cloudBase, &ax, &ay);
  const float time = vortex.time, spin = storm.spin;
  const int count = tn::storm::WorkerCount(workers);
  tn::storm::RunWorkers(count, [&](int w) {
    const int64_t end = tn::storm::ShareBegin(n, w + 1, count);
    for (int64_t i = tn::storm::ShareBegin(n, w, count); i < end; ++i) {
      const float* p = &cache.xyz[size_t(3 * i)];
      const float* c = &cache.rgb[size_t(3 * i)];
      const float r = std::sqrt(p[0] * p[0] + p[1] * p[1]);
      // The angle comes from the absolute time and is not accumulated, so frames can be shaded in
      // any order.
      const float theta = StormSwirlRate(vortex, r, spin) * time;
      const float ct = std::cos(theta), st = std::sin(theta);
      const float x = p[0] * ct - p[1] * st + ax;
      const float y = p[0] * st + p[1] * ct + ay;
      const float z = p[2];
      float red = c[0], green = c[1], blue = c[2];
      for (const TnFlashLight& l : lights) {
        const float dx = x - l.x, dy = y - l.y, dz = z - l.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        const float d = std::sqrt(d2);
        // Since 67600 is 260², a flash of intensity 1 adds 30 at its centre and about 5.5 at 260
        // m; the + 1 keeps the centre finite.
        const float k = std::exp(-d / 260.0f) * 30.0f * l.intensity / (d2 / 67600.0f + 1.0f);
        red += 0.85f * k;
        green += 0.9f * k;
        blue += k;
      }
      float* out = &xyzOut[size_t(3 * i)];
      out[0] = x;
      out[1] = y;
      out[2] = z;
      // ToneByte returns at most 255, so no channel spills into the next.
      coloursOut[size_t(i)] =
          0x03000000u | (ToneByte(blue) << 16) | (ToneByte(green) << 8) | ToneByte(red);
    }
  });
}
