#pragma once
// The analytic vortex of one scene time. Passed to kernels by value, copied raw into the wind
// file and the bridge's render frame: the layout is a file format, pinned below.

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tn {

/// One tornado at one time: metres, metres per second, seconds; x and y horizontal, z up.
/// Filled by TornadoObj::ReadSimSettings; the wind it describes is in vortex/VortexModel.h.
struct VortexParams {
  float x = 0.0f;              // 0   base (node position) x, m
  float y = 0.0f;              // 4   base y, m
  float z = 0.0f;              // 8   base z, m: the simulation's ground
  float vx = 0.0f;             // 12  translation velocity x, m/s (at most 35 m/s long)
  float vy = 0.0f;             // 16  translation velocity y, m/s
  float cloudBase = 600.0f;    // 20  cloud base above the base, m
  float leanX = 0.0f;          // 24  offset of the funnel top in x, m
  float leanY = 0.0f;          // 28  offset of the funnel top in y, m
  float leanPower = 1.6f;      // 32  exponent of the lean curve
  float ropeAmount = 0.0f;     // 36  rope wobble amplitude, m
  float ropeSpeed = 0.15f;     // 40  rope wobble frequency, Hz
  float maxWind = 70.0f;       // 44  maximum tangential wind, m/s
  float coreRadius = 40.0f;    // 48  core radius at the ground, m
  float flare = 3.0f;          // 52  widening of the core aloft
  float profileRise = 1.0f;    // 56  exponent of the profile inside the core
  float profileFall = 0.9f;    // 60  exponent of the fall-off outside the core
  int32_t spin = 1;            // 64  +1 counter-clockwise, -1 clockwise
  float inflow = 25.0f;        // 68  radial inflow speed, m/s
  float inflowDepth = 60.0f;   // 72  depth of the inflow layer, m
  float updraft = 45.0f;       // 76  core updraft speed, m/s
  float updraftWidth = 1.4f;   // 80  updraft width relative to the core
  float eyeDowndraft = 0.25f;  // 84  eye downdraft relative to the updraft
  int32_t suctionCount = 0;    // 88  suction vortices (0 to 8)
  float suctionWind = 30.0f;   // 92  wind of each suction vortex, m/s
  float suctionSize = 0.18f;   // 96  suction vortex size relative to the core
  float suctionOrbit = 0.8f;   // 100 orbit radius relative to the core
  float turbLarge = 8.0f;      // 104 large-scale turbulence, m/s
  float turbMedium = 5.0f;     // 108 medium-scale turbulence, m/s
  float turbSmall = 2.5f;      // 112 small-scale turbulence, m/s
  float turbScale = 120.0f;    // 116 turbulence length scale, m
  float turbSpeed = 1.0f;      // 120 turbulence evolution rate
  float mesoWind = 18.0f;      // 124 wind of the parent circulation, m/s
  float mesoRadius = 900.0f;   // 128 radius of the parent circulation, m
  float time = 0.0f;           // 132 seconds since the start frame (negative before it)
  int32_t seed = 1;            // 136 random seed (not used by the wind)

  /// Smooth wind (m/s, no turbulence) at the point (px, py, pz) in metres into out[0..2].
  /// Host only (vortex/VortexModel.cpp); device code calls VortexWindAt. Reentrant.
  void WindAt(float px, float py, float pz, float out[3]) const;
  /// World x, y (m) of the funnel's centre line at height h (m) above the base z. Host only.
  void FunnelAxisAt(float h, float* ax, float* ay) const;
};

static_assert(sizeof(VortexParams) == 140, "VortexParams is a 140-byte format");
static_assert(alignof(VortexParams) == 4);
static_assert(std::is_standard_layout_v<VortexParams>);
static_assert(std::is_trivially_copyable_v<VortexParams>, "kernels take it by value");
static_assert(offsetof(VortexParams, x) == 0);
static_assert(offsetof(VortexParams, y) == 4);
static_assert(offsetof(VortexParams, z) == 8);
static_assert(offsetof(VortexParams, vx) == 12);
static_assert(offsetof(VortexParams, vy) == 16);
static_assert(offsetof(VortexParams, cloudBase) == 20);
static_assert(offsetof(VortexParams, leanX) == 24);
static_assert(offsetof(VortexParams, leanY) == 28);
static_assert(offsetof(VortexParams, leanPower) == 32);
static_assert(offsetof(VortexParams, ropeAmount) == 36);
static_assert(offsetof(VortexParams, ropeSpeed) == 40);
static_assert(offsetof(VortexParams, maxWind) == 44);
static_assert(offsetof(VortexParams, coreRadius) == 48);
static_assert(offsetof(VortexParams, flare) == 52);
static_assert(offsetof(VortexParams, profileRise) == 56);
static_assert(offsetof(VortexParams, profileFall) == 60);
static_assert(offsetof(VortexParams, spin) == 64);
static_assert(offsetof(VortexParams, inflow) == 68);
static_assert(offsetof(VortexParams, inflowDepth) == 72);
static_assert(offsetof(VortexParams, updraft) == 76);
static_assert(offsetof(VortexParams, updraftWidth) == 80);
static_assert(offsetof(VortexParams, eyeDowndraft) == 84);
static_assert(offsetof(VortexParams, suctionCount) == 88);
static_assert(offsetof(VortexParams, suctionWind) == 92);
static_assert(offsetof(VortexParams, suctionSize) == 96);
static_assert(offsetof(VortexParams, suctionOrbit) == 100);
static_assert(offsetof(VortexParams, turbLarge) == 104);
static_assert(offsetof(VortexParams, turbMedium) == 108);
static_assert(offsetof(VortexParams, turbSmall) == 112);
static_assert(offsetof(VortexParams, turbScale) == 116);
static_assert(offsetof(VortexParams, turbSpeed) == 120);
static_assert(offsetof(VortexParams, mesoWind) == 124);
static_assert(offsetof(VortexParams, mesoRadius) == 128);
static_assert(offsetof(VortexParams, time) == 132);
static_assert(offsetof(VortexParams, seed) == 136);

}  // namespace tn
