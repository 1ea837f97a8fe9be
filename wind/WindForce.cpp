/*
 * Compares wind and particle velocity in m/s, then scales the difference to host units, so a
 * particle moving with the wind gets no force.
 */
#include "wind/WindForce.h"

namespace tn {

Point3 WindFieldForce(const VortexParams& vortex, float strength, float metresPerUnit,
                      const Point3& p, const Point3& v) {
  const float k = metresPerUnit;
  float w[3] = {0.0f, 0.0f, 0.0f};
  vortex.WindAt(k * p.x, k * p.y, k * p.z, w);
  const float toSpeed = kWindTicksPerSecond * k;  // scene units per tick -> m/s
  // With k = 1, strength 1.5 and a 48 m/s wind, a still particle gets 72 / 23040000 = 3.125e-6.
  const float scale = strength / (k * kWindTicksPerSecond * kWindTicksPerSecond);
  return Point3((w[0] - toSpeed * v.x) * scale, (w[1] - toSpeed * v.y) * scale,
                (w[2] - toSpeed * v.z) * scale);
}

}  // namespace tn
