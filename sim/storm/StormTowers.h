#pragma once
// Convective towers of the storm layer: at most one tower per coarse lattice cell, jittered,
// present or absent by the coverage map, each a leaning, wobbling stack of three-sphere rings
// crowned by an anvil. The stack's distance field becomes a soft inside value.

#include <cstdint>

#include "sim/storm/StormModel.h"

/// How far inside a tower the point lies, in [0, 1]. x, y in metres from the storm centre;
/// c the normalised height in the layer; A the local layer thickness (m). Reentrant: the
/// coverage of lattice cells comes from the calling thread's own memo.
float StormTowersAt(float x, float y, float c, const TnStormModel& model, float A);

/// Tag that tells models apart in the coverage memo: FNV-1a of the fields the coverage of a
/// lattice cell depends on, never 0.
uint32_t StormModelTag(const TnStormModel& model);

/// Coverage factor (StormCoverageAt) at the centre of memo cell (i, j), cells of side
/// max(spacing, 1), through the calling thread's direct-mapped table of 2048 slots.
float StormCoverageMemo(int32_t i, int32_t j, const TnStormModel& model, uint32_t tag);

/// Test hook: turns the coverage memo off (every lookup computes) or back on, process-wide.
/// Results are identical either way.
void SetStormCoverageMemoEnabled(bool enabled);
