#pragma once
// The host's multi-material: numbered slots, each a sub-material reference with a name.
#include <vector>

#include "host/Mtl.h"

namespace host {

class MultiMaterial : public MultiMtl {
 public:
  void GetClassName(MSTR& name, bool localized = true) const override;
  Class_ID ClassID() override { return Class_ID(MULTI_CLASS_ID, 0); }
  int NumSubMtls() override { return static_cast<int>(subs_.size()); }
  Mtl* GetSubMtl(int i) override;
  void SetSubMtl(int i, Mtl* m) override;
  MSTR GetSubMtlSlotName(int i, bool localized = true) override;
  /// Slot count (0..10000); extra slots are empty, removed ones drop their material.
  void SetNumSubMtls(int n) override;
  void SetSubMtlAndName(int mtlid, Mtl* m, MSTR& subMtlName) override;
  void RemoveMtl(int mtlid) override;
  Color GetDiffuse(int mtlNum = 0, BOOL backFace = FALSE) override;

  int NumRefs() override { return NumSubMtls(); }
  RefTargetHandle GetReference(int i) override { return GetSubMtl(i); }
  int NumSubs() override { return NumSubMtls(); }
  Animatable* SubAnim(int i) override { return GetSubMtl(i); }
  ReferenceTarget* Clone(RemapDir& remap) override;
  IOResult Save(ISave* isave) override;
  IOResult Load(ILoad* iload) override;

 protected:
  void SetReference(int i, RefTargetHandle rtarg) override;

 private:
  std::vector<Mtl*> subs_;
  std::vector<MSTR> names_;
};

}  // namespace host
