#pragma once
// The binding of an object to the wind space warp: when the object is a particle system, its
// particles get the space warp's field for the evaluation. It moves no geometry.
#include "host/SimpleWSMMod.h"
#include "wind/TornadoWindField.h"

inline constexpr Class_ID TORNADO_WIND_MOD_CLASS_ID(0x5e2c1c04, 0x2b8e41da);

class TornadoWindMod : public SimpleWSMMod {
 public:
  /// A binding with no references (loading sets them).
  TornadoWindMod() = default;
  /// A binding to obj shown by node.
  TornadoWindMod(INode* node, TornadoWindObj* obj);

  void DeleteThis() override { delete this; }
  void GetClassName(MSTR& name, bool localized = true) const override;
  SClass_ID SuperClassID() override { return WSM_CLASS_ID; }
  Class_ID ClassID() override { return TORNADO_WIND_MOD_CLASS_ID; }
  ReferenceTarget* Clone(RemapDir& remap) override;
  const MCHAR* GetObjectName(bool localized = true) const override;
  /// Hands the field to a particle system (interface I_PARTICLEOBJ) with its time cache reset.
  void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) override;
  /// The identity: the binding moves no point.
  Deformer& GetDeformer(TimeValue t, ModContext& mc, Matrix3& mat, Matrix3& invmat) override;
  /// [t, t]: the wind changes with every time.
  Interval GetValidity(TimeValue t) override { return Interval(t, t); }

  TornadoWindField field;
};
