#include "sim/FrameCache.h"

#include <utility>

void TnFrameCache::Clear() {
  frames.clear();
  order.clear();
  bytes = 0;
}

const TnCachedFrame* TnFrameCache::Find(int32_t frame) const {
  const auto it = frames.find(frame);
  return it == frames.end() ? nullptr : &it->second;
}

bool TnFrameCache::Remove(int32_t frame) {
  const auto it = frames.find(frame);
  if (it == frames.end()) return false;
  bytes -= it->second.Bytes();
  frames.erase(it);
  return true;
}

bool TnFrameCache::Store(int32_t frame, TnCachedFrame& entry, uint64_t budget, bool mustKeep) {
  Remove(frame);
  const uint64_t need = entry.Bytes();
  // A frame stored twice is listed twice; its older listing evicts it, the later one then finds
  // nothing to remove. Eviction thus follows the order of stores, not of frames.
  while (!order.empty() && bytes + need > budget) {
    const int32_t oldest = order.front();
    order.pop_front();
    Remove(oldest);
  }
  if (bytes + need > budget && !mustKeep) return false;
  bytes += need;
  frames[frame] = std::move(entry);
  order.push_back(frame);
  return true;
}

uint64_t TnCacheBudgetBytes(int32_t cacheMB) {
  return cacheMB > 0 ? static_cast<uint64_t>(cacheMB) * 1048576u : 0u;
}
