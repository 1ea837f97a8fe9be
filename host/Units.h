#pragma once
// The scene's system unit: one unit is `scale` units of `type` (default: 1 metre).

constexpr int UNITS_INCHES = 0;
constexpr int UNITS_FEET = 1;
constexpr int UNITS_MILES = 2;
constexpr int UNITS_MILLIMETERS = 3;
constexpr int UNITS_CENTIMETERS = 4;
constexpr int UNITS_METERS = 5;
constexpr int UNITS_KILOMETERS = 6;

/// How many units of `type` one system unit is (e.g. 0.01 for UNITS_METERS in centimetres).
double GetSystemUnitScale(int type);
double GetMasterScale(int type);
void GetSystemUnitInfo(int* type, float* scale);
/// Sets the system unit; an unknown type or a scale that is not positive and finite is refused.
/// Returns TRUE when it was set.
int SetSystemUnitInfo(int type, float scale);
/// Metres in one unit of `type` (0 for an unknown type).
double MetresPerUnitOfType(int type);
