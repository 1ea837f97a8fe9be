#pragma once
// The look and storm presets of BUILD SHOT: one row per `shotPreset`, written to the block at
// time 0 in a fixed order (the look preset goes in right after `renderLook`, so the row's own
// funnel darkness wins over the look's).
#include <vector>

#include "host/HostTypes.h"
#include "host/TimeValue.h"

class TornadoObj;

struct TnShotPreset {
  const wchar_t* name;
  int renderLook;
  float maxWind;
  float strikesPerMinute;
  float lightningBrightness;
  float rainDropsK;  // written only when rain is on
  float funnelDarkness;
  bool rain;
};

constexpr int kTnShotPresetCount = 4;

/// The row of preset (clamped to 0-3: 7 reads as 3, -1 as 0).
const TnShotPreset& ShotPresetRow(int preset);

/// One write of a preset: the parameter id and its value (ints and bools as whole numbers);
/// lookPreset marks where the look preset is applied.
struct TnShotWrite {
  int id;
  float value;
  bool isInt;
  bool lookPreset;
};

/// The writes of preset's row in their order, the look preset's place included.
std::vector<TnShotWrite> ShotPresetWrites(int preset);

/// Writes the row of the clamped preset to object's block at time 0 and applies the look preset
/// at t; returns the row.
const TnShotPreset& ApplyShotPreset(TornadoObj& object, TimeValue t, int preset);
