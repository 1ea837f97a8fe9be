/*
 * Connects the wetness formula in tn::WetMono to the host's texture map interface. For each sample
 * EvalMono reads the parameters, turns the time into seconds of rain, brings point and normal into
 * world space, looks up the object's top and passes all of it on; EvalColor repeats the result as
 * grey. The tops are cached for one time behind a mutex, since samples come from several threads.
 */
#include "wetmap/TornadoWetMap.h"

#include <algorithm>

#include "host/AutoMParamDlg.h"
#include "host/INode.h"
#include "host/RemapDir.h"
#include "host/TimeValue.h"
#include "host/Units.h"
#include "wetmap/TornadoWetDesc.h"

TornadoWetMap::TornadoWetMap() {
  // The description has to exist before the next call, which makes the blocks from the
  // descriptions belonging to the descriptor.
  WetParamsDesc();
  TheTornadoWetDesc().MakeAutoParamBlocks(this);
  ivalid.SetEmpty();
}

void TornadoWetMap::GetClassName(MSTR& name, bool) const {
  name = L"QuorvaneTornado Wet";
}

MSTR TornadoWetMap::SubAnimName(int, bool) {
  return MSTR(L"Parameters");
}

IParamBlock2* TornadoWetMap::GetParamBlockByID(BlockID id) {
  return pblock && pblock->ID() == id ? pblock : nullptr;
}

// Null clears the block and a parameter block replaces it; a target of another type leaves pblock
// as it was.
void TornadoWetMap::SetReference(int, RefTargetHandle rtarg) {
  // The one block, whatever index it is set through.
  if (!rtarg || dynamic_cast<IParamBlock2*>(rtarg)) pblock = dynamic_cast<IParamBlock2*>(rtarg);
}

RefResult TornadoWetMap::NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage,
                                          BOOL) {
  ivalid.SetEmpty();
  return REF_SUCCEED;
}

ReferenceTarget* TornadoWetMap::Clone(RemapDir& remap) {
  TornadoWetMap* copy = nullptr;
  try {
    copy = new TornadoWetMap;
  } catch (...) {
    return nullptr;
  }
  // The constructor already gave the copy a default block; this puts a clone of the current one in
  // its place.
  copy->ReplaceReference(0, remap.CloneRef(pblock));
  BaseClone(this, copy, remap);
  return copy;
}

void TornadoWetMap::Update(TimeValue t, Interval& valid) {
  // The front moves even when no parameter is animated, so a result holds for this one instant.
  ivalid.SetInstant(t);
  valid &= ivalid;
}

void TornadoWetMap::Reset() {
  TheTornadoWetDesc().Reset(this, TRUE, TRUE);
  ivalid.SetEmpty();
}

ParamDlg* TornadoWetMap::CreateParamDlg(HWND hwMtlEdit, IMtlParams* imp) {
  return TheTornadoWetDesc().CreateParamDlgs(hwMtlEdit, imp, this);
}

AColor TornadoWetMap::EvalColor(ShadeContext& sc) {
  const float m = EvalMono(sc);
  return AColor(m, m, m, 1.0f);
}

tn::TnWetSettings TornadoWetMap::ReadSettings(TimeValue t) {
  tn::TnWetSettings s;
  if (!pblock) return s;
  // GetValue narrows this interval, but it is not passed on: Validity already limits the map to a
  // single time.
  Interval valid = FOREVER;
  pblock->GetValue(wetp::mode, t, s.mode, valid);
  pblock->GetValue(wetp::rainStartFrame, t, s.rainStartFrame, valid);
  pblock->GetValue(wetp::frontSpeed, t, s.frontSpeed, valid);
  pblock->GetValue(wetp::topHeight, t, s.topHeight, valid);
  pblock->GetValue(wetp::streakWidth, t, s.streakWidth, valid);
  pblock->GetValue(wetp::streakSpeed, t, s.streakSpeed, valid);
  pblock->GetValue(wetp::amount, t, s.amount, valid);
  pblock->GetValue(wetp::frontSoftness, t, s.frontSoftness, valid);
  return s;
}

float TornadoWetMap::EvalMono(ShadeContext& sc) {
  const TimeValue t = sc.CurTime();
  const tn::TnWetSettings s = ReadSettings(t);
  const double seconds = tn::WetSeconds(t, GetTicksPerFrame(), s.rainStartFrame);
  // The negated test also catches NaN. Leaving here, or in mode 0 below, avoids the transforms and
  // the cache lock.
  if (!(seconds > 0.0)) return 0.0f;
  if (s.mode == 0) return tn::WetMono(s, seconds, Point3(), Point3(), 0.0f);
  const float u = static_cast<float>(GetSystemUnitScale(UNITS_METERS));
  // Scene units become metres: with centimetre units u is 0.01 and 250 becomes 2.5. The normal is
  // only a direction and is not scaled.
  const Point3 p = sc.PointTo(sc.P(), REF_WORLD) * u;
  const Point3 n = sc.VectorTo(sc.Normal(), REF_WORLD);
  const float top = WetTopHeight(sc.Node(), t, s.topHeight);
  return tn::WetMono(s, seconds, p, n, top);
}

float TornadoWetMap::WetTopHeight(INode* node, TimeValue t, float fallback) {
  if (!node) return fallback;
  // Held through the evaluation too, so one thread works out a node's top while the others wait
  // and then find it.
  std::lock_guard<std::mutex> lock(topMutex_);
  if (t != topTime_) {
    tops_.clear();
    topTime_ = t;
  }
  if (auto it = tops_.find(node); it != tops_.end()) return it->second;
  float top = fallback;
  const ObjectState& os = node->EvalWorldState(t);
  if (os.obj) {
    Box3 box;
    os.obj->GetDeformBBox(t, box, nullptr);
    // An object without extent has no top; it takes the fallback like a node without object.
    if (!box.IsEmpty()) {
      // The box is in object space, and after a rotation any corner may be the highest, so all
      // eight are transformed. A centred box 4 wide and 1 high, turned on its side, has its top at
      // 2, not 0.5.
      const Matrix3 tm = node->GetObjectTM(t);
      float z = -1e30f;
      for (int i = 0; i < 8; ++i) z = std::max(z, (box[i] * tm).z);
      top = z * static_cast<float>(GetSystemUnitScale(UNITS_METERS));
    }
  }
  // The fallback is stored as well, so a node without extent is not evaluated again at this time.
  tops_[node] = top;
  return top;
}

size_t TornadoWetMap::CachedTops() {
  std::lock_guard<std::mutex> lock(topMutex_);
  return tops_.size();
}
