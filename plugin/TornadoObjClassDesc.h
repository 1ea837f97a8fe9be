#pragma once
// The class descriptor of the tornado object. The wind space warp's and the wet map's
// descriptors derive from it for its module handle and deletion.
#include "host/ClassDesc2.h"

class TornadoObjClassDesc : public ClassDesc2 {
 public:
  int IsPublic() override { return TRUE; }
  /// A new TornadoObj (zero-filled before construction, whatever loading says), or nullptr
  /// when it cannot be made.
  void* Create(BOOL loading = FALSE) override;
  const MCHAR* ClassName() override { return L"QuorvaneTornado"; }
  const MCHAR* NonLocalizedClassName() override { return L"QuorvaneTornado"; }
  const MCHAR* InternalName() override { return L"QuorvaneTornado"; }
  SClass_ID SuperClassID() override;
  Class_ID ClassID() override;
  const MCHAR* Category() override { return L"QuorvaneFX"; }
  /// The plug-in module.
  HINSTANCE HInstance() override;
};

/// The plug-in's tornado descriptor (made on first use, at load).
TornadoObjClassDesc& TheTornadoObjClassDesc();
