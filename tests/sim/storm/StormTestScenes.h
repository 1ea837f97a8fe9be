#pragma once
// Small storms for the storm tests: a default tornado under a reduced storm, so that builds
// and bakes stay fast under the sanitizers.

#include <cstdint>
#include <vector>

#include "plugin/SettingsRecords.h"
#include "vortex/VortexParams.h"
#include "vortex/V3f.h"
#include "sim/storm/StormModel.h"

namespace stormtest {

struct Scene {
  tn::VortexParams vortex;
  TnStormSettings storm;
};

/// A storm of 600 m radius with 1,500 points over a tornado at (30, -20, 5).
inline Scene SmallStorm() {
  Scene s;
  s.vortex.x = 30.0f;
  s.vortex.y = -20.0f;
  s.vortex.z = 5.0f;
  s.storm.radius = 600.0f;
  s.storm.pointCount = 1500;
  return s;
}

/// Deterministic uniform numbers in [0, 1).
struct Lcg {
  uint32_t s;
  float Next() {
    s = s * 1664525u + 1013904223u;
    return static_cast<float>(s >> 8) / 16777216.0f;
  }
};

/// count points spread over the box [-r, r]² x [base - 300, base + 1.6 thickness].
inline std::vector<tn::V3f> BoxPoints(const TnStormModel& m, float r, int count, uint32_t seed) {
  Lcg g{seed};
  std::vector<tn::V3f> pts;
  for (int i = 0; i < count; ++i) {
    const float x = (2.0f * g.Next() - 1.0f) * r, y = (2.0f * g.Next() - 1.0f) * r;
    const float z = m.base - 300.0f + g.Next() * (1.6f * m.thickness + 300.0f);
    pts.push_back(tn::V3f{x, y, z});
  }
  return pts;
}

}  // namespace stormtest
