#pragma once
// Lightning of the storm: strikes at a steady rate, each flashing two to five times, shown as
// straight segments with a width and brightness plus a few flash lights. Bolt shapes come from
// a deterministic random walk and are kept in a process-wide memo, because the same strike is
// asked for by every redraw, render and export of its frames. World metres throughout.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <type_traits>
#include <vector>

#include "plugin/SettingsRecords.h"
#include "vortex/VortexParams.h"
#include "vortex/V3f.h"

/// One straight piece of a lightning channel or spark arc (32 bytes; handed to other plug-ins
/// through the bridge, so the layout is fixed).
struct TnBoltSegment {
  tn::V3f a;         // 0  start, m
  tn::V3f b;         // 12 end, m
  float width;       // 24 m
  float brightness;  // 28 0 and up; 1 is a full channel at the peak of a flash
};
static_assert(sizeof(TnBoltSegment) == 32);
static_assert(offsetof(TnBoltSegment, a) == 0 && offsetof(TnBoltSegment, b) == 12);
static_assert(offsetof(TnBoltSegment, width) == 24 && offsetof(TnBoltSegment, brightness) == 28);
static_assert(std::is_trivially_copyable_v<TnBoltSegment>);

/// The destruction's spark arcs use the very same record.
using TnArcSegment = TnBoltSegment;

/// A point light of a flash (16 bytes).
struct TnFlashLight {
  float x, y, z;    // m
  float intensity;  // 1 at a full flash
};
static_assert(sizeof(TnFlashLight) == 16);

/// One cached bolt in its own frame: x, y offsets from the funnel axis at the cloud base, z
/// absolute; brightness and intensity those of the full flash.
struct TnBolt {
  std::vector<TnBoltSegment> segments;
  std::vector<TnFlashLight> lights;
};

/// The process-wide bolt memo: key -> bolt under one mutex, held for the lookup, the build of
/// a missing bolt and the copy into the caller's hands.
class TnBoltCache {
 public:
  static constexpr size_t kCapacity = 256;

  static TnBoltCache& Instance();

  /// The bolt of key, built by build() on a miss; a miss that finds kCapacity bolts empties
  /// the memo first. Returns a copy taken under the lock.
  template <class Build>
  TnBolt Get(uint64_t key, Build&& build) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = bolts_.find(key);
    if (it == bolts_.end()) {
      if (bolts_.size() >= kCapacity) bolts_.clear();
      it = bolts_.emplace(key, build()).first;
      ++builds_;
    }
    return it->second;
  }

  /// Bolts held and bolts built so far (test and statistics hooks).
  size_t Size();
  uint64_t Builds();
  void Clear();

 private:
  std::mutex mutex_;
  std::map<uint64_t, TnBolt> bolts_;
  uint64_t builds_ = 0;
};

/// The hash of strike i of a storm: the seed of its timing, strokes and shape.
uint32_t StormStrikeHash(uint32_t index, int32_t lightningSeed);

/// Start (s) of strike i with hash sh at the interval (s) between strikes: within
/// [i interval, i interval + 0.8 interval).
float StormStrikeStart(uint32_t sh, uint32_t index, float interval);

/// Flash of strike sh at age seconds after its start: two to five decaying return strokes plus
/// the afterglow of the channel; 0 before the start.
float StormStrikeFlash(uint32_t sh, float age);

/// Every strike visible at vortex.time: the lists are cleared, then filled with the segments
/// and flash lights of each, moved onto the funnel axis at the cloud base and scaled by the
/// flash. Callers pass vortex.z as groundZ. Thread-safe; never throws.
void StormBoltsAt(const tn::VortexParams& vortex, const TnStormSettings& storm, float groundZ,
                  std::vector<TnBoltSegment>& segments, std::vector<TnFlashLight>& lights);

/// The bolt of one strike hash, from the memo or built and stored there.
TnBolt BuildBolt(uint32_t strikeHash, const tn::VortexParams& vortex, const TnStormSettings& storm,
                 float groundZ);
