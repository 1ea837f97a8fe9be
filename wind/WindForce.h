#pragma once
// The wind space warp's force: particles of another system relax toward the tornado's wind at
// a rate of `strength` per second. The host measures in scene units and ticks (4800 a second);
// the wind model in metres and seconds.
#include "host/Point3.h"
#include "vortex/VortexParams.h"

namespace tn {

/// Ticks of host time in one second.
constexpr float kWindTicksPerSecond = 4800.0f;

/// Acceleration in scene units per tick squared for a particle at p (scene units) moving with v
/// (scene units per tick): strength x (W - 4800 k v) / (k x 4800^2), W the smooth wind (m/s)
/// of vortex at k p and k the metres per scene unit (> 0). Reentrant.
Point3 WindFieldForce(const VortexParams& vortex, float strength, float metresPerUnit,
                      const Point3& p, const Point3& v);

/// The factor that turns a WindFieldForce result into m/s^2: 4800^2 / UnitsPerMetre.
inline double WindForceToMetresPerSecond2(double unitsPerMetre) {
  return 23040000.0 / unitsPerMetre;
}

}  // namespace tn
