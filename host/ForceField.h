#pragma once
// A force field that a space warp hands to a particle system: the acceleration it gives a
// particle at a position and velocity. The particle system owns what it was given and frees it
// through DeleteThis.
#include "host/InterfaceServer.h"
#include "host/Point3.h"
#include "host/TimeValue.h"

class ForceField : public InterfaceServer {
 public:
  ~ForceField() override = default;
  /// Acceleration in scene units per tick squared at pos (scene units) for a particle moving
  /// with vel (scene units per tick); index is the particle's number.
  virtual Point3 Force(TimeValue t, const Point3& pos, const Point3& vel, int index) = 0;
  virtual void SetRandSeed(int) {}
  /// Frees the field when the particle system is done with it (the default keeps it).
  virtual void DeleteThis() {}
};
