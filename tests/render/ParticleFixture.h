#pragma once
// Hand-made particles for the render side's tests, and an independent reading of where a
// particle's instance lands: its hash words and Rodrigues' rotation in double.
#include <cmath>
#include <cstdint>
#include <vector>

#include "host/Point3.h"
#include "render/ParticleSampling.h"

namespace tn::test {

struct ParticleSet {
  std::vector<float> positions;
  std::vector<uint8_t> kinds;
  std::vector<uint64_t> keys;
  std::vector<uint32_t> colours;

  void Add(float x, float y, float z, uint8_t kind, uint64_t key, uint32_t colour = 0x336699u) {
    positions.insert(positions.end(), {x, y, z});
    kinds.push_back(kind);
    keys.push_back(key);
    colours.push_back(colour);
  }
  TnFetchedParticles View() const {
    TnFetchedParticles p;
    p.positions = positions.data();
    p.kinds = kinds.data();
    p.keys = keys.data();
    p.colours = colours.data();
    p.count = static_cast<int>(kinds.size());
    return p;
  }
  /// n particles of every kind in turn, spread over a few hundred metres, keys from 0.
  static ParticleSet Mixed(int n) {
    ParticleSet s;
    for (int i = 0; i < n; ++i)
      s.Add(0.37f * static_cast<float>(i % 997), -0.11f * static_cast<float>(i % 331),
            0.05f * static_cast<float>(i % 101), static_cast<uint8_t>(i % 3),
            static_cast<uint64_t>(i), 0x010203u * static_cast<uint32_t>(i % 80));
    return s;
  }
};

// The published hash itself is the runtime's (gpu/Lowbias32.h); what is checked here is what
// the render side builds on it.
inline uint32_t RefLowbias32(uint32_t x) {
  return Lowbias32(x);
}

inline double RefUnit(uint32_t x) {
  return static_cast<double>(x >> 8) / 16777216.0;
}

/// Where vertex v of a particle with hash h lands: rotated about the hashed axis by the hashed
/// angle, scaled per axis, then moved to t.
inline Point3 RefPlace(uint32_t h, const Point3& v, const double scale[3], const Point3& t) {
  double k[3] = {RefUnit(RefLowbias32(h + 1)) - 0.5, RefUnit(RefLowbias32(h + 2)) - 0.5,
                 RefUnit(RefLowbias32(h + 3)) - 0.5 + 0.001};
  const double len = std::sqrt(k[0] * k[0] + k[1] * k[1] + k[2] * k[2]);
  for (double& c : k) c /= len;
  const double a = RefUnit(RefLowbias32(h + 4)) * 6.2831855;
  const double p[3] = {v.x, v.y, v.z};
  const double kxp[3] = {k[1] * p[2] - k[2] * p[1], k[2] * p[0] - k[0] * p[2],
                         k[0] * p[1] - k[1] * p[0]};
  const double kp = k[0] * p[0] + k[1] * p[1] + k[2] * p[2];
  double r[3];
  for (int i = 0; i < 3; ++i)
    r[i] = (p[i] * std::cos(a) + kxp[i] * std::sin(a) + k[i] * kp * (1 - std::cos(a))) * scale[i];
  return Point3(static_cast<float>(r[0] + t.x), static_cast<float>(r[1] + t.y),
                static_cast<float>(r[2] + t.z));
}

inline uint32_t RefHash(uint64_t key) {
  return RefLowbias32(17u + static_cast<uint32_t>(key) * 0x9E3779B1u);
}

}  // namespace tn::test
