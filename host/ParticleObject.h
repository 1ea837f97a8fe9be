#pragma once
// Particle systems: objects whose particles space warps can push. A space warp's modifier asks
// the evaluated object for this interface (GetInterface(I_PARTICLEOBJ)) and hands it a force
// field for the evaluation.
#include "host/ForceField.h"
#include "host/GeomObject.h"

/// The numeric interface id of particle systems.
constexpr ULONG I_PARTICLEOBJ = 0x10D0;

class ParticleObject : public GeomObject {
 public:
  int IsParticleSystem() override { return TRUE; }
  /// Adds a force field to the particles' motion for the current evaluation; not owned.
  virtual void ApplyForceField(ForceField* ff) = 0;
};

/// The particle interface of obj, or nullptr when it is not a particle system.
inline ParticleObject* GetParticleInterface(Object* obj) {
  return obj ? static_cast<ParticleObject*>(obj->GetInterface(I_PARTICLEOBJ)) : nullptr;
}
