#include "vortex/WindTimeline.h"

#include <cmath>
#include <new>

namespace {

float PositiveOr(float value, float fallback) {
  return std::isfinite(value) && value > 0.0f ? value : fallback;
}

}  // namespace

std::unique_ptr<TnWindTimeline> MakeWindTimeline(const tn::VortexParams* frames, int count,
                                                 int firstFrame, float fps, float scale) {
  if (count <= 0 || frames == nullptr) return nullptr;
  // The run's frame range comes from the scene; a range too long to copy is a failed
  // preparation for the caller, not an exception across the plug-in.
  auto timeline = std::unique_ptr<TnWindTimeline>(new (std::nothrow) TnWindTimeline);
  if (!timeline) return nullptr;
  try {
    timeline->frames.assign(frames, frames + count);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  timeline->frameCount = count;
  timeline->firstFrame = firstFrame;
  timeline->fps = PositiveOr(fps, 24.0f);
  timeline->scale = PositiveOr(scale, 1.0f);
  return timeline;
}
