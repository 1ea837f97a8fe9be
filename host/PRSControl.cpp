/*
 * Builds a transform from three tracks and splits one back into them. LocalTM passes a single
 * matrix through position, rotation and scale in turn, and GetValue combines the result with the
 * caller's matrix; SetValue goes the other way through SetLocalTM. The tracks are references 0 to
 * 2 and may be null, so they are tested before use. SetTrack and SetReference both turn away a
 * controller of the wrong class for its place.
 */
#include "host/PRSControl.h"

#include <cmath>

#include "host/KeyTrack.h"
#include "host/RemapDir.h"

namespace host {

PRSControl::PRSControl() {
  ReplaceReference(0, new LinearPositionControl);
  ReplaceReference(1, new LinearRotationControl);
  ReplaceReference(2, new LinearScaleControl);
}

Matrix3 PRSControl::LocalTM(TimeValue t, Interval* valid) {
  Interval iv = FOREVER;
  Matrix3 m;
  // Applied before what is already there: translation, then rotation, then scale, so that the
  // result maps p to p * S * R + T.
  if (tracks_[0]) tracks_[0]->GetValue(t, &m, iv, CTRL_RELATIVE);
  if (tracks_[1]) tracks_[1]->GetValue(t, &m, iv, CTRL_RELATIVE);
  if (tracks_[2]) tracks_[2]->GetValue(t, &m, iv, CTRL_RELATIVE);
  // Intersecting rather than assigning keeps limits the caller had already gathered, such as those
  // of a parent transform.
  if (valid) *valid &= iv;
  return m;
}

void PRSControl::SetLocalTM(TimeValue t, const Matrix3& tm) {
  Point3 pos = tm.GetTrans();
  Point3 rows[3] = {tm[0], tm[1], tm[2]};
  Point3 s(rows[0].Length(), rows[1].Length(), rows[2].Length());
  // A mirror cannot be part of a rotation, so it goes into the x scale. Rows (-2,0,0), (0,3,0),
  // (0,0,4) give scale (-2,3,4), and dividing by it leaves the identity as rotation.
  if (tm.Parity()) s.x = -s.x;
  for (int i = 0; i < 3; ++i) {
    // An axis scaled to almost nothing has no usable direction; the unit axis stands in and avoids
    // a division by zero.
    if (std::fabs(s[i]) > 1e-30f)
      rows[i] /= s[i];
    else
      rows[i] = Point3(i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f);
  }
  Matrix3 r(rows[0], rows[1], rows[2], Point3(0.0f, 0.0f, 0.0f));
  // Shear leaves the unit rows not perpendicular, and the quaternion needs a pure rotation.
  r.Orthogonalize();
  Quat q(r);
  ScaleValue sv(s);
  if (tracks_[0]) tracks_[0]->SetValue(t, &pos);
  if (tracks_[1]) tracks_[1]->SetValue(t, &q);
  if (tracks_[2]) tracks_[2]->SetValue(t, &sv);
}

void PRSControl::GetClassName(MSTR& name, bool) const {
  name = L"Position/Rotation/Scale";
}

void PRSControl::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method) {
  if (!val) return;
  Matrix3* m = static_cast<Matrix3*>(val);
  const Matrix3 local = LocalTM(t, &valid);
  *m = method == CTRL_RELATIVE ? local * *m : local;
}

void PRSControl::SetValue(TimeValue t, void* val, int, GetSetMethod) {
  if (val) SetLocalTM(t, *static_cast<Matrix3*>(val));
}

BOOL PRSControl::SetTrack(int i, Control* c, SClass_ID sclass) {
  // Null is refused here, so the public setters can replace a track but not clear it.
  if (!c || c->SuperClassID() != sclass) return FALSE;
  return ReplaceReference(i, c) == REF_SUCCEED ? TRUE : FALSE;
}

BOOL PRSControl::SetPositionController(Control* c) {
  return SetTrack(0, c, CTRL_POSITION_CLASS_ID);
}
BOOL PRSControl::SetRotationController(Control* c) {
  return SetTrack(1, c, CTRL_ROTATION_CLASS_ID);
}
BOOL PRSControl::SetScaleController(Control* c) {
  return SetTrack(2, c, CTRL_SCALE_CLASS_ID);
}

BOOL PRSControl::IsAnimated() {
  for (Control* c : tracks_)
    if (c && c->IsAnimated()) return TRUE;
  return FALSE;
}

RefTargetHandle PRSControl::GetReference(int i) {
  return i >= 0 && i < 3 ? tracks_[i] : nullptr;
}

void PRSControl::SetReference(int i, RefTargetHandle rtarg) {
  static constexpr SClass_ID kClass[3] = {CTRL_POSITION_CLASS_ID, CTRL_ROTATION_CLASS_ID,
                                          CTRL_SCALE_CLASS_ID};
  if (i < 0 || i >= 3) return;
  auto* c = dynamic_cast<Control*>(rtarg);
  // Null clears the track, while a target of another class leaves the present one in place.
  if (!rtarg || (c && c->SuperClassID() == kClass[i])) tracks_[i] = c;
}

MSTR PRSControl::SubAnimName(int i, bool) {
  static const wchar_t* kNames[3] = {L"Position", L"Rotation", L"Scale"};
  return i >= 0 && i < 3 ? MSTR(kNames[i]) : MSTR();
}

ReferenceTarget* PRSControl::Clone(RemapDir& remap) {
  auto* copy = new PRSControl;
  // These calls replace the default tracks that the constructor has just made for the copy.
  for (int i = 0; i < 3; ++i) copy->ReplaceReference(i, remap.CloneRef(tracks_[i]));
  BaseClone(this, copy, remap);
  return copy;
}

}  // namespace host

Control* NewDefaultMatrix3Controller() {
  return new host::PRSControl;
}
