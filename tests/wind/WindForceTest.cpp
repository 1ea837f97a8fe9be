/*
 * Checks the size, direction and units of the force on a particle, using the vortex wind as
 * reference. Each test takes a point in metres, scales it to scene units, calls WindFieldForce and
 * converts the result back to m/s^2 for comparison.
 */
#include "wind/WindForce.h"

#include <cmath>

#include <gtest/gtest.h>

namespace tn {
namespace {

Point3 Wind(const VortexParams& v, const Point3& metres) {
  float w[3];
  v.WindAt(metres.x, metres.y, metres.z, w);
  return Point3(w[0], w[1], w[2]);
}

TEST(WindFieldForce, ConvertsBetweenSceneUnitsTicksAndMetres) {
  // Acceleration in m/s^2 = force x 4800^2 / UnitsPerMetre; it relaxes the particle's velocity
  // (converted to m/s) toward the wind at the point (converted to metres) at `strength` per s.
  VortexParams vortex;
  // Moving the vortex off the origin exposes a point that is not converted to metres before the
  // axis is subtracted.
  vortex.x = 10.0f;
  vortex.y = -4.0f;
  struct Case {
    const char* what;
    float unitsPerMetre;
    float strength;
    Point3 pointMetres;
    Point3 velocityMetresPerSecond;
  };
  const Case cases[] = {
      {"metres, at rest", 1.0f, 1.5f, Point3(50.0f, -4.0f, 5.0f), Point3()},
      {"centimetres, at rest", 100.0f, 1.5f, Point3(50.0f, -4.0f, 5.0f), Point3()},
      {"inches, moving", 39.37008f, 0.7f, Point3(-20.0f, 30.0f, 80.0f), Point3(3.0f, -2.0f, 1.0f)},
      {"km, strength 0", 0.001f, 0.0f, Point3(12.0f, 40.0f, 2.0f), Point3(1.0f, 1.0f, 1.0f)},
  };
  for (const Case& c : cases) {
    const float k = 1.0f / c.unitsPerMetre;
    const Point3 p = c.pointMetres * c.unitsPerMetre;
    // Velocities are in scene units per tick, 4800 ticks a second: 3 m/s in inches is 3 x 39.37 /
    // 4800, about 0.0246.
    const Point3 v = c.velocityMetresPerSecond * (c.unitsPerMetre / 4800.0f);
    const Point3 f = WindFieldForce(vortex, c.strength, k, p, v);
    const double toSI = WindForceToMetresPerSecond2(c.unitsPerMetre);
    const Point3 w = Wind(vortex, c.pointMetres);
    const Point3 want = (w - c.velocityMetresPerSecond) * c.strength;
    // The tolerance grows with the expected value, and the 1 keeps it above zero when strength is
    // 0.
    const float tol = 1e-3f * (1.0f + std::fabs(want.x) + std::fabs(want.y) + std::fabs(want.z));
    EXPECT_NEAR(f.x * toSI, want.x, tol) << c.what;
    EXPECT_NEAR(f.y * toSI, want.y, tol) << c.what;
    EXPECT_NEAR(f.z * toSI, want.z, tol) << c.what;
  }
}

TEST(WindFieldForce, AParticleAtRestInA50MetreWindFeels75) {
  // Scale the record's wind so that the point sees 50 m/s, then check the magnitude.
  VortexParams vortex;
  const Point3 at(vortex.coreRadius, 0.0f, 2.0f);
  const float speed = Wind(vortex, at).Length();
  ASSERT_GT(speed, 1.0f);
  for (float unitsPerMetre : {1.0f, 100.0f}) {
    const Point3 f =
        WindFieldForce(vortex, 1.5f, 1.0f / unitsPerMetre, at * unitsPerMetre, Point3());
    const double accel = f.Length() * WindForceToMetresPerSecond2(unitsPerMetre);
    // The force is linear in the wind for a particle at rest, so accel / speed is the strength:
    // 1.5 x 50 = 75.
    EXPECT_NEAR(accel / speed * 50.0, 75.0, 0.05) << unitsPerMetre;
  }
}

TEST(WindFieldForce, MovingWithTheWindFeelsNothing) {
  VortexParams vortex;
  const float unitsPerMetre = 100.0f;
  const Point3 at(35.0f, 12.0f, 40.0f);
  // With equal velocities the difference is zero, whatever the strength.
  const Point3 withWind = Wind(vortex, at) * (unitsPerMetre / 4800.0f);
  const Point3 f = WindFieldForce(vortex, 1.5f, 1.0f / unitsPerMetre, at * unitsPerMetre, withWind);
  EXPECT_NEAR(f.Length() * WindForceToMetresPerSecond2(unitsPerMetre), 0.0, 1e-3);
}

}  // namespace
}  // namespace tn
