#pragma once
// The values behind the two preset combo boxes: seven tornado shapes (`preset`, id 30) and four
// render looks (`renderLook`, id 150). TornadoObj::ApplyShapePreset / ApplyLookPreset write them
// into the parameter block.
#include <array>
#include <vector>

/// One parameter write of a preset: block id and value.
struct TnPresetValue {
  int id;
  float value;
};

/// The shape presets 1..7 ("EF3 classic wedge" to "Waterspout"); 0 is Custom.
constexpr int kShapePresetCount = 8;
/// The look presets 1..4 ("Dark storm" to "Clean funnel"); 0 is Custom.
constexpr int kLookPresetCount = 5;

/// The writes of shape preset p in order: the 36 base values with p's overrides in place (an
/// override of an id not in the base would be appended). Empty for Custom and for any p outside
/// 1..7.
std::vector<TnPresetValue> ShapePresetValues(int p);
/// True for the ids a shape preset writes as integers (`suctionCount` 60, `lightning` 140).
bool ShapePresetWritesInt(int id);

/// The ids a look preset writes, in order: funnelDensity, dustDensity, funnelDarkness,
/// dustWarmth, cloudDensity.
constexpr std::array<int, 5> kLookPresetIds = {151, 152, 153, 154, 155};
/// Row p of the look table (row 0 is all zero and never written); nullptr outside 0..4.
const std::array<float, 5>* LookPresetRow(int p);
