#pragma once
// Procedural mesh objects: the mesh is built by BuildMesh for a time and kept while its
// validity interval holds; asking at a time outside it builds it again. SimpleObject2 keeps
// its parameter block as reference 0.
#include "host/GeomObject.h"
#include "host/IParamBlock2.h"

class SimpleObjectBase : public GeomObject {
 public:
  /// Builds `mesh` for time t and sets `ivalid` to the interval it holds for.
  virtual void BuildMesh(TimeValue t) = 0;
  /// Builds the mesh when it is not valid at t.
  void UpdateMesh(TimeValue t);
  /// Empties the validity so that the next request builds the mesh again.
  void InvalidateMesh() { ivalid.SetEmpty(); }

  ObjectState Eval(TimeValue t) override;
  Interval ObjectValidity(TimeValue t) override;
  int CanConvertToType(Class_ID obtype) override;
  Object* ConvertToType(TimeValue t, Class_ID obtype) override;
  Mesh* GetRenderMesh(TimeValue t, INode* inode, View& view, BOOL& needDelete) override;
  void GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm = nullptr, BOOL useSel = FALSE) override;
  void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box) override;
  int NumPoints() override { return mesh.getNumVerts(); }
  Point3 GetPoint(int i) override;
  BaseInterface* GetInterface(Interface_ID id) override { return GeomObject::GetInterface(id); }
  void* GetInterface(ULONG id) override { return GeomObject::GetInterface(id); }

  Mesh mesh;
  Interval ivalid;

 private:
  bool building_ = false;
};

class SimpleObject2 : public SimpleObjectBase {
 public:
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override;
  int NumSubs() override { return 1; }
  Animatable* SubAnim(int i) override;
  MSTR SubAnimName(int i, bool localized = true) override;
  int NumParamBlocks() override { return 1; }
  IParamBlock2* GetParamBlock(int i) override { return i == 0 ? pblock2 : nullptr; }
  IParamBlock2* GetParamBlockByID(BlockID id) override;
  /// A change of the block invalidates the mesh.
  RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                             RefMessage message, BOOL propagate) override;

  IParamBlock2* pblock2 = nullptr;

 protected:
  void SetReference(int i, RefTargetHandle rtarg) override;
};
