/*
 * Checks that choosing a preset and applying it writes the right parameter values and leaves the
 * rest alone. Each test sets a selector, calls ApplyShapePreset or ApplyLookPreset, and reads the
 * parameters back. Shape presets invalidate the frame cache and raise changeCounter, while look
 * presets must do neither. Selector value 0 is Custom, which keeps the current values.
 */
#include <gtest/gtest.h>

#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"
#include "tests/plugin/PluginFixture.h"

namespace {

using tn::test::ParamFloat;
using tn::test::ParamInt;
using tn::test::PluginTest;

class TornadoPresets : public PluginTest {};

// Applies several presets in a row to one object, so each result also depends on what the one
// before left behind.
TEST_F(TornadoPresets, ShapePresetsWriteTheirTable) {
  TornadoObj* obj = NewTornado();
  obj->pblock2->SetValue(tp::preset, 0, 6);  // "Dust devil"
  // A new object starts with this flag set, so it is cleared to show that the preset sets it.
  obj->frameCacheInvalid = false;
  // Read after the selector was set, so the difference below counts only the writes made by
  // ApplyShapePreset.
  const uint64_t before = obj->changeCounter;
  obj->ApplyShapePreset(0);
  EXPECT_EQ(ParamFloat(obj, tp::cloudBase), 60.0f);
  EXPECT_EQ(ParamFloat(obj, tp::coreRadius), 3.0f);
  EXPECT_EQ(ParamFloat(obj, tp::debrisRate), 0.5f);
  EXPECT_EQ(ParamFloat(obj, tp::pickupRadius), 4.0f);
  EXPECT_EQ(ParamInt(obj, tp::lightning), 1);
  EXPECT_TRUE(obj->frameCacheInvalid);
  // Each of the 35 restarting writes, and the preset itself.
  EXPECT_EQ(obj->changeCounter, before + 36);
  // Never touched: the simulation rollout, spin, behaviour, the grid.
  obj->pblock2->SetValue(tp::spin, 0, 1);
  obj->pblock2->SetValue(tp::friction, 0, 0.9f);

  obj->pblock2->SetValue(tp::preset, 0, 0);  // Custom keeps the dust devil's values
  obj->ApplyShapePreset(0);
  EXPECT_EQ(ParamFloat(obj, tp::coreRadius), 3.0f);

  // Sets a lean of 250, which the next preset must bring back to 0.
  obj->pblock2->SetValue(tp::preset, 0, 2);  // "EF1 rope"
  obj->ApplyShapePreset(0);
  EXPECT_EQ(ParamFloat(obj, tp::leanX), 250.0f);
  EXPECT_EQ(ParamFloat(obj, tp::leanY), 0.0f);
  EXPECT_EQ(ParamInt(obj, tp::lightning), 1);
  obj->pblock2->SetValue(tp::preset, 0, 1);  // "EF3 classic wedge" resets everything
  obj->ApplyShapePreset(0);
  EXPECT_EQ(ParamFloat(obj, tp::leanX), 0.0f);
  EXPECT_EQ(ParamFloat(obj, tp::coreRadius), 40.0f);
  EXPECT_EQ(ParamFloat(obj, tp::cloudBase), 600.0f);
  EXPECT_EQ(ParamInt(obj, tp::lightning), 0);
  // The spin and friction set by hand have survived two presets.
  EXPECT_EQ(ParamInt(obj, tp::spin), 1);
  EXPECT_EQ(ParamFloat(obj, tp::friction), 0.9f);

  obj->pblock2->SetValue(tp::preset, 0, 4);  // "Multi-vortex"
  obj->ApplyShapePreset(0);
  // The count is an integer parameter, so the preset's value has to arrive as a whole 6.
  EXPECT_EQ(obj->pblock2->GetParameterType(tp::suctionCount), TYPE_INT);
  EXPECT_EQ(ParamInt(obj, tp::suctionCount), 6);
  EXPECT_EQ(ParamFloat(obj, tp::dustRate), 400.0f);
}

// Animation is on and the time is frame 50, so a write at the passed time would make a key there.
// Time 0 would then keep the default cloud base of 600 instead of 450.
TEST_F(TornadoPresets, PresetsWriteAtTimeZeroWhateverTheTime) {
  TornadoObj* obj = NewTornado();
  obj->pblock2->SetValue(tp::renderLook, 0, 3);  // "Heavy wedge"
  obj->pblock2->SetValue(tp::preset, 0, 7);      // "Waterspout"
  AnimateOn();
  obj->ApplyLookPreset(Frame(50));
  obj->ApplyShapePreset(Frame(50));
  AnimateOff();
  EXPECT_EQ(ParamFloat(obj, tp::funnelDensity, 0), 7.0f);
  EXPECT_EQ(ParamFloat(obj, tp::dustDensity, 0), 3.5f);
  EXPECT_EQ(ParamFloat(obj, tp::funnelDarkness, 0), 0.85f);
  EXPECT_EQ(ParamFloat(obj, tp::dustWarmth, 0), 0.5f);
  EXPECT_EQ(ParamFloat(obj, tp::cloudDensity, 0), 1.8f);
  EXPECT_EQ(ParamFloat(obj, tp::cloudBase, 0), 450.0f);
  EXPECT_EQ(ParamFloat(obj, tp::coreRadius, 0), 10.0f);
}

TEST_F(TornadoPresets, LookPresetsLeaveTheSimulationAlone) {
  TornadoObj* obj = NewTornado();
  obj->frameCacheInvalid = false;
  obj->pblock2->SetValue(tp::renderLook, 0, 2);  // "Dusty dusk"
  obj->ApplyLookPreset(0);
  EXPECT_EQ(ParamFloat(obj, tp::dustWarmth), 0.95f);
  EXPECT_EQ(ParamFloat(obj, tp::cloudDensity), 0.8f);
  // Still 0, as on a new object: nothing asked for a restart.
  EXPECT_EQ(obj->changeCounter, 0u);
  EXPECT_FALSE(obj->frameCacheInvalid);
  EXPECT_TRUE(obj->lookPresetPending) << "the selector marked it; the simulation clears it";

  // A hand-set density shows that Custom writes nothing over it.
  obj->pblock2->SetValue(tp::funnelDensity, 0, 11.0f);
  obj->pblock2->SetValue(tp::renderLook, 0, 0);  // Custom
  obj->ApplyLookPreset(0);
  EXPECT_EQ(ParamFloat(obj, tp::funnelDensity), 11.0f);
  EXPECT_EQ(ParamInt(obj, tp::renderLook), 0);
}

}  // namespace
