#pragma once
// The host's parameter block (see IParamBlock2.h for the contract).
//
// References: every node entry and every entry of an animatable float parameter has one slot,
// in parameter order, table entries in order; a slot of a float holds its controller once it is
// animated. Nodes referenced from a block hear nothing of the block, and their own changes stop
// at it; a node that is deleted leaves its entry empty (a table's accessor hears
// tab_ref_deleted).
// Scene file: a header chunk names the owner's class and the block id (so that loading finds the
// description), then one chunk per saved parameter with its id, type, count and values.
#include <vector>

#include "host/IParamBlock2.h"
#include "host/Tab.h"

class ParamBlock2 : public IParamBlock2 {
 public:
  /// A bare block (loading gives it its description).
  ParamBlock2() = default;
  ParamBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner);
  ~ParamBlock2() override;

  BlockID ID() override;
  ParamBlockDesc2* GetDesc() override { return desc_; }
  ReferenceMaker* GetOwner() override;
  void SetOwner(ReferenceMaker* owner) override { owner_ = owner; }

  int NumParams() override { return static_cast<int>(params_.size()); }
  ParamID IndextoID(int index) override;
  int IDtoIndex(ParamID id) override;
  ParamType2 GetParameterType(ParamID id) override;
  const ParamDef* GetParamDef(ParamID id) override;
  MSTR GetLocalName(ParamID id, int tabIndex = 0) override;

  BOOL GetValue(ParamID id, TimeValue t, float& v, Interval& valid, int tabIndex = 0) override;
  BOOL GetValue(ParamID id, TimeValue t, int& v, Interval& valid, int tabIndex = 0) override;
  BOOL GetValue(ParamID id, TimeValue t, bool& v, Interval& valid, int tabIndex = 0) override;
  BOOL GetValue(ParamID id, TimeValue t, Point3& v, Interval& valid, int tabIndex = 0) override;
  BOOL GetValue(ParamID id, TimeValue t, Color& v, Interval& valid, int tabIndex = 0) override;
  BOOL GetValue(ParamID id, TimeValue t, INode*& v, Interval& valid, int tabIndex = 0) override;
  BOOL SetValue(ParamID id, TimeValue t, float v, int tabIndex = 0) override;
  BOOL SetValue(ParamID id, TimeValue t, int v, int tabIndex = 0) override;
  BOOL SetValue(ParamID id, TimeValue t, const Point3& v, int tabIndex = 0) override;
  BOOL SetValue(ParamID id, TimeValue t, const Color& v, int tabIndex = 0) override;
  BOOL SetValue(ParamID id, TimeValue t, INode* v, int tabIndex = 0) override;

  int Count(ParamID id) override;
  int Append(ParamID id, int num, const float* el) override;
  int Append(ParamID id, int num, const int* el) override;
  int Append(ParamID id, int num, INode* const* el) override;
  int Insert(ParamID id, int index, int num, const float* el) override;
  int Insert(ParamID id, int index, int num, const int* el) override;
  int Insert(ParamID id, int index, int num, INode* const* el) override;
  int Delete(ParamID id, int start, int num) override;
  int SetCount(ParamID id, int n) override;

  Control* GetController(ParamID id, int tabIndex = 0) override;
  BOOL SetController(ParamID id, int tabIndex, Control* c) override;
  void ResetAll(BOOL updateUI = TRUE, BOOL callSetHandlers = TRUE) override;

  IParamMap2* GetMap(MapID mapId = 0) override;
  void SetMap(IParamMap2* map, MapID mapId = 0) override;
  void UpdateUI(TimeValue t) override;
  ParamID LastNotifyParamID() override { return lastNotify_; }
  Interval GetValidity(TimeValue t) override;

  void GetClassName(MSTR& name, bool localized = true) const override;
  Class_ID ClassID() override { return PARAMBLOCK2_CLASSID; }
  int NumRefs() override;
  RefTargetHandle GetReference(int i) override;
  int NumSubs() override;
  Animatable* SubAnim(int i) override;
  MSTR SubAnimName(int i, bool localized = true) override;
  RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                             RefMessage message, BOOL propagate) override;
  ReferenceTarget* Clone(RemapDir& remap) override;
  IOResult Save(ISave* isave) override;
  IOResult Load(ILoad* iload) override;

 protected:
  void SetReference(int i, RefTargetHandle rtarg) override;

 private:
  struct Param {
    const ParamDef* def = nullptr;
    Tab<PB2Value> values;
    std::vector<Control*> controls;  // animatable floats: one per entry (null = constant)
  };
  struct Slot {
    int param;
    int entry;
  };

  void Init(ParamBlockDesc2* desc);
  PB2Value DefaultValue(const ParamDef& def) const;
  bool HasSlots(const Param& p) const;
  const std::vector<Slot>& Slots();
  int SlotOf(int param, int entry);
  Param* Find(ParamID id, int tabIndex, bool (*fits)(int), bool table = false);
  // Reads entry tabIndex at t into v (through the controller), then the accessor's Get.
  void Read(Param& p, int tabIndex, TimeValue t, PB2Value& v, Interval& valid);
  // The accessor's Set, then the store; false when a node entry refuses the value.
  bool Write(Param& p, int tabIndex, TimeValue t, PB2Value v, bool callSet = true);
  bool StoreNode(Param& p, int entry, INode* node);
  void StoreFloat(Param& p, int entry, TimeValue t, float f);
  bool WouldLoop(INode* node);
  template <class T>
  int InsertEntries(ParamID id, int index, int num, const T* el, tab_changes code);
  void TabChanged(Param& p, tab_changes code, int tabIndex, int count);
  void Changed(const Param& p);
  void DropEntryRefs(Param& p, int start, int num);

  ParamBlockDesc2* desc_ = nullptr;
  ReferenceMaker* owner_ = nullptr;
  std::vector<Param> params_;
  std::vector<Slot> slots_;
  bool slotsDirty_ = true;
  std::vector<std::pair<MapID, IParamMap2*>> maps_;
  ParamID lastNotify_ = -1;
  bool loading_ = false;
};
