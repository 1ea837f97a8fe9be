#pragma once
// The descriptors of the wind space warp and its binding, the block "WindParams" and the create
// callback of the space warp.
#include "host/MouseCallBack.h"
#include "host/ParamBlockDesc2.h"
#include "plugin/TornadoObjClassDesc.h"

class TornadoWindObj;

/// Shares the tornado descriptor's category, module handle and deletion.
class TornadoWindDesc : public TornadoObjClassDesc {
 public:
  int IsPublic() override { return TRUE; }
  /// A new TornadoWindObj with its block, or nullptr.
  void* Create(BOOL loading = FALSE) override;
  const MCHAR* ClassName() override { return L"QuorvaneTornado Wind"; }
  const MCHAR* NonLocalizedClassName() override { return L"QuorvaneTornado Wind"; }
  const MCHAR* InternalName() override { return L"QuorvaneTornadoWind"; }
  SClass_ID SuperClassID() override;
  Class_ID ClassID() override;
};

/// Not on the Create panel: bindings are made by the space warp.
class TornadoWindModDesc : public ClassDesc {
 public:
  int IsPublic() override { return FALSE; }
  /// A new TornadoWindMod with no references, or nullptr.
  void* Create(BOOL loading = FALSE) override;
  const MCHAR* ClassName() override { return L"QuorvaneTornadoWindBinding"; }
  const MCHAR* NonLocalizedClassName() override { return L"QuorvaneTornadoWindBinding"; }
  SClass_ID SuperClassID() override;
  Class_ID ClassID() override;
  const MCHAR* Category() override { return L""; }
};

/// Creating the space warp: the first click places it, the drag sets the icon size.
class TornadoWindCreateCB : public CreateMouseCallBack {
 public:
  int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) override;

  TornadoWindObj* object = nullptr;  // the object being created
  Point3 firstPoint;                 // world, scene units
  IPoint2 firstMouse;
};

/// The plug-in's statics of the wind (each made on first use, at load).
TornadoWindDesc& TheTornadoWindDesc();
TornadoWindModDesc& TheTornadoWindModDesc();
ParamBlockDesc2& WindParamsDesc();
TornadoWindCreateCB& TheTornadoWindCreateCB();
