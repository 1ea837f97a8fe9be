#pragma once
// The vortex of every frame of a run, handed to the rigid-body world.

#include <cstdint>
#include <memory>
#include <vector>

#include "vortex/VortexParams.h"

/// One vortex record per frame: frames[k] describes scene frame firstFrame + k. Readers look a
/// frame f up at clamp(f - firstFrame, 0, frameCount - 1) and mix the two neighbouring records.
struct TnWindTimeline {
  int32_t frameCount = 0;  // number of records
  int32_t firstFrame = 0;  // scene frame of record 0
  float fps = 24.0f;       // frames per second
  float scale = 1.0f;      // scene units per metre
  std::vector<tn::VortexParams> frames;
};

/// A new timeline holding copies of frames[0 .. count-1]; null when count <= 0, frames is null
/// or the copy cannot be allocated. A frame rate or scale that is not a positive finite number
/// counts as not given (24 and 1). The caller owns the result.
std::unique_ptr<TnWindTimeline> MakeWindTimeline(const tn::VortexParams* frames, int count,
                                                 int firstFrame, float fps = 24.0f,
                                                 float scale = 1.0f);
