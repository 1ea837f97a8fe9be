#pragma once
// The host's default transform controller: position, rotation and scale tracks (references 0, 1
// and 2, each a keyed controller). Its local transform is scale, then rotation, then
// translation: p * S * R + T.
#include "host/BuiltinClassIDs.h"
#include "host/Control.h"
#include "host/Matrix3.h"

namespace host {

class PRSControl : public Control {
 public:
  /// Makes the three default tracks.
  PRSControl();

  /// The local transform at t; valid (when given) is narrowed to where it holds.
  Matrix3 LocalTM(TimeValue t, Interval* valid = nullptr);
  /// Sets the local transform at t by setting each track (keys while animating). A matrix with
  /// shear keeps only its nearest scale and rotation; a mirroring one gets a negative x scale.
  void SetLocalTM(TimeValue t, const Matrix3& tm);

  void GetClassName(MSTR& name, bool localized = true) const override;
  Class_ID ClassID() override { return Class_ID(PRS_CONTROL_CLASS_ID, 0); }
  SClass_ID SuperClassID() override { return CTRL_MATRIX3_CLASS_ID; }
  /// val is a Matrix3*: RELATIVE multiplies the local transform onto it (it holds the parent's
  /// transform), ABSOLUTE replaces it.
  void GetValue(TimeValue t, void* val, Interval& valid,
                GetSetMethod method = CTRL_ABSOLUTE) override;
  /// val is a Matrix3* holding the new local transform.
  void SetValue(TimeValue t, void* val, int commit = 1,
                GetSetMethod method = CTRL_ABSOLUTE) override;
  Control* GetPositionController() override { return tracks_[0]; }
  Control* GetRotationController() override { return tracks_[1]; }
  Control* GetScaleController() override { return tracks_[2]; }
  BOOL SetPositionController(Control* c) override;
  BOOL SetRotationController(Control* c) override;
  BOOL SetScaleController(Control* c) override;
  BOOL IsAnimated() override;

  int NumRefs() override { return 3; }
  RefTargetHandle GetReference(int i) override;
  int NumSubs() override { return 3; }
  Animatable* SubAnim(int i) override { return GetReference(i); }
  MSTR SubAnimName(int i, bool localized = true) override;
  ReferenceTarget* Clone(RemapDir& remap) override;

 protected:
  void SetReference(int i, RefTargetHandle rtarg) override;

 private:
  BOOL SetTrack(int i, Control* c, SClass_ID sclass);

  Control* tracks_[3] = {nullptr, nullptr, nullptr};
};

}  // namespace host
