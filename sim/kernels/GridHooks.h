#pragma once
// The hybrid fluid grid as the particle step calls it: once per frame TnEnsureGrid (grid on) or
// TnFreeGrid (grid off but still allocated); every substep, after emission and before motion,
// TnGridStep. Particle motion then reads the velocity arrays through tn::GridRef, only while the
// grid is allocated. All run on the caller's thread and the default stream without waiting.
#include <string>

#include "plugin/SettingsRecords.h"
#include "vortex/VortexParams.h"

struct TnSimContext;

/// Sizes, (re)allocates and places the grid for the frame's vortex, scrolling its fields when
/// the funnel has moved by whole cells. False, with "grid: <runtime text>", when a device
/// allocation failed (the grid is then freed), or with a "grid: ..." sentence when the vortex
/// gives no usable size or place.
bool TnEnsureGrid(TnSimContext* context, const tn::VortexParams& vortex, const TnGridSettings& grid,
                  std::string* error);
/// One grid substep of dt seconds for the substep's vortex; nothing while the grid is not
/// allocated.
void TnGridStep(TnSimContext* context, const tn::VortexParams& vortex, const TnGridSettings& grid,
                float dt);
/// True when every velocity of an allocated grid is a finite number (an unallocated grid is).
/// False with "grid: ..." naming the first bad value and its cell, or the runtime's text when
/// the fields cannot be read back; the grid is then cleared, so that the next frame starts it
/// from rest.
bool TnCheckGrid(TnSimContext* context, std::string* error);
/// Frees the grid's arrays and clears its allocated and origin flags; null is ignored.
void TnFreeGrid(TnSimContext* context);
/// Zeroes every field of an allocated grid and forgets its place, as after a fresh allocation,
/// so that a restarted run repeats the first one. A grid that cannot be cleared is freed.
void TnClearGrid(TnSimContext* context);
