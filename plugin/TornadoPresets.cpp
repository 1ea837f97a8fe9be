// The shape and look presets, applied by the next simulation (or a shot) once selected.
#include "host/IParamBlock2.h"
#include "plugin/PresetTables.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"

void TornadoObj::ApplyShapePreset(TimeValue t) {
  if (!pblock2) return;
  int p = 0;
  Interval valid = FOREVER;
  pblock2->GetValue(tp::preset, t, p, valid);
  const std::vector<TnPresetValue> values = ShapePresetValues(p);
  if (values.empty()) return;
  // Presets write at time 0 whatever t is; each write passes the accessor.
  for (const TnPresetValue& v : values) {
    if (ShapePresetWritesInt(v.id))
      pblock2->SetValue(static_cast<ParamID>(v.id), 0, static_cast<int>(v.value));
    else
      pblock2->SetValue(static_cast<ParamID>(v.id), 0, v.value);
  }
  InvalidateSimulation();
}

void TornadoObj::ApplyLookPreset(TimeValue t) {
  if (!pblock2) return;
  int p = 0;
  Interval valid = FOREVER;
  pblock2->GetValue(tp::renderLook, t, p, valid);
  if (p < 1 || p >= kLookPresetCount) return;
  const std::array<float, 5>& row = *LookPresetRow(p);
  for (size_t i = 0; i < kLookPresetIds.size(); ++i)
    pblock2->SetValue(static_cast<ParamID>(kLookPresetIds[i]), 0, row[i]);
}
