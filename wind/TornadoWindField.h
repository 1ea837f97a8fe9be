#pragma once
// The force of the wind space warp: the acceleration that pulls a particle's velocity toward the
// tornado's analytic wind at the particle, at `strength` per second. One time's vortex is kept;
// another time reads the tornado again. Not locked: a particle system evaluates a field on one
// thread at a time.
#include "host/ForceField.h"
#include "vortex/VortexParams.h"

class INode;
class TornadoObj;
class TornadoWindObj;

class TornadoWindField : public ForceField {
 public:
  TornadoWindField() = default;
  /// A field of owner made for a particle system that frees it with DeleteThis.
  explicit TornadoWindField(TornadoWindObj* owner, bool freedByDeleteThis)
      : owner(owner), freedByDeleteThis_(freedByDeleteThis) {}

  /// ForceField: acceleration in scene units per tick squared at pos (scene units) for a
  /// particle moving with vel (scene units per tick); zero without a tornado.
  Point3 Force(TimeValue t, const Point3& pos, const Point3& vel, int index) override;
  /// ForceField: frees a field made by GetForceField; a binding's own field stays.
  void DeleteThis() override;

  TornadoWindObj* owner = nullptr;  // not owned
  TimeValue cachedTime = TIME_NegInfinity;
  tn::VortexParams vortex;
  bool ready = false;
  float strength = 1.5f;
  float metresPerUnit = 1.0f;

 private:
  bool freedByDeleteThis_ = false;
};

/// The first tornado under root, depth first (each child before its own children, children in
/// order), with its node in node; nullptr (and node null) when there is none.
TornadoObj* WindTornado(INode* root, INode*& node);
