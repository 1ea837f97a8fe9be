/*
 * Converts between length units by way of metres and keeps the scene's system unit, a type and a
 * scale, in the current scene's settings.
 */
#include "host/Units.h"

#include <cmath>

#include "host/Scene.h"

double MetresPerUnitOfType(int type) {
  switch (type) {
    case UNITS_INCHES:
      return 0.0254;
    case UNITS_FEET:
      return 0.3048;
    case UNITS_MILES:
      return 1609.344;
    case UNITS_MILLIMETERS:
      return 0.001;
    case UNITS_CENTIMETERS:
      return 0.01;
    case UNITS_METERS:
      return 1.0;
    case UNITS_KILOMETERS:
      return 1000.0;
    default:
      return 0.0;
  }
}

double GetSystemUnitScale(int type) {
  const host::SceneSettings& s = host::CurrentScene().Settings();
  const double perType = MetresPerUnitOfType(type);
  // An unknown type has no length to divide by, so the answer falls back to 1.
  if (perType <= 0.0) return 1.0;
  // With a system unit of 2 inches asked for in feet: 2 * 0.0254 / 0.3048, about 0.167.
  return static_cast<double>(s.unitScale) * MetresPerUnitOfType(s.unitType) / perType;
}

double GetMasterScale(int type) {
  return GetSystemUnitScale(type);
}

void GetSystemUnitInfo(int* type, float* scale) {
  const host::SceneSettings& s = host::CurrentScene().Settings();
  if (type) *type = s.unitType;
  if (scale) *scale = s.unitScale;
}

int SetSystemUnitInfo(int type, float scale) {
  // The negated comparison also refuses NaN. All checks come before the writes, so a refusal
  // leaves type and scale as they were.
  if (MetresPerUnitOfType(type) <= 0.0 || !(scale > 0.0f) || !std::isfinite(scale)) return 0;
  host::SceneSettings& s = host::CurrentScene().Settings();
  s.unitType = type;
  s.unitScale = scale;
  return 1;
}
