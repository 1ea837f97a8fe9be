#pragma once
// The vortex's wind at a piece, in the host's point type, for the destruction's CPU passes.
#include "host/Point3.h"
#include "vortex/VortexModel.h"

/// The smooth wind (m/s) of v at the point p (m); the same as tn::VortexParams::WindAt.
inline Point3 TnWindAt(const tn::VortexParams& v, const Point3& p) {
  const tn::V3f w = VortexWindAt(v, p.x, p.y, p.z);
  return Point3(w.x, w.y, w.z);
}
