#pragma once
// Cameras as far as the plug-in reads them: the field of view at a time (radians, horizontal),
// keyed through a float controller (reference 0).
#include "host/BuiltinClassIDs.h"
#include "host/Object.h"
#include "host/SuperClassID.h"

class Control;

struct CameraState {
  BOOL isOrtho = FALSE;
  float fov = 0.7853982f;
  float tdist = 160.0f;
  BOOL manualClip = FALSE;
  float hither = 1.0f;
  float yon = 1000.0f;
};

class CameraObject : public Object {
 public:
  SClass_ID SuperClassID() override { return CAMERA_CLASS_ID; }
  virtual RefResult EvalCameraState(TimeValue t, Interval& valid, CameraState* cs) = 0;
  virtual void SetFOV(TimeValue t, float f) = 0;
  virtual float GetFOV(TimeValue t, Interval& valid) = 0;
  float GetFOV(TimeValue t) {
    Interval valid = FOREVER;
    return GetFOV(t, valid);
  }
};

class GenCamera : public CameraObject {};

namespace host {

/// The host's free camera.
class FreeCamera : public GenCamera {
 public:
  /// Makes the field-of-view controller (45 degrees).
  FreeCamera();

  void GetClassName(MSTR& name, bool localized = true) const override;
  Class_ID ClassID() override { return Class_ID(SIMPLE_CAM_CLASS_ID, 0); }
  const MCHAR* GetObjectName(bool localized = true) const override;
  RefResult EvalCameraState(TimeValue t, Interval& valid, CameraState* cs) override;
  void SetFOV(TimeValue t, float f) override;
  float GetFOV(TimeValue t, Interval& valid) override;
  using GenCamera::GetFOV;
  Control* FovController() const { return fov_; }

  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override;
  int NumSubs() override { return 1; }
  Animatable* SubAnim(int i) override;
  MSTR SubAnimName(int i, bool localized = true) override;
  ReferenceTarget* Clone(RemapDir& remap) override;

 protected:
  void SetReference(int i, RefTargetHandle rtarg) override;

 private:
  Control* fov_ = nullptr;
};

/// The host's target camera: a free camera's field of view, looking along its node's -z at the
/// node's target (the node's transform is set to look at it).
class TargetCamera : public FreeCamera {
 public:
  void GetClassName(MSTR& name, bool localized = true) const override;
  Class_ID ClassID() override { return Class_ID(LOOKAT_CAM_CLASS_ID, 0); }
  ReferenceTarget* Clone(RemapDir& remap) override;
};

}  // namespace host
