#pragma once
// How fast this computer steps the engine road's world: a 10 m cube cut into 1500 pieces whose
// bonds hold nothing, so every piece falls and moves, stepped three times ten frames through the
// same guards as the run. Measured once per process; a failed measurement is not kept.
#include <string>

/// Milliseconds of one frame per moving piece (at least 0.01). When the measurement fails,
/// failure says why and 0.1 is returned for this call only; failure is emptied otherwise.
float CalibratePhysX(std::wstring& failure);

/// Tests only: forgets the measurement.
void ResetCalibrationForTesting();
