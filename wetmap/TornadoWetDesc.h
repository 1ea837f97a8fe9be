#pragma once
// The wet map's class descriptor and its block "WetParams".
#include "host/ParamBlockDesc2.h"
#include "plugin/TornadoObjClassDesc.h"

/// Shares the tornado descriptor's module handle and deletion.
class TornadoWetDesc : public TornadoObjClassDesc {
 public:
  int IsPublic() override { return TRUE; }
  /// A new TornadoWetMap, or nullptr.
  void* Create(BOOL loading = FALSE) override;
  const MCHAR* ClassName() override { return L"QuorvaneTornado Wet"; }
  const MCHAR* NonLocalizedClassName() override { return L"QuorvaneTornado Wet"; }
  const MCHAR* InternalName() override { return L"QuorvaneTornadoWet"; }
  SClass_ID SuperClassID() override;
  Class_ID ClassID() override;
  const MCHAR* Category() override;
};

/// The plug-in's wet map descriptor (made on first use, at load).
TornadoWetDesc& TheTornadoWetDesc();
/// The description "WetParams" (made on first use, at load, after the descriptor).
ParamBlockDesc2& WetParamsDesc();
