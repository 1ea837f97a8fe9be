#pragma once
// Lights as far as the plug-in reads them: on or off, intensity and colour, evaluated into a
// LightState at a time.
#include "host/BuiltinClassIDs.h"
#include "host/Color.h"
#include "host/Matrix3.h"
#include "host/Object.h"
#include "host/SuperClassID.h"

enum LightType { OMNI_LGT = 0, SPOT_LGT = 1, DIRECT_LGT = 2, AMBIENT_LGT = 3 };

struct LightState {
  LightType type = OMNI_LGT;
  Matrix3 tm;
  Color color{1.0f, 1.0f, 1.0f};
  float intens = 1.0f;
  float hotsize = 0.0f;
  float fallsize = 0.0f;
  int on = TRUE;
  int shadow = FALSE;
  int ambientOnly = FALSE;
  int affectDiffuse = TRUE;
  int affectSpecular = TRUE;
};

class LightObject : public Object {
 public:
  SClass_ID SuperClassID() override { return LIGHT_CLASS_ID; }
  /// The light at t; REF_SUCCEED when it could be evaluated.
  virtual RefResult EvalLightState(TimeValue t, Interval& valid, LightState* ls) = 0;
};

class GenLight : public LightObject {
 public:
  virtual void SetUseLight(int onOff) = 0;
  virtual BOOL GetUseLight() = 0;
  virtual void SetIntensity(TimeValue t, float f) = 0;
  virtual float GetIntensity(TimeValue t, Interval& valid) = 0;
  float GetIntensity(TimeValue t) {
    Interval valid = FOREVER;
    return GetIntensity(t, valid);
  }
  virtual void SetRGBColor(TimeValue t, const Point3& rgb) = 0;
  virtual Point3 GetRGBColor(TimeValue t, Interval& valid) = 0;
  Point3 GetRGBColor(TimeValue t) {
    Interval valid = FOREVER;
    return GetRGBColor(t, valid);
  }
};

namespace host {

/// The host's omni light.
class OmniLight : public GenLight {
 public:
  void GetClassName(MSTR& name, bool localized = true) const override;
  Class_ID ClassID() override { return Class_ID(OMNI_LIGHT_CLASS_ID, 0); }
  const MCHAR* GetObjectName(bool localized = true) const override;
  RefResult EvalLightState(TimeValue t, Interval& valid, LightState* ls) override;
  void SetUseLight(int onOff) override;
  BOOL GetUseLight() override { return on_ ? TRUE : FALSE; }
  void SetIntensity(TimeValue t, float f) override;
  float GetIntensity(TimeValue, Interval&) override { return intensity_; }
  using GenLight::GetIntensity;
  void SetRGBColor(TimeValue t, const Point3& rgb) override;
  Point3 GetRGBColor(TimeValue, Interval&) override { return colour_; }
  using GenLight::GetRGBColor;
  ReferenceTarget* Clone(RemapDir& remap) override;
  IOResult Save(ISave* isave) override;
  IOResult Load(ILoad* iload) override;

 protected:
  /// Copies the values every light of this kind has.
  void CopyValuesTo(OmniLight& copy) const;

 private:
  bool on_ = true;
  float intensity_ = 1.0f;
  Point3 colour_{1.0f, 1.0f, 1.0f};
};

/// The host's target spot: an omni's values, shining along its node's -z at what the node looks
/// at (the scene files aim it through the node's transform), hotspot 43 and falloff 45 degrees.
class TargetSpotLight : public OmniLight {
 public:
  void GetClassName(MSTR& name, bool localized = true) const override;
  Class_ID ClassID() override { return Class_ID(SPOT_LIGHT_CLASS_ID, 0); }
  const MCHAR* GetObjectName(bool localized = true) const override;
  RefResult EvalLightState(TimeValue t, Interval& valid, LightState* ls) override;
  ReferenceTarget* Clone(RemapDir& remap) override;
};

}  // namespace host
