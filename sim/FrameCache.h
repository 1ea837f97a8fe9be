#pragma once
// The frame cache of a tornado object: the display subsample of each simulated frame, keyed by
// frame, under a memory budget. Frames leave in the order they were stored, oldest first.
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

/// One cached frame: what the view read-back returned for it and where the tornado stood.
struct TnCachedFrame {
  std::vector<float> xyz;         // three floats a point, world metres
  std::vector<uint32_t> colours;  // one packed colour word a point, kind in the top byte
  float nodeX = 0.0f;             // tornado position of the frame, world metres
  float nodeY = 0.0f;
  float nodeZ = 0.0f;

  /// Bytes the entry counts against the budget: 4 per float and per colour word.
  uint64_t Bytes() const {
    return 4u * (static_cast<uint64_t>(xyz.size()) + static_cast<uint64_t>(colours.size()));
  }
};

/// Display subsamples by frame, the order they were stored in, and their byte count.
struct TnFrameCache {
  std::map<int32_t, TnCachedFrame> frames;
  std::deque<int32_t> order;  // one number per store, oldest at the front
  uint64_t bytes = 0;         // sum of Bytes() over frames

  /// Frees every entry and empties the order.
  void Clear();
  /// The entry of frame, or null.
  const TnCachedFrame* Find(int32_t frame) const;
  /// Drops the entry of frame (its number stays listed); false when there was none.
  bool Remove(int32_t frame);
  /// Stores entry (moved from) under frame, evicting the oldest listed frames while the cache
  /// would exceed budget bytes. A frame that still does not fit is kept only when mustKeep;
  /// true when it was stored.
  bool Store(int32_t frame, TnCachedFrame& entry, uint64_t budget, bool mustKeep);
  /// Number of frames held.
  int32_t Count() const { return static_cast<int32_t>(frames.size()); }
};

/// The budget of cacheMB megabytes in bytes; negative values give 0. Computed in 64 bits, so
/// that the largest budgets (64000 MB) do not wrap.
uint64_t TnCacheBudgetBytes(int32_t cacheMB);
