#pragma once
// The binding modifier of a space warp: reference 0 is the space warp object, reference 1 the
// space warp's node. Derived classes give the deformer that moves the bound object's points.
#include "host/INode.h"
#include "host/Modifier.h"
#include "host/WSMObject.h"

class SimpleWSMMod : public WSModifier {
 public:
  int NumRefs() override { return 2; }
  RefTargetHandle GetReference(int i) override {
    if (i == 0) return obRef;
    return i == 1 ? nodeRef : nullptr;
  }
  /// The deformer for time t; mat and invmat are the space warp node's transform and inverse.
  virtual Deformer& GetDeformer(TimeValue t, ModContext& mc, Matrix3& mat, Matrix3& invmat) = 0;
  /// How long the binding's effect at t holds.
  virtual Interval GetValidity(TimeValue) { return FOREVER; }
  Interval LocalValidity(TimeValue t) override { return GetValidity(t); }
  /// The host's objects carry no deformable point channel, so the default binding changes
  /// nothing; bindings that act on particle systems override this.
  void ModifyObject(TimeValue, ModContext&, ObjectState*, INode*) override {}
  /// Gives this modifier the space warp object and node of source (the clone step).
  void SimpleWSMModClone(SimpleWSMMod* source) {
    if (!source) return;
    ReplaceReference(0, source->obRef);
    ReplaceReference(1, source->nodeRef);
  }

  WSMObject* obRef = nullptr;
  INode* nodeRef = nullptr;

 protected:
  void SetReference(int i, RefTargetHandle rtarg) override {
    if (i == 0 && (!rtarg || dynamic_cast<WSMObject*>(rtarg)))
      obRef = dynamic_cast<WSMObject*>(rtarg);
    else if (i == 1 && (!rtarg || dynamic_cast<INode*>(rtarg)))
      nodeRef = dynamic_cast<INode*>(rtarg);
  }
};
