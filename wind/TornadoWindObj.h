#pragma once
// The wind space warp: lends the tornado's wind to other particle systems. Binding an object
// makes a TornadoWindMod whose field pulls each particle toward the analytic wind at the
// particle; systems that ask for a force field directly get a TornadoWindField of their own.
#include "host/SimpleWSMObject.h"

inline constexpr Class_ID TORNADO_WIND_CLASS_ID(0x5e2c1c03, 0x2b8e41d9);

/// Ids of "WindParams".
namespace windp {
constexpr ParamID tornado = 0;   // the picked tornado node
constexpr ParamID strength = 1;  // 1/s
constexpr ParamID iconSize = 2;  // scene units
}  // namespace windp

class TornadoWindObj : public SimpleWSMObject2 {
 public:
  /// A new space warp with its block at the defaults.
  TornadoWindObj();

  void DeleteThis() override { delete this; }
  void GetClassName(MSTR& name, bool localized = true) const override;
  Class_ID ClassID() override { return TORNADO_WIND_CLASS_ID; }
  void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = nullptr) override;
  void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = nullptr) override;
  /// The block, whatever the index.
  IParamBlock2* GetParamBlock(int) override { return pblock2; }
  ReferenceTarget* Clone(RemapDir& remap) override;
  CreateMouseCallBack* GetCreateMouseCallBack() override;
  const MCHAR* GetObjectName(bool localized = true) const override;
  /// A new binding modifier for this space warp shown by node; the caller owns it.
  Modifier* CreateWSMMod(INode* node) override;
  /// A new force field of this space warp; the caller frees it with DeleteThis.
  ForceField* GetForceField(INode* node) override;
  /// The icon: a tapering funnel of 4 rings of 12 vertices, `iconSize` high.
  void BuildMesh(TimeValue t) override;
};
