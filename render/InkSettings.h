#pragma once
// What the ink render command hands to the particle and volume renderers. Positions are in
// render space: metres from the render centre, scene axes (z up).
#include <cstdint>

constexpr int kInkMaxLights = 8;

/// One scene light as found by the render command; sorted by intensity before use.
struct InkLight {
  float intensity;
  float dir[3];     // unit, toward the light
  float colour[3];  // light colour x intensity
};

/// A triangle that hides the particles behind it. The renderers read arrays of these with a
/// stride of ten floats.
struct InkMatteTriangle {
  float p0[3];
  float p1[3];
  float p2[3];
  float layer;  // always 0
};
static_assert(sizeof(InkMatteTriangle) == 10 * sizeof(float), "matte stride is ten floats");

/// The settings of one ink render, with their defaults.
struct InkSettings {
  struct Light {
    float dir[3];     // unit, toward the light
    float colour[3];  // colour already multiplied by the intensity
  };

  std::int32_t width = 960;  // pixels
  std::int32_t height = 960;
  float camPos[3] = {0.0f, 0.0f, 0.0f};
  float camRight[3] = {0.0f, 0.0f, 0.0f};              // unit, image right
  float camUp[3] = {0.0f, 0.0f, 0.0f};                 // unit, image top
  float camForward[3] = {0.0f, 0.0f, 0.0f};            // unit viewing direction
  float tanHalfFov = 0.0f;                             // of the horizontal field of view
  float defaultLightDir[3] = {-0.35f, -0.45f, 0.82f};  // used when lightCount is 0
  float density = 1.0f;
  float absorb[3] = {1.0f, 0.62f, 0.22f};  // per channel; their mean shadows the ink
  float scatterAmount = 0.35f;
  float lightIntensity = 1.6f;  // of the default light
  float selfShadow = 1.0f;
  float ambient = 0.25f;
  float backgroundColour[3] = {1.0f, 1.0f, 1.0f};  // linear
  std::int32_t shadowGrid = 192;                   // density grid cells per axis
  float halfExtent = 50.0f;                        // render cube, metres
  std::int32_t lightCount = 0;                     // valid entries of lights, at most 8
  Light lights[kInkMaxLights] = {};
  const float* backgroundPixels =
      nullptr;                   // width x height linear RGBA, rows from the top; not owned
  float pointSize = 1.0f;        // footprint diameter, pixels
  float footprintPeak = 0.5f;    // peaked share of the footprint
  std::int32_t transparent = 0;  // 1: no background, the particles' own alpha
  float gridHalfExtent = 0.0f;   // metres; the renderer takes the larger of this and halfExtent
  const InkMatteTriangle* mattes = nullptr;  // not owned
  std::int64_t matteCount = 0;
};

/// Writes the defaults into `settings` (every field, lights cleared).
void InkSettingsDefaults(InkSettings& settings);
