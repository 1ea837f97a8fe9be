#pragma once
// The description of a parameter block, declared as a table: the block's id, names, owner
// class, flags and reference number, its maps (rollouts) in declared order, and one ParamDef per
// parameter built with chained setters:
//
//   static ParamBlockDesc2 gDesc(
//       0, L"MyParams", 0, &gMyClassDesc, P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP, 0,
//       {MapDef(0, 101, 201), MapDef(1, 401, 3001)},
//       {ParamDef(50, L"maxWind", TYPE_FLOAT, P_ANIMATABLE)
//            .Default(70.0f).Range(1.0f, 150.0f).Accessor(&gAccessor)
//            .Spinner(1, EDITTYPE_FLOAT, 2031, 2032, 0.5f),
//        ParamDef(0, L"targets", TYPE_INODE_TAB, P_VARIABLE_SIZE).NodeList(0, 1001, 1002, 0,
//        1003)});
//
// Constructing a description registers it with its class descriptor (ClassDesc2); destroying it
// removes it. Entries that cannot work (a repeated id, a table flag on a plain type, a control in
// an undeclared map) are dropped and named in Problems().
#include <string>
#include <vector>

#include "host/HostTypes.h"
#include "host/ParamType2.h"
#include "host/Point3.h"
#include "host/Rollup.h"

class ClassDesc2;
class PBAccessor;
class ParamMap2UserDlgProc;
using BlockID = short;

/// One map of a block: a rollout built from dialog template `dialog`, titled by string `title`.
struct MapDef {
  MapDef(MapID mapId, int dialogId, StringResID titleId, int mask = 0, DWORD rollup = 0,
         ParamMap2UserDlgProc* userProc = nullptr)
      : id(mapId),
        dialog(dialogId),
        title(titleId),
        flagMask(mask),
        rollupFlags(rollup),
        proc(userProc) {}
  MapID id;
  int dialog;
  StringResID title;
  int flagMask;
  DWORD rollupFlags;
  ParamMap2UserDlgProc* proc;
  int category = ROLLUP_CAT_STANDARD;
};

/// The control of a parameter in one map.
struct ParamUIDef {
  MapID map = 0;
  ParamUIType kind = TYPE_NO_UI;
  EditSpinnerType editType = EDITTYPE_FLOAT;
  /// Spinner: edit, spinner. Check box, combo box, pick button: the control. Node list: list,
  /// add, replace, remove (0 = none). Radio: the buttons in value order.
  std::vector<int> controls;
  /// The spinner's step.
  float step = 0.0f;
  /// Combo box items (string ids), item i giving the value i.
  std::vector<StringResID> items;
  /// Pick button: the caption shown while no node is picked (string id, 0 = none).
  StringResID caption = 0;
};

/// One parameter of a description.
class ParamDef {
 public:
  /// A parameter: id, internal (script) name, type, P_ flags and, for tables, the initial count.
  ParamDef(ParamID paramId, const MCHAR* internalName, ParamType2 paramType, int paramFlags = 0,
           int tableSize = 0)
      : id(paramId),
        int_name(internalName),
        type(paramType),
        flags(paramFlags),
        tab_size(tableSize) {}

  /// Numeric default: floats take it as it is, ints and booleans truncated.
  ParamDef& Default(double v) {
    def = v;
    return *this;
  }
  ParamDef& Default(const Point3& v) {
    defPoint = v;
    return *this;
  }
  /// The range UI input is clamped to; programmatic writes are not.
  ParamDef& Range(double lo, double hi) {
    hasRange = true;
    rangeLo = lo;
    rangeHi = hi;
    return *this;
  }
  ParamDef& Accessor(PBAccessor* a) {
    accessor = a;
    return *this;
  }
  /// The name shown in the user interface (string id).
  ParamDef& LocalName(StringResID s) {
    local_name = s;
    return *this;
  }
  ParamDef& Spinner(MapID map, EditSpinnerType editType, int editId, int spinnerId, float step) {
    ui.map = map;
    ui.kind = TYPE_SPINNER;
    ui.editType = editType;
    ui.controls = {editId, spinnerId};
    ui.step = step;
    return *this;
  }
  ParamDef& ComboBox(MapID map, int comboId, std::vector<StringResID> items) {
    ui.map = map;
    ui.kind = TYPE_INT_COMBOBOX;
    ui.controls = {comboId};
    ui.items = std::move(items);
    return *this;
  }
  ParamDef& CheckBox(MapID map, int checkId) {
    ui.map = map;
    ui.kind = TYPE_SINGLECHECKBOX;
    ui.controls = {checkId};
    return *this;
  }
  ParamDef& Radio(MapID map, std::vector<int> buttonIds) {
    ui.map = map;
    ui.kind = TYPE_RADIO;
    ui.controls = std::move(buttonIds);
    return *this;
  }
  ParamDef& PickNode(MapID map, int buttonId, StringResID caption = 0) {
    ui.map = map;
    ui.kind = TYPE_PICKNODEBUTTON;
    ui.controls = {buttonId};
    ui.caption = caption;
    return *this;
  }
  ParamDef& NodeList(MapID map, int listId, int addId, int replaceId, int removeId) {
    ui.map = map;
    ui.kind = TYPE_NODELISTBOX;
    ui.controls = {listId, addId, replaceId, removeId};
    return *this;
  }

  ParamID id;
  const MCHAR* int_name;
  ParamType2 type;
  int flags;
  int tab_size;
  StringResID local_name = 0;
  double def = 0.0;
  Point3 defPoint;
  bool hasRange = false;
  double rangeLo = 0.0;
  double rangeHi = 0.0;
  PBAccessor* accessor = nullptr;
  ParamUIDef ui;
};

class ParamBlockDesc2 {
 public:
  /// Declares a block and registers it with cd (which may be null: then only
  /// CreateParameterBlock2 makes blocks of it).
  ParamBlockDesc2(BlockID blockId, const MCHAR* internalName, StringResID localName,
                  ClassDesc2* classDesc, USHORT descFlags, int refNo, std::vector<MapDef> maps,
                  std::vector<ParamDef> params);
  ~ParamBlockDesc2();
  ParamBlockDesc2(const ParamBlockDesc2&) = delete;
  ParamBlockDesc2& operator=(const ParamBlockDesc2&) = delete;

  /// Number of parameters, and lookups by id, index and internal name (first match).
  int Count() const { return static_cast<int>(params_.size()); }
  int IDtoIndex(ParamID id) const;
  ParamID IndextoID(int i) const;
  /// nullptr for an unknown id.
  const ParamDef* GetParamDefByID(ParamID id) const;
  const ParamDef* GetParamDefByIndex(int i) const;
  const ParamDef* FindParamByName(const MCHAR* name) const;

  const std::vector<MapDef>& Maps() const { return maps_; }
  int MapCount() const { return static_cast<int>(maps_.size()); }
  const MapDef* GetMapDef(MapID id) const;
  /// The user procedure new maps of this id get (the block's maps may override it).
  void SetUserDlgProc(MapID id, ParamMap2UserDlgProc* proc);

  /// Empty when every entry was accepted, else one sentence per dropped entry.
  const std::wstring& Problems() const { return problems_; }

  const BlockID ID;
  const MCHAR* const int_name;
  const StringResID local_name;
  ClassDesc2* const cd;
  const USHORT flags;
  const int ref_no;

 private:
  std::vector<MapDef> maps_;
  std::vector<ParamDef> params_;
  std::wstring problems_;
};
