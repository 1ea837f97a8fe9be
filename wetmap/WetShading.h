#pragma once
// The wet map's shading: where the rain has wetted a surface at a time, from the seconds since
// the rain began, the shading point and normal in world metres and the top of the shaded object.
// Pure functions, shared by every shading thread.
#include <cstdint>

#include "host/Point3.h"

namespace tn {

/// The eight values of "WetParams" at one time, with the block's defaults.
struct TnWetSettings {
  int32_t mode = 2;  // 0 wet all over, 1 front runs down, 2 front and running streaks
  float rainStartFrame = 0.0f;
  float frontSpeed = 1.5f;    // m/s
  float topHeight = 60.0f;    // m, the top when the sample has no object
  float streakWidth = 0.25f;  // m
  float streakSpeed = 0.9f;   // m/s
  float amount = 1.0f;
  float frontSoftness = 0.8f;  // m
};

/// Trilinear value noise on the integer lattice, in [0, 1]; 0 for a non-finite point.
float WetValueNoise(float x, float y, float z);

/// Seconds since the rain started at time t (ticks): (t - ticksPerFrame x rainStartFrame) / 4800.
double WetSeconds(int t, int ticksPerFrame, float rainStartFrame);

/// Wetness in [0, amount] at seconds s after the rain began, for the world point p and world
/// normal n (metres) on an object whose top is top metres high.
float WetMono(const TnWetSettings& settings, double s, const Point3& p, const Point3& n, float top);

}  // namespace tn
