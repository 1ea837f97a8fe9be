#pragma once
// The storm cloud's density field: a layer above the funnel whose footprint comes from a
// coverage map, made of convective towers (StormTowers.h), textured by fractal and cellular
// noise and bent by a domain warp. The frame is centred horizontally on the storm (x, y in
// metres from the storm centre) and absolute vertically (world z, metres).

#include <cstdint>
#include <utility>

#include "plugin/SettingsRecords.h"
#include "vortex/VortexParams.h"

/// Parameters of the density field. The defaults describe a generic storm; MakeStormModel
/// overrides the fields that the vortex and the storm settings drive. Lengths in metres.
struct TnStormModel {
  float spacing = 3600.0f;      // tower lattice: cell = 6 spacing; coverage memo spacing
  float towerRadius = 1000.0f;  // tower size scale (x 5.5); sampler cell
  float heightScale = 1.0f;     // tower height factor
  float base = 1200.0f;         // layer bottom, world z
  float thickness = 12000.0f;   // layer thickness
  float coverage = 0.35f;       // tower presence and body fill
  float detail = 700.0f;        // body noise scale
  float warp = 0.8f;            // body warp strength
  float erosion = 0.45f;        // final erosion strength
  int32_t octaves = 6;          // body noise octaves
  float gain = 1.0f;            // final density factor
  float shearX = 18.0f;         // direction of the towers' lean
  float shearY = 6.0f;
  int32_t seed = 7;  // seed of every noise
  float coverageScale = 40000.0f;
  float coverageAmount = 0.5f;
  float bulge = 0.45f;      // thickness map strength; top margin of the sampled box
  float fineScale = 0.18f;  // final erosion scale (x detail)
  float fineAmount = 0.6f;
  float anvil = 1.3f;
  float extinction = 0.065f;  // light extinction per unit density
  float forward = 0.72f;      // forward scattering
  float powder = 0.7f;
  int32_t shadowSteps = 10;
  float billow = 0.7f;        // billow erosion amount
  float billowScale = 0.75f;  // billow erosion scale (x detail)
  int32_t scatterOctaves = 3;
  float scatterFalloff = 0.5f;
  float densityGain = 0.35f;  // body density gain
  float lean = 0.3f;          // tower lean per height
  float wobble = 0.45f;       // tower axis wobble
  float warpAmount = 0.5f;    // domain warp amplitude
  float warpScale = 150.0f;
  int32_t warpOctaves = 2;
  float warpFalloff = 0.5f;
  float warpVertical = 1.0f;  // vertical share of the domain warp
  float wispAmount = 2.0f;
  float wispScale = 95.0f;
};

/// The model of a vortex and its storm settings: the defaults with the lattice, tower size,
/// base, thickness, coverage, detail, lean direction and seed taken from the inputs.
TnStormModel MakeStormModel(const tn::VortexParams& vortex, const TnStormSettings& storm);

/// Density in [0, gain] at (x, y, z). hint >= 0 is the size (m) of the cell the caller
/// resolves: 0 asks for full detail, larger values drop octaves the caller cannot see.
/// Reentrant; uses only the calling thread's coverage memo.
float StormDensityAt(float x, float y, float z, const TnStormModel& model, float hint);

/// StormDensityAt without the domain warp.
float StormLayerDensityAt(float x, float y, float z, const TnStormModel& model, float hint);

/// (coverage factor, thickness factor) of the large-scale coverage map at (x, y).
std::pair<float, float> StormCoverageAt(float x, float y, const TnStormModel& model);

/// Vertical profile of the layer at the normalised height t: fades in over the lowest 4 %,
/// full up to 87.5 %, then a shoulder; in [0, 1].
float StormProfile(float t);

/// The largest vertical displacement (m) of the domain warp, at most 600; 0 without warp.
float StormWarpMargin(const TnStormModel& model);
