/*
 * Turns a preset number into an ordered list of parameter writes and carries them out.
 * ShotPresetWrites builds the list from a row of kRows plus values fixed in the code, and
 * ApplyShotPreset walks it, so a later entry can override what an earlier one set. Both clamp the
 * number the same way, so the returned row matches the writes.
 */
#include "destruction/ShotPreset.h"

#include <algorithm>

#include "host/IParamBlock2.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"

namespace {

constexpr TnShotPreset kRows[kTnShotPresetCount] = {
    {L"Town strike", 1, 70.0f, 12.0f, 1.0f, 150.0f, 0.75f, true},
    {L"Countryside storm", 2, 60.0f, 5.0f, 1.0f, 0.0f, 0.45f, false},
    {L"City crossing", 3, 90.0f, 18.0f, 1.2f, 250.0f, 0.85f, true},
    {L"Night supercell", 1, 80.0f, 40.0f, 2.0f, 300.0f, 0.92f, true},
};

}  // namespace

const TnShotPreset& ShotPresetRow(int preset) {
  return kRows[std::clamp(preset, 0, kTnShotPresetCount - 1)];
}

std::vector<TnShotWrite> ShotPresetWrites(int preset) {
  // The clamped number is kept because the suctionCount choice below compares it directly: 1 gives
  // 3, while -1 becomes 0 and gives 5.
  const int clamped = std::clamp(preset, 0, kTnShotPresetCount - 1);
  const TnShotPreset& row = kRows[clamped];
  std::vector<TnShotWrite> w = {
      {tp::renderLook, static_cast<float>(row.renderLook), true, false},
      {tp::renderLook, 0.0f, false, true},
      {tp::funnelDarkness, row.funnelDarkness, false, false},
      {tp::maxWind, row.maxWind, false, false},
      {tp::stormCloud, 1.0f, true, false},
      {tp::lightning, 1.0f, true, false},
      {tp::strikesPerMinute, row.strikesPerMinute, false, false},
      {tp::lightningBrightness, row.lightningBrightness, false, false},
      {tp::rain, row.rain ? 1.0f : 0.0f, true, false},
      {tp::suctionCount, clamped == 1 ? 3.0f : 5.0f, true, false},
      {tp::solverMode, 1.0f, true, false},
      {tp::gridRes, 160.0f, true, false},
      {tp::analyticShare, 0.3f, false, false},
      {tp::forcing, 1.5f, false, false},
      {tp::vorticity, 1.5f, false, false},
  };
  if (row.rain) w.push_back({tp::rainDropsK, row.rainDropsK, false, false});
  return w;
}

const TnShotPreset& ApplyShotPreset(TornadoObj& object, TimeValue t, int preset) {
  IParamBlock2* pb = object.pblock2;
  for (const TnShotWrite& w : ShotPresetWrites(preset)) {
    // This entry's id and value are not used; its place in the list is what counts. It runs even
    // without a block, when the other writes are skipped.
    if (w.lookPreset) {
      object.ApplyLookPreset(t);
    } else if (pb && w.isInt) {
      pb->SetValue(static_cast<ParamID>(w.id), 0, static_cast<int>(w.value));
    } else if (pb) {
      pb->SetValue(static_cast<ParamID>(w.id), 0, w.value);
    }
  }
  return ShotPresetRow(preset);
}
