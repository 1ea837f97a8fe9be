#pragma once
// The hybrid fluid grid as the particle step calls it: once per frame TnEnsureGrid (grid on) or
// TnFreeGrid (grid off but still allocated); every substep, after emission and before motion,
// TnGridStep. Particle motion then reads the velocity arrays through tn::GridRef, only while the
// grid is allocated.
#include <string>

#include "plugin/SettingsRecords.h"
#include "plugin/VortexParams.h"

struct TnSimContext;

/// Sizes, (re)allocates and places the grid for the frame's vortex. False, with the "grid"
/// error text, only when a device allocation failed.
bool TnEnsureGrid(TnSimContext* context, const tn::VortexParams& vortex, const TnGridSettings& grid,
                  std::string* error);
/// One grid substep of dt seconds for the substep's vortex.
void TnGridStep(TnSimContext* context, const tn::VortexParams& vortex, const TnGridSettings& grid,
                float dt);
/// Frees the grid's arrays and clears its allocated and origin flags.
void TnFreeGrid(TnSimContext* context);
