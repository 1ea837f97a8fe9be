#pragma once
// A 3-D texture map of where the storm's rain has wetted the surfaces: white where wet, black
// where dry. Once the rain starts a wet front runs down every object from its top, with a
// noisy, soft edge, and in the third mode running streaks trail below it. It depends only on
// the shading point, its normal, its node and the time; it reads nothing of the tornado.
#include <mutex>
#include <unordered_map>

#include "host/IParamBlock2.h"
#include "host/Texmap.h"
#include "wetmap/WetShading.h"

class INode;

inline constexpr Class_ID TORNADO_WET_CLASS_ID(0x5e2c1c02, 0x2b8e41d8);

/// Ids of "WetParams".
namespace wetp {
constexpr ParamID mode = 0;
constexpr ParamID rainStartFrame = 1;
constexpr ParamID frontSpeed = 2;
constexpr ParamID topHeight = 3;
constexpr ParamID streakWidth = 4;
constexpr ParamID streakSpeed = 5;
constexpr ParamID amount = 6;
constexpr ParamID frontSoftness = 7;
}  // namespace wetp

class TornadoWetMap : public Texmap {
 public:
  /// A new map with its block at the defaults and an empty validity.
  TornadoWetMap();

  void DeleteThis() override { delete this; }
  void GetClassName(MSTR& name, bool localized = true) const override;
  SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
  Class_ID ClassID() override { return TORNADO_WET_CLASS_ID; }
  int NumSubs() override { return 1; }
  Animatable* SubAnim(int) override { return pblock; }
  MSTR SubAnimName(int, bool localized = true) override;
  int NumParamBlocks() override { return 1; }
  IParamBlock2* GetParamBlock(int) override { return pblock; }
  IParamBlock2* GetParamBlockByID(BlockID id) override;
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int) override { return pblock; }
  RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                             RefMessage message, BOOL propagate) override;
  ReferenceTarget* Clone(RemapDir& remap) override;

  /// MTLREQ_XYZ: the map needs the shading point.
  ULONG LocalRequirements(int) override { return MTLREQ_XYZ; }
  void Update(TimeValue t, Interval& valid) override;
  void Reset() override;
  Interval Validity(TimeValue t) override { return Interval(t, t); }
  ParamDlg* CreateParamDlg(HWND hwMtlEdit, IMtlParams* imp) override;

  /// (m, m, m) with alpha 1, m = EvalMono.
  AColor EvalColor(ShadeContext& sc) override;
  /// The wetness in [0, amount] at the sample. Any number of threads.
  float EvalMono(ShadeContext& sc) override;

  /// The eight parameters at t; a value that cannot be read keeps its default.
  tn::TnWetSettings ReadSettings(TimeValue t);
  /// The highest world z (metres) of node's object at t, cached per node for one time; fallback
  /// for no node, a node without an object, or an object without extent. Locks the map.
  float WetTopHeight(INode* node, TimeValue t, float fallback);
  /// Nodes in the top-height cache (a test hook).
  size_t CachedTops();

  IParamBlock2* pblock = nullptr;
  Interval ivalid;

 protected:
  void SetReference(int, RefTargetHandle rtarg) override;

 private:
  std::mutex topMutex_;
  std::unordered_map<INode*, float> tops_;
  TimeValue topTime_ = TIME_NegInfinity;
};
