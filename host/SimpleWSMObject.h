#pragma once
// Space warp objects with a procedural icon mesh: the mesh is built by BuildMesh for a time and
// kept while its validity holds. SimpleWSMObject2 keeps its one parameter block as reference 0
// and takes a block set through any index as that one.
#include "host/IParamBlock2.h"
#include "host/Mesh.h"
#include "host/WSMObject.h"

class SimpleWSMObject : public WSMObject {
 public:
  /// Builds `mesh` for time t and sets `ivalid` to the interval it holds for.
  virtual void BuildMesh(TimeValue t) = 0;
  /// Builds the mesh when it is not valid at t.
  void UpdateMesh(TimeValue t) {
    if (ivalid.InInterval(t) || building_) return;
    // A BuildMesh that sets no validity holds for its own time only.
    building_ = true;
    ivalid.SetEmpty();
    BuildMesh(t);
    if (ivalid.Empty()) ivalid.SetInstant(t);
    building_ = false;
  }
  /// Empties the validity so that the next request builds the mesh again.
  void InvalidateMesh() { ivalid.SetEmpty(); }

  ObjectState Eval(TimeValue t) override {
    UpdateMesh(t);
    return ObjectState(this);
  }
  Interval ObjectValidity(TimeValue t) override {
    UpdateMesh(t);
    return ivalid;
  }
  void GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm = nullptr, BOOL = FALSE) override {
    UpdateMesh(t);
    box = mesh.getBoundingBox(tm);
  }
  void GetLocalBoundBox(TimeValue t, INode*, ViewExp*, Box3& box) override {
    UpdateMesh(t);
    box = mesh.getBoundingBox();
  }
  int NumPoints() override { return mesh.getNumVerts(); }
  Point3 GetPoint(int i) override {
    return i >= 0 && i < mesh.getNumVerts() ? mesh.getVert(i) : Point3();
  }

  Mesh mesh;
  Interval ivalid;

 private:
  bool building_ = false;
};

class SimpleWSMObject2 : public SimpleWSMObject {
 public:
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int i) override { return i == 0 ? pblock2 : nullptr; }
  int NumSubs() override { return 1; }
  Animatable* SubAnim(int i) override { return i == 0 ? pblock2 : nullptr; }
  MSTR SubAnimName(int i, bool = true) override { return i == 0 ? MSTR(L"Parameters") : MSTR(); }
  int NumParamBlocks() override { return 1; }
  IParamBlock2* GetParamBlock(int i) override { return i == 0 ? pblock2 : nullptr; }
  IParamBlock2* GetParamBlockByID(BlockID id) override { return id == 0 ? pblock2 : nullptr; }
  /// A change of the block invalidates the mesh.
  RefResult NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID&, RefMessage message,
                             BOOL) override {
    if (hTarget == pblock2 && message == REFMSG_CHANGE) {
      InvalidateMesh();
      InvalidateUI();
    }
    return REF_SUCCEED;
  }

  IParamBlock2* pblock2 = nullptr;

 protected:
  void SetReference(int, RefTargetHandle rtarg) override {
    if (!rtarg || dynamic_cast<IParamBlock2*>(rtarg)) pblock2 = dynamic_cast<IParamBlock2*>(rtarg);
  }
};
