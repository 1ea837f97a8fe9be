/*
 * Declares a material whose values are the same at all times: setters and getters accept a time
 * but ignore it. Each setter stores its value and then calls Changed, so dependents hear of it
 * after the new value is readable.
 */
#pragma once
// The host's standard material.
#include "host/Mtl.h"

namespace host {

class StdMaterial : public StdMat2 {
 public:
  StdMaterial();

  void GetClassName(MSTR& name, bool localized = true) const override;
  Class_ID ClassID() override { return Class_ID(DMTL_CLASS_ID, 0); }
  void SetDiffuse(Color c, TimeValue t) override;
  Color GetDiffuse(TimeValue) override { return diffuse_; }
  // Gives the same colour as the overload that takes a time; both arguments are ignored.
  Color GetDiffuse(int, BOOL) override { return diffuse_; }
  void SetAmbient(Color c, TimeValue t) override;
  Color GetAmbient(TimeValue) override { return ambient_; }
  void SetSpecular(Color c, TimeValue t) override;
  Color GetSpecular(TimeValue) override { return specular_; }
  void SetOpacity(float v, TimeValue t) override;
  float GetOpacity(TimeValue) override { return opacity_; }
  void SetSelfIllum(float v, TimeValue t) override;
  float GetSelfIllum(TimeValue) override { return selfIllum_; }
  ReferenceTarget* Clone(RemapDir& remap) override;
  IOResult Save(ISave* isave) override;
  IOResult Load(ILoad* iload) override;

 private:
  void Changed();

  // A new material starts mid-grey, with a bright specular colour, fully opaque and not
  // self-illuminated.
  Color diffuse_{0.5f, 0.5f, 0.5f};
  Color ambient_{0.5f, 0.5f, 0.5f};
  Color specular_{0.9f, 0.9f, 0.9f};
  float opacity_ = 1.0f;
  float selfIllum_ = 0.0f;
};

}  // namespace host
