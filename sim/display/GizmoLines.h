#pragma once
// The funnel's gizmo in the viewport: its axis from the ground to the cloud base and three
// rings (core, dust pickup, core at the cloud base), as a line list in the node's object space.
// Inputs in world metres; u scales to scene units and inverse takes world to object space.
#include <vector>

#include "host/Matrix3.h"
#include "host/Point3.h"
#include "vortex/VortexParams.h"

/// Where AddCircleLines appends and how it maps metres to the node's object space.
struct TnCircleContext {
  std::vector<Point3>* list = nullptr;
  const float* unitsPerMetre = nullptr;
  const Matrix3* inverse = nullptr;
};

/// A 48-segment circle of radius r (m) around (cx, cy) at height cz (m).
void AddCircleLines(const TnCircleContext& context, float cx, float cy, float cz, float r);
/// Replaces list with the funnel axis (24 segments following the lean, no rope wobble) and the
/// three rings: core radius at 0.2 m, pickupRadius x core radius at 0.2 m, (flare + 1) x core
/// radius at the cloud base.
void FunnelAxisLines(const tn::VortexParams& vortex, float pickupRadius, float unitsPerMetre,
                     const Matrix3& inverse, std::vector<Point3>& list);
