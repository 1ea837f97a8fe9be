#pragma once
// Rain of the storm as short streaks: each visible drop's position and a point a little further
// along its velocity. Drops fall from the cloud base, drift with a gusting wind and are carried
// by the analytic tornado wind. A pure function of the settings and the time: no state.

#include <cstdint>
#include <vector>

#include "vortex/VortexParams.h"
#include "vortex/V3f.h"

/// The rain parameters at one time, with the parameters' defaults.
struct TnRainSettings {
  int32_t on = 1;               // rain on (1) or off (0)
  float dropsK = 150.0f;        // thousands of drops
  float speed = 9.0f;           // fall speed, m/s (at least 0.5 is used)
  float angle = 20.0f;          // degrees from vertical
  float direction = 0.0f;       // heading of the drift, degrees
  float gusts = 0.5f;           // 0..1
  float streak = 1.0f;          // streak length factor
  float stormRadius = 1500.0f;  // m; the rain falls within 0.85 of it
};

/// Most drops a call evaluates (the largest drop count the parameters allow).
constexpr int32_t kRainMaxDrops = 5000000;

/// Appends one head and one tail per visible streak at the scene time `ticks` (4800 a second)
/// to heads and tails, pairwise, in world space times unitsPerMetre. Rain off leaves both
/// lists untouched. The drops keep fixed world positions modulo a tile of twice the rain
/// radius, so moving the storm moves the window, not the drops. Never throws: on running out
/// of memory the lists are left as they were.
void RainStreaks(const tn::VortexParams& vortex, const TnRainSettings& rain, int32_t ticks,
                 float unitsPerMetre, std::vector<tn::V3f>& heads, std::vector<tn::V3f>& tails);
