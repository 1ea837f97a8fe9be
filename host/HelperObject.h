#pragma once
// Helper objects: scene markers with no geometry, such as the point helper.
#include "host/BuiltinClassIDs.h"
#include "host/Object.h"
#include "host/SuperClassID.h"

class HelperObject : public Object {
 public:
  SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
};

namespace host {

class PointHelper : public HelperObject {
 public:
  void GetClassName(MSTR& name, bool localized = true) const override;
  Class_ID ClassID() override { return Class_ID(POINTHELP_CLASS_ID, 0); }
  const MCHAR* GetObjectName(bool localized = true) const override;
  ReferenceTarget* Clone(RemapDir& remap) override;
};

}  // namespace host
