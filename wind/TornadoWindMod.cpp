/*
 * Ties an object to the wind through two references, the wind object (0) and its node (1). Each
 * evaluation points the modifier's own field at the current wind and lends it to the particle
 * system. That field is a member, so its DeleteThis frees nothing and it lives only as long as the
 * modifier.
 */
#include "wind/TornadoWindMod.h"

#include "host/ParticleObject.h"
#include "host/RemapDir.h"
#include "wind/TornadoWindObj.h"

namespace {

class IdentityDeformer : public Deformer {
 public:
  Point3 Map(int, Point3 p) override { return p; }
};

}  // namespace

TornadoWindMod::TornadoWindMod(INode* node, TornadoWindObj* obj) {
  ReplaceReference(0, obj);
  ReplaceReference(1, node);
}

void TornadoWindMod::GetClassName(MSTR& name, bool) const {
  name = L"QuorvaneTornadoWindBinding";
}

const MCHAR* TornadoWindMod::GetObjectName(bool) const {
  return L"QuorvaneTornado Wind Binding";
}

ReferenceTarget* TornadoWindMod::Clone(RemapDir& remap) {
  TornadoWindMod* copy = nullptr;
  try {
    copy = new TornadoWindMod(nodeRef, dynamic_cast<TornadoWindObj*>(obRef));
  } catch (...) {
    return nullptr;
  }
  copy->SimpleWSMModClone(this);
  BaseClone(this, copy, remap);
  return copy;
}

void TornadoWindMod::ModifyObject(TimeValue t, ModContext&, ObjectState* os, INode*) {
  if (!os || !nodeRef) return;
  ParticleObject* particles = GetParticleInterface(os->obj);
  if (!particles) return;
  // The space warp as its node evaluates at t; the referenced object when that is no wind.
  auto* warp = dynamic_cast<TornadoWindObj*>(nodeRef->EvalWorldState(t).obj);
  field.owner = warp ? warp : dynamic_cast<TornadoWindObj*>(obRef);
  // Parameters or owner may have changed while t did not; the reset makes the next Force call read
  // them again.
  field.cachedTime = TIME_NegInfinity;
  particles->ApplyForceField(&field);
}

Deformer& TornadoWindMod::GetDeformer(TimeValue, ModContext&, Matrix3&, Matrix3&) {
  static IdentityDeformer identity;
  return identity;
}
