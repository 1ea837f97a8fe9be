#pragma once
// Materials: a name, a class, sub-materials; the standard material with its colours and the
// multi-material whose slots hold sub-materials (its references, one per slot).
#include <vector>

#include "host/BuiltinClassIDs.h"
#include "host/Color.h"
#include "host/Reference.h"
#include "host/SuperClassID.h"

class MtlBase : public ReferenceTarget {
 public:
  MSTR& GetName() { return name_; }
  const MSTR& GetName() const { return name_; }
  void SetName(const MSTR& name) { name_ = name; }
  /// The name in the scene file (chunk 0x3000); derived classes call these first.
  IOResult Save(ISave* isave) override;
  IOResult Load(ILoad* iload) override;

 protected:
  /// Reads the name chunk when the open chunk is it; true when it was.
  bool LoadNameChunk(ILoad* iload, IOResult* result);

 private:
  MSTR name_;
};

class Mtl : public MtlBase {
 public:
  SClass_ID SuperClassID() override { return MATERIAL_CLASS_ID; }
  virtual int NumSubMtls() { return 0; }
  virtual Mtl* GetSubMtl(int) { return nullptr; }
  virtual void SetSubMtl(int, Mtl*) {}
  virtual MSTR GetSubMtlSlotName(int, bool /*localized*/ = true) { return MSTR(); }
  virtual Color GetDiffuse(int /*mtlNum*/ = 0, BOOL /*backFace*/ = FALSE) {
    return Color(0.5f, 0.5f, 0.5f);
  }
};

// StdMat's GetDiffuse(TimeValue) hides Mtl's GetDiffuse(mtlNum, backFace) on purpose: a call
// with one int on a StdMat means a time, as code written for the host expects.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif

/// The standard material.
class StdMat : public Mtl {
 public:
  virtual void SetDiffuse(Color c, TimeValue t) = 0;
  virtual Color GetDiffuse(TimeValue t) = 0;
  virtual void SetAmbient(Color c, TimeValue t) = 0;
  virtual Color GetAmbient(TimeValue t) = 0;
  virtual void SetSpecular(Color c, TimeValue t) = 0;
  virtual Color GetSpecular(TimeValue t) = 0;
  virtual void SetOpacity(float v, TimeValue t) = 0;
  virtual float GetOpacity(TimeValue t) = 0;
  virtual void SetSelfIllum(float v, TimeValue t) = 0;
  virtual float GetSelfIllum(TimeValue t) = 0;
};

class StdMat2 : public StdMat {};

#if defined(__clang__)
#pragma clang diagnostic pop
#endif

/// The multi-material: numbered slots of sub-materials, each with a name.
class MultiMtl : public Mtl {
 public:
  virtual void SetNumSubMtls(int n) = 0;
  virtual void SetSubMtlAndName(int mtlid, Mtl* m, MSTR& subMtlName) = 0;
  virtual void RemoveMtl(int mtlid) = 0;
};

/// A new standard material (grey) / an empty multi-material.
StdMat2* NewDefaultStdMat();
MultiMtl* NewDefaultMultiMtl();
