#pragma once
// The input of the volume look: particles splatted into a density and colour grid around the
// funnel, blurred, shadowed and ray-marched per pixel. Positions are in render space (metres
// from the render centre, z up).
#include <cstdint>

#include "render/InkSettings.h"

/// Everything one volume render or grid build reads; a new record holds the defaults. The
/// pointed-to arrays are not owned and are read only during the call.
struct TnVolumeSettings {
  const float* positions = nullptr;  // 3 per particle
  const float* colours = nullptr;    // 3 per particle, linear RGB
  const float* weights = nullptr;    // 1 per particle
  std::int64_t count = 0;
  float halfExtent = 0.0f;                   // of the grid cube, metres
  std::int32_t cells = 320;                  // per axis; used clamped to 64..512
  std::int32_t blurRadius = 1;               // box blur radius, cells
  float density = 1.0f;                      // density scale
  float albedo = 0.85f;                      // gain of the light scattered at every march step
  float lightDir[3] = {0.3f, -0.4f, 0.86f};  // toward the light; used as given, not normalised
  float lightColour[3] = {3.0f, 2.8f, 2.6f};
  float ambient[3] = {0.25f, 0.28f, 0.32f};  // sky light colour
  float camPos[3] = {0.0f, 0.0f, 0.0f};
  float camRight[3] = {0.0f, 0.0f, 0.0f};    // unit
  float camUp[3] = {0.0f, 0.0f, 0.0f};       // unit
  float camForward[3] = {0.0f, 0.0f, 0.0f};  // unit
  float tanHalfFov = 0.4f;                   // of the horizontal field of view
  std::int32_t width = 960;                  // pixels
  std::int32_t height = 540;
  const InkMatteTriangle* mattes = nullptr;  // only the nine corner floats are read
  std::int64_t matteCount = 0;
  const float* background = nullptr;  // width x height linear RGBA, rows from the top
};
