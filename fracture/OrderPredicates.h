#pragma once
// Ordering predicates of the cell builder (corners of a cut face) and the caps (holes by x).
#include <cmath>
#include <cstdint>
#include <vector>

#include "fracture/V2.h"
#include "fracture/V3.h"

namespace shc {

/// Orders points by atan2(Dot(p - origin, a), Dot(p - origin, b)): the angle from b towards a.
struct AngleLess {
  V3 origin;
  V3 a;
  V3 b;

  float Angle(const V3& p) const {
    const V3 d = p - origin;
    return std::atan2(V3::Dot(d, a), V3::Dot(d, b));
  }
  bool operator()(const V3& p, const V3& q) const { return Angle(p) < Angle(q); }
};

/// Orders loops of indices into points by their largest x, greatest first; empty loops key -1e30.
struct LoopMaxXGreater {
  const std::vector<V2>* points = nullptr;

  static float Key(const std::vector<std::int32_t>& loop, const std::vector<V2>& pts) {
    float key = -1e30f;
    for (std::int32_t index : loop) key = std::fmax(key, pts[static_cast<std::size_t>(index)].x);
    return key;
  }
  bool operator()(const std::vector<std::int32_t>& loopA,
                  const std::vector<std::int32_t>& loopB) const {
    return Key(loopA, *points) > Key(loopB, *points);
  }
};

}  // namespace shc
