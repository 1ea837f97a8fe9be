#pragma once
// The settings the simulation, display and renderers read at one scene time, already in metres
// and seconds. Plain records of 4-byte fields with their defaults; the TornadoObj readers fill
// them from the parameter block, and fields a reader does not write keep these values.

#include <cstdint>
#include <type_traits>

/// Particle pool and the three kinds (dust, debris, "cloud" = condensation). Rates in births
/// per second, lives and lags in seconds, lengths in metres.
struct TnParticleSettings {
  int32_t capacity = 4000000;  // particle pool size
  float dustRate = 400000.0f;
  float debrisRate = 15000.0f;
  float cloudRate = 300000.0f;
  float dustLife = 14.0f;
  float debrisLife = 30.0f;
  float cloudLife = 6.0f;
  float pickupRadius = 3.0f;  // dust annulus, relative to the core radius
  float dustLag = 0.15f;
  float debrisLag = 1.8f;
  float debrisWeight = 0.6f;
  float funnelWidth = 0.55f;
  float groundZ = 0.0f;  // the ground plane: the height of the tornado's node
  float bounce = 0.2f;
  float friction = 0.6f;
};

/// The hybrid fluid grid.
struct TnGridSettings {
  int32_t enabled = 0;  // 1 when the hybrid grid is used
  int32_t resolution = 96;
  float domainSize = 0.0f;  // grid extent, m; 0 lets the grid choose its own
  float analyticShare = 0.5f;
  float forcing = 2.0f;  // per second
  float vorticity = 0.4f;
  float buoyancy = 1.0f;
  float dissipation = 0.05f;
  int32_t pressureIters = 30;
};

/// What the viewport shows. Colours are packed with red in the lowest byte, then green, blue
/// and alpha.
struct TnViewSettings {
  int32_t pointBudget = 1500000;  // at most this many points are read back
  float dustFraction = 1.0f;
  float debrisFraction = 1.0f;
  float cloudFraction = 1.0f;
  uint32_t dustColour = 0xff4f6a86u;
  uint32_t debrisColour = 0xff2b3440u;
  uint32_t cloudColour = 0xffc8c4beu;
  int32_t heightShade = 1;  // shade points by height
  int32_t colourMode = 0;
  float customR = 0.25f;
  float customG = 0.5f;
  float customB = 0.8f;
  float velocityMax = 80.0f;  // m/s for the full velocity colour
};

/// The storm cloud and its lightning. Defaults are those of the parameters, so that a record
/// that was never read still describes the default storm.
struct TnStormSettings {
  int32_t cloudOn = 1;     // 0 or 1
  float radius = 1500.0f;  // m
  float depth = 2500.0f;   // m
  float coverage = 0.75f;
  float detail = 450.0f;  // m
  float darkness = 0.55f;
  int32_t pointCount = 400000;
  float spin = 1.0f;
  int32_t seed = 11;
  int32_t lightningOn = 1;  // 0 or 1
  float strikesPerMinute = 12.0f;
  float toGround = 0.6f;
  float branching = 0.6f;
  float brightness = 1.0f;
  float boltWidth = 1.5f;  // m
  int32_t lightningSeed = 3;
};

/// The render look: densities and linear 0..1 colours. The reader fills every field; the
/// defaults are the look of the default parameters rather than indeterminate values.
struct TnLookSettings {
  float funnelDensity = 0.036f;
  float dustDensity = 0.0135f;
  float cloudDensity = 0.05f;
  float funnelR = 0.368f;
  float funnelG = 0.37168f;
  float funnelB = 0.37904f;
  float dustR = 0.438f;
  float dustG = 0.393f;
  float dustB = 0.338f;
  float cloudR = 0.65f;
  float cloudG = 0.6565f;
  float cloudB = 0.6695f;
};

static_assert(sizeof(TnParticleSettings) == 15 * 4);
static_assert(sizeof(TnGridSettings) == 9 * 4);
static_assert(sizeof(TnViewSettings) == 13 * 4);
static_assert(sizeof(TnStormSettings) == 16 * 4);
static_assert(sizeof(TnLookSettings) == 12 * 4);
static_assert(std::is_trivially_copyable_v<TnParticleSettings> &&
              std::is_trivially_copyable_v<TnGridSettings> &&
              std::is_trivially_copyable_v<TnViewSettings> &&
              std::is_trivially_copyable_v<TnStormSettings> &&
              std::is_trivially_copyable_v<TnLookSettings>);
