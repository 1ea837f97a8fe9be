/*
 * Keeps a camera's field of view in one float controller, exposed as both reference 0 and
 * sub-animation 0. EvalCameraState reads it through GetFOV, so both give the same angle for the
 * same time. The target camera reuses all of this and differs in its names, its ids and the type
 * its Clone makes.
 */
#include "host/CameraObject.h"

#include "host/Animate.h"
#include "host/Control.h"
#include "host/RemapDir.h"

namespace host {

FreeCamera::FreeCamera() {
  // Lives to the end of the constructor, so the default value is set without making a key even
  // while the host is animating.
  AnimateSuspend noKeys;
  Control* fov = NewDefaultFloatController();
  float v = 0.7853982f;
  fov->SetValue(0, &v);
  ReplaceReference(0, fov);
}

void FreeCamera::GetClassName(MSTR& name, bool) const {
  name = L"Free Camera";
}

const MCHAR* FreeCamera::GetObjectName(bool) const {
  return L"Camera";
}

RefResult FreeCamera::EvalCameraState(TimeValue t, Interval& valid, CameraState* cs) {
  if (!cs) return REF_FAIL;
  cs->fov = GetFOV(t, valid);
  return REF_SUCCEED;
}

void FreeCamera::SetFOV(TimeValue t, float f) {
  if (fov_) fov_->SetValue(t, &f);
}

float FreeCamera::GetFOV(TimeValue t, Interval& valid) {
  // Pi/4, or 45 degrees, is the answer when reference 0 has been cleared.
  float f = 0.7853982f;
  if (fov_) fov_->GetValue(t, &f, valid);
  return f;
}

RefTargetHandle FreeCamera::GetReference(int i) {
  return i == 0 ? fov_ : nullptr;
}

void FreeCamera::SetReference(int i, RefTargetHandle rtarg) {
  if (i != 0) return;
  auto* c = dynamic_cast<Control*>(rtarg);
  // Null clears the controller; a target that is not a float controller is ignored and the old one
  // stays.
  if (!rtarg || (c && c->SuperClassID() == CTRL_FLOAT_CLASS_ID)) fov_ = c;
}

Animatable* FreeCamera::SubAnim(int i) {
  return i == 0 ? fov_ : nullptr;
}

MSTR FreeCamera::SubAnimName(int i, bool) {
  return i == 0 ? MSTR(L"FOV") : MSTR();
}

ReferenceTarget* FreeCamera::Clone(RemapDir& remap) {
  auto* copy = new FreeCamera;
  // The new camera already holds a default controller, which this replaces with the clone.
  copy->ReplaceReference(0, remap.CloneRef(fov_));
  BaseClone(this, copy, remap);
  return copy;
}

void TargetCamera::GetClassName(MSTR& name, bool) const {
  name = L"Target Camera";
}

ReferenceTarget* TargetCamera::Clone(RemapDir& remap) {
  auto* copy = new TargetCamera;
  copy->ReplaceReference(0, remap.CloneRef(FovController()));
  BaseClone(this, copy, remap);
  return copy;
}

}  // namespace host
