/*
 * Keeps a light's switch, intensity and colour as plain values that do not vary with time, and
 * copies them into a LightState on request. Each setter stores its value and then sends
 * REFMSG_CHANGE to the dependents; Load fills the same fields without sending one. The spot light
 * reuses the omni's fields and chunk format, and adds only its type and two cone angles.
 */
#include "host/LightObject.h"

#include "host/ILoad.h"
#include "host/ISave.h"
#include "host/RemapDir.h"

namespace host {

namespace {
constexpr USHORT kLightChunk = 0x0100;
}

void OmniLight::GetClassName(MSTR& name, bool) const {
  name = L"Omni";
}

const MCHAR* OmniLight::GetObjectName(bool) const {
  return L"Omni";
}

RefResult OmniLight::EvalLightState(TimeValue, Interval&, LightState* ls) {
  if (!ls) return REF_FAIL;
  ls->type = OMNI_LGT;
  ls->on = on_ ? TRUE : FALSE;
  ls->intens = intensity_;
  ls->color = Color(colour_);
  return REF_SUCCEED;
}

void OmniLight::SetUseLight(int onOff) {
  on_ = onOff != 0;
  NotifyDependents(FOREVER, PART_OBJ, REFMSG_CHANGE);
}

void OmniLight::SetIntensity(TimeValue, float f) {
  intensity_ = f;
  NotifyDependents(FOREVER, PART_OBJ, REFMSG_CHANGE);
}

void OmniLight::SetRGBColor(TimeValue, const Point3& rgb) {
  colour_ = rgb;
  NotifyDependents(FOREVER, PART_OBJ, REFMSG_CHANGE);
}

void OmniLight::CopyValuesTo(OmniLight& copy) const {
  copy.on_ = on_;
  copy.intensity_ = intensity_;
  copy.colour_ = colour_;
}

ReferenceTarget* OmniLight::Clone(RemapDir& remap) {
  auto* copy = new OmniLight;
  CopyValuesTo(*copy);
  BaseClone(this, copy, remap);
  return copy;
}

IOResult OmniLight::Save(ISave* isave) {
  // The order of these five floats is the file format, and Load reads them back by the same
  // positions.
  const float v[5] = {on_ ? 1.0f : 0.0f, intensity_, colour_.x, colour_.y, colour_.z};
  ULONG nb = 0;
  isave->BeginChunk(kLightChunk);
  const IOResult r = isave->Write(v, sizeof(v), &nb);
  isave->EndChunk();
  return r;
}

IOResult OmniLight::Load(ILoad* iload) {
  IOResult res;
  while ((res = iload->OpenChunk()) == IO_OK) {
    IOResult r = IO_OK;
    if (iload->CurChunkID() == kLightChunk) {
      float v[5];
      ULONG nb = 0;
      // Only a chunk of exactly 20 bytes (five floats) is accepted; any other length fails the
      // load and leaves the fields as they were.
      r = iload->CurChunkLengthLL() == sizeof(v) ? iload->Read(v, sizeof(v), &nb) : IO_ERROR;
      if (r == IO_OK) {
        on_ = v[0] != 0.0f;
        intensity_ = v[1];
        colour_ = Point3(v[2], v[3], v[4]);
      }
    }
    iload->CloseChunk();
    if (r != IO_OK) return IO_ERROR;
  }
  return res == IO_ERROR ? IO_ERROR : IO_OK;
}

void TargetSpotLight::GetClassName(MSTR& name, bool) const {
  name = L"Target Spot";
}

const MCHAR* TargetSpotLight::GetObjectName(bool) const {
  return L"Spot";
}

RefResult TargetSpotLight::EvalLightState(TimeValue t, Interval& valid, LightState* ls) {
  const RefResult r = OmniLight::EvalLightState(t, valid, ls);
  // Leaving here on failure also covers a null ls, which the base refuses, before the lines below
  // write to it.
  if (r != REF_SUCCEED) return r;
  ls->type = SPOT_LGT;
  ls->hotsize = 43.0f;
  ls->fallsize = 45.0f;
  return REF_SUCCEED;
}

ReferenceTarget* TargetSpotLight::Clone(RemapDir& remap) {
  auto* copy = new TargetSpotLight;
  CopyValuesTo(*copy);
  BaseClone(this, copy, remap);
  return copy;
}

}  // namespace host
