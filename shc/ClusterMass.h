#pragma once
// Mass, centre of mass and principal inertia of an actor made of several pieces, from the
// pieces' own exact convex integrals rather than from the engine's shapes.
#include <vector>

#include "fracture/V3.h"
#include "shc/engine/EngineApi.h"

namespace shc {

/// One piece of an actor: its mass frame in the actor frame (origin at its centre of mass, axes
/// along its principal axes), density (kg/m^3), volume (m^3) and principal moments per unit
/// density (m^5).
struct MassPart {
  engine::Pose frame;
  float density = 0.0f;
  float volume = 0.0f;
  V3 inertia;
};

/// The actor's mass (at least 1e-6 kg), its mass frame in the actor frame and principal
/// moments (each at least 1e-12 kg m^2). No parts gives 1e-6 kg at the actor origin.
engine::MassProperties ClusterMass(const std::vector<MassPart>& parts);

}  // namespace shc
