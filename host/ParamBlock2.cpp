/*
 * Stores the typed parameter values of one block, laid out by a description, and serves them
 * through get, set and table calls. A typed call looks the parameter up with Find, then goes
 * through Read or Write, where a controller and the parameter's accessor can take part before the
 * value is returned or stored. Nodes and controllers are held as references, numbered by a slot
 * list that is rebuilt on demand after slotsDirty_ is set, so code that changes the number of
 * entries must set that flag before references are used again. Edits end in a notification to
 * dependents and a redraw of the open parameter maps. Saving writes plain values and entry counts,
 * and loading rebuilds the block from the description named in its header chunk.
 */
#include "host/ParamBlock2.h"

#include <cstring>

#include "host/Animate.h"
#include "host/ClassDesc2.h"
#include "host/ClassDirectory.h"
#include "host/Control.h"
#include "host/ILoad.h"
#include "host/INode.h"
#include "host/ISave.h"
#include "host/PBAccessor.h"
#include "host/ParamBlockDesc2.h"
#include "host/ParamMap2.h"
#include "host/RemapDir.h"
#include "host/Resources.h"

namespace {

// Save and Load share these chunk ids, so changing one makes existing scene files unreadable.
constexpr USHORT kHeaderChunk = 0x0100;
constexpr USHORT kParamChunk = 0x0110;
constexpr std::uint32_t kBlockVersion = 1;

// The Fits functions are passed to Find as plain function pointers, so that one lookup can serve
// each typed overload and refuse a parameter of another kind.
bool FitsFloat(int type) {
  return is_float_type(type);
}
bool FitsInt(int type) {
  return is_int_type(type);
}
bool FitsPoint3(int type) {
  return is_point3_type(type);
}
bool FitsNode(int type) {
  return is_node_type(type);
}
bool FitsAny(int) {
  return true;
}

// Bytes one entry takes in the scene file (nodes are references, stored by the host).
ULONG EntryBytes(int type) {
  if (is_point3_type(type)) return 12;
  if (is_node_type(type)) return 0;
  return 4;
}

// Copying through memcpy works at any alignment and keeps the machine's own byte order, which
// GetU32 mirrors.
void PutU32(std::uint8_t* p, std::uint32_t v) {
  std::memcpy(p, &v, 4);
}
std::uint32_t GetU32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

ParamBlock2::ParamBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner) : owner_(owner) {
  Init(desc);
}

ParamBlock2::~ParamBlock2() {
  // Open rollouts of this block go with it.
  std::vector<std::pair<MapID, IParamMap2*>> maps;
  // The list is emptied before any map is destroyed, so a SetMap call arriving during the teardown
  // cannot alter the vector being walked.
  maps.swap(maps_);
  for (auto& [id, map] : maps) {
    // The map loses its pointer to this block before it is destroyed, so it cannot call back into
    // a block that is going away.
    map->SetParamBlock(nullptr);
    DestroyCPParamMap2(map);
  }
}

// Rebuilds all parameters from the description with default values. Load calls it again once the
// header chunk has named the description. A null description leaves a block with no parameters.
void ParamBlock2::Init(ParamBlockDesc2* desc) {
  desc_ = desc;
  params_.clear();
  slotsDirty_ = true;
  if (!desc) return;
  params_.resize(static_cast<size_t>(desc->Count()));
  for (int i = 0; i < desc->Count(); ++i) {
    Param& p = params_[static_cast<size_t>(i)];
    p.def = desc->GetParamDefByIndex(i);
    // A table starts with tab_size entries, a negative size counting as zero; anything else holds
    // exactly one entry, at index 0.
    const int n = is_tab(p.def->type) ? std::max(0, p.def->tab_size) : 1;
    const PB2Value v = DefaultValue(*p.def);
    for (int e = 0; e < n; ++e) p.values.Append(1, &v);
    if (HasSlots(p) && !is_node_type(p.def->type))
      p.controls.assign(static_cast<size_t>(n), nullptr);
  }
}

// Types outside the three branches, nodes among them, keep what PB2Value starts with.
PB2Value ParamBlock2::DefaultValue(const ParamDef& def) const {
  PB2Value v;
  if (is_float_type(def.type))
    v.f = static_cast<float>(def.def);
  else if (is_int_type(def.type))
    v.i = static_cast<int>(def.def);
  else if (is_point3_type(def.type))
    v.p = def.defPoint;
  return v;
}

// Decides which parameters take part in reference numbering. Slots, DropEntryRefs and Init rely on
// the same answer, so a new referenced type has to be added here first.
bool ParamBlock2::HasSlots(const Param& p) const {
  return is_node_type(p.def->type) ||
         (is_float_type(p.def->type) && (p.def->flags & P_ANIMATABLE) != 0);
}

// Maps reference numbers to parameter and entry pairs. With an animatable float, an int and a node
// table of three entries, the list is (0,0), (2,0), (2,1), (2,2), so reference 2 is the table's
// second node. Resizing a table shifts the numbers of everything behind it, so a slot number must
// not be kept across such a change.
const std::vector<ParamBlock2::Slot>& ParamBlock2::Slots() {
  if (slotsDirty_) {
    slots_.clear();
    for (size_t i = 0; i < params_.size(); ++i) {
      if (!HasSlots(params_[i])) continue;
      for (int e = 0; e < params_[i].values.Count(); ++e)
        slots_.push_back({static_cast<int>(i), e});
    }
    slotsDirty_ = false;
  }
  return slots_;
}

// Inverse of the slot list, by linear search; -1 means that the entry has no reference slot.
int ParamBlock2::SlotOf(int param, int entry) {
  const std::vector<Slot>& s = Slots();
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i].param == param && s[i].entry == entry) return static_cast<int>(i);
  return -1;
}

// Returns null for an unknown id, a type that fits refuses, or a table index out of range. With
// table set, it accepts tables alone and ignores tabIndex, since the callers check their own
// ranges. For a single value tabIndex is ignored too, and callers then use entry 0.
ParamBlock2::Param* ParamBlock2::Find(ParamID id, int tabIndex, bool (*fits)(int), bool table) {
  for (Param& p : params_) {
    if (p.def->id != id) continue;
    if (!fits(p.def->type)) return nullptr;
    if (table && !is_tab(p.def->type)) return nullptr;
    if (is_tab(p.def->type) && !table && (tabIndex < 0 || tabIndex >= p.values.Count()))
      return nullptr;
    return &p;
  }
  return nullptr;
}

BlockID ParamBlock2::ID() {
  return desc_ ? desc_->ID : BlockID(-1);
}

// owner_ is only compared with the dependents here, never dereferenced, and counts while it really
// refers to this block. Next comes a dependent whose class matches the description, which serves
// clones and loaded blocks that have no owner_ set. The last resort is the first dependent, and a
// block nobody refers to yields null.
ReferenceMaker* ParamBlock2::GetOwner() {
  const int n = NumDependents();
  for (int i = 0; i < n; ++i)
    if (GetDependent(i) == owner_) return owner_;
  if (desc_ && desc_->cd) {
    for (int i = 0; i < n; ++i) {
      ReferenceMaker* m = GetDependent(i);
      if (m->ClassID() == desc_->cd->ClassID() && m->SuperClassID() == desc_->cd->SuperClassID())
        return m;
    }
  }
  return n > 0 ? GetDependent(0) : nullptr;
}

ParamID ParamBlock2::IndextoID(int index) {
  return index >= 0 && index < NumParams() ? params_[static_cast<size_t>(index)].def->id
                                           : ParamID(-1);
}

int ParamBlock2::IDtoIndex(ParamID id) {
  for (size_t i = 0; i < params_.size(); ++i)
    if (params_[i].def->id == id) return static_cast<int>(i);
  return -1;
}

ParamType2 ParamBlock2::GetParameterType(ParamID id) {
  const ParamDef* d = GetParamDef(id);
  return d ? d->type : TYPE_VOID;
}

const ParamDef* ParamBlock2::GetParamDef(ParamID id) {
  const int i = IDtoIndex(id);
  return i >= 0 ? params_[static_cast<size_t>(i)].def : nullptr;
}

MSTR ParamBlock2::GetLocalName(ParamID id, int) {
  const ParamDef* d = GetParamDef(id);
  if (!d) return MSTR();
  // A definition can be found only after Init ran with a description, so desc_ is not null here. A
  // missing string resource falls through to the internal name.
  if (d->local_name && desc_->cd) {
    const wchar_t* s = host::FindStringResource(desc_->cd->HInstance(), d->local_name);
    if (s) return MSTR(s);
  }
  return MSTR(d->int_name ? d->int_name : L"");
}

// Precondition: the caller got p from Find, so tabIndex is already in range for a table.
void ParamBlock2::Read(Param& p, int tabIndex, TimeValue t, PB2Value& v, Interval& valid) {
  const int e = is_tab(p.def->type) ? tabIndex : 0;
  v = p.values[e];
  // The stored constant is overridden by the controller's value at t, and the controller narrows
  // valid to the time span in which that value holds.
  if (!p.controls.empty() && p.controls[static_cast<size_t>(e)]) {
    float f = 0.0f;
    p.controls[static_cast<size_t>(e)]->GetValue(t, &f, valid);
    v.f = f;
  }
  // The accessor runs last, so it sees the controller's result and has the final word on value and
  // validity.
  if (p.def->accessor) p.def->accessor->Get(v, GetOwner(), p.def->id, e, t, valid);
}

BOOL ParamBlock2::GetValue(ParamID id, TimeValue t, float& v, Interval& valid, int tabIndex) {
  Param* p = Find(id, tabIndex, FitsFloat);
  if (!p) return FALSE;
  PB2Value pv;
  Read(*p, tabIndex, t, pv, valid);
  v = pv.f;
  return TRUE;
}

BOOL ParamBlock2::GetValue(ParamID id, TimeValue t, int& v, Interval& valid, int tabIndex) {
  Param* p = Find(id, tabIndex, FitsInt);
  if (!p) return FALSE;
  PB2Value pv;
  Read(*p, tabIndex, t, pv, valid);
  v = pv.i;
  return TRUE;
}

// Booleans are stored as ints, so this goes through the int overload; on failure v keeps what the
// caller put there.
BOOL ParamBlock2::GetValue(ParamID id, TimeValue t, bool& v, Interval& valid, int tabIndex) {
  int i = 0;
  if (!GetValue(id, t, i, valid, tabIndex)) return FALSE;
  v = i != 0;
  return TRUE;
}

BOOL ParamBlock2::GetValue(ParamID id, TimeValue t, Point3& v, Interval& valid, int tabIndex) {
  Param* p = Find(id, tabIndex, FitsPoint3);
  if (!p) return FALSE;
  PB2Value pv;
  Read(*p, tabIndex, t, pv, valid);
  v = pv.p;
  return TRUE;
}

BOOL ParamBlock2::GetValue(ParamID id, TimeValue t, Color& v, Interval& valid, int tabIndex) {
  Point3 p;
  if (!GetValue(id, t, p, valid, tabIndex)) return FALSE;
  v = Color(p);
  return TRUE;
}

BOOL ParamBlock2::GetValue(ParamID id, TimeValue t, INode*& v, Interval& valid, int tabIndex) {
  Param* p = Find(id, tabIndex, FitsNode);
  if (!p) return FALSE;
  PB2Value pv;
  Read(*p, tabIndex, t, pv, valid);
  v = dynamic_cast<INode*>(pv.r);
  return TRUE;
}

// True when referring to node would close a reference cycle, either because it is this block or
// because it already reaches the block through its own references. A null node cannot loop, so
// clearing an entry passes.
bool ParamBlock2::WouldLoop(INode* node) {
  return node && (static_cast<ReferenceMaker*>(node) == this || node->ReferencesReach(this));
}

// The entry is written by way of ReplaceReference, which lands in SetReference, so that the host's
// dependency records match the pointer. The parameter index comes from pointer arithmetic, hence p
// must be an element of params_ and not a copy.
bool ParamBlock2::StoreNode(Param& p, int entry, INode* node) {
  const int slot = SlotOf(static_cast<int>(&p - params_.data()), entry);
  if (slot < 0 || WouldLoop(node)) return false;
  return ReplaceReference(slot, node) == REF_SUCCEED;
}

void ParamBlock2::StoreFloat(Param& p, int entry, TimeValue t, float f) {
  const size_t e = static_cast<size_t>(entry);
  // Without controller entries the value is a constant and t plays no part.
  if (p.controls.empty()) {
    p.values[entry].f = f;
    return;
  }
  // An existing controller takes the value whether or not animate mode is on; the constant beneath
  // it is left alone.
  if (Control* c = p.controls[e]) {
    c->SetValue(t, &f);
    return;
  }
  if (!Animating()) {
    p.values[entry].f = f;
    return;
  }
  // First key: the value before stays at time 0, as the user saw it there.
  Control* c = NewDefaultFloatController();
  // Example: the constant is 2 and the user sets 5 at time 480 with animate mode on. The new
  // controller gets 2 at time 0 and 5 at time 480, so the earlier frames do not jump to 5. Setting
  // at time 0 skips the key for the old value, because the new one belongs at that same time.
  float before = p.values[entry].f;
  {
    // With animate mode suspended, this sets the controller's base value without creating a key.
    AnimateSuspend constant;
    c->SetValue(0, &before);
  }
  if (t != 0) c->SetValue(0, &before);
  c->SetValue(t, &f);
  const int slot = SlotOf(static_cast<int>(&p - params_.data()), entry);
  if (slot < 0 || ReplaceReference(slot, c) != REF_SUCCEED) {
    // The controller was not taken over as a reference, so it is still ours to dispose of, and the
    // value is kept as a constant instead.
    c->DeleteThis();
    p.values[entry].f = f;
  }
}

bool ParamBlock2::Write(Param& p, int tabIndex, TimeValue t, PB2Value v, bool callSet) {
  const int e = is_tab(p.def->type) ? tabIndex : 0;
  const int type = p.def->type;
  // Both node checks come before the accessor's Set, so a refused value does not reach the
  // accessor.
  if (is_node_type(type) && v.r && !dynamic_cast<INode*>(v.r)) return false;
  if (is_node_type(type) && WouldLoop(dynamic_cast<INode*>(v.r))) return false;
  // The accessor may change v, and the changed value is what gets stored below. For nodes,
  // StoreNode repeats the cycle test because the accessor could have put in a different one.
  if (callSet && p.def->accessor) p.def->accessor->Set(v, GetOwner(), p.def->id, e, t);
  if (is_float_type(type)) {
    StoreFloat(p, e, t, v.f);
  } else if (is_int_type(type)) {
    p.values[e].i = v.i;
  } else if (is_point3_type(type)) {
    p.values[e].p = v.p;
  } else if (is_node_type(type)) {
    if (!StoreNode(p, e, dynamic_cast<INode*>(v.r))) return false;
  }
  Changed(p);
  return true;
}

BOOL ParamBlock2::SetValue(ParamID id, TimeValue t, float v, int tabIndex) {
  Param* p = Find(id, tabIndex, FitsFloat);
  if (!p) return FALSE;
  PB2Value pv;
  pv.f = v;
  return Write(*p, tabIndex, t, pv) ? TRUE : FALSE;
}

BOOL ParamBlock2::SetValue(ParamID id, TimeValue t, int v, int tabIndex) {
  Param* p = Find(id, tabIndex, FitsInt);
  if (!p) return FALSE;
  PB2Value pv;
  // Booleans are normalised before the accessor sees them, so 5 is passed on and stored as 1.
  pv.i = base_type(p->def->type) == TYPE_BOOL ? (v != 0 ? 1 : 0) : v;
  return Write(*p, tabIndex, t, pv) ? TRUE : FALSE;
}

BOOL ParamBlock2::SetValue(ParamID id, TimeValue t, const Point3& v, int tabIndex) {
  Param* p = Find(id, tabIndex, FitsPoint3);
  if (!p) return FALSE;
  PB2Value pv;
  pv.p = v;
  return Write(*p, tabIndex, t, pv) ? TRUE : FALSE;
}

BOOL ParamBlock2::SetValue(ParamID id, TimeValue t, const Color& v, int tabIndex) {
  return SetValue(id, t, static_cast<Point3>(v), tabIndex);
}

BOOL ParamBlock2::SetValue(ParamID id, TimeValue t, INode* v, int tabIndex) {
  Param* p = Find(id, tabIndex, FitsNode);
  if (!p) return FALSE;
  PB2Value pv;
  pv.r = v;
  return Write(*p, tabIndex, t, pv) ? TRUE : FALSE;
}

// Gives 0 for an unknown id and for a parameter that is not a table, so 0 does not prove that an
// empty table exists.
int ParamBlock2::Count(ParamID id) {
  Param* p = Find(id, 0, FitsAny, true);
  return p ? p->values.Count() : 0;
}

// The accessor hears of the table change before the dependents do, so whatever it adjusts is in
// place when they react.
void ParamBlock2::TabChanged(Param& p, tab_changes code, int tabIndex, int count) {
  if (p.def->accessor)
    p.def->accessor->TabChanged(code, &p.values, GetOwner(), p.def->id, tabIndex, count);
  Changed(p);
}

void ParamBlock2::Changed(const Param& p) {
  // Set ahead of the notification, so a dependent can ask LastNotifyParamID which parameter
  // changed while it handles the message.
  lastNotify_ = p.def->id;
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  for (auto& [mapId, map] : maps_) map->Invalidate(p.def->id);
}

template <class T>
int ParamBlock2::InsertEntries(ParamID id, int index, int num, const T* el, tab_changes code) {
  constexpr bool kNodes = std::is_same_v<T, INode*>;
  Param* p =
      Find(id, 0, kNodes ? FitsNode : (std::is_same_v<T, float> ? FitsFloat : FitsInt), true);
  if (!p || num < 0 || index < 0 || index > p->values.Count()) return -1;
  if (num == 0) return p->values.Count();
  // All nodes are tested before the first entry is inserted, so one that would form a cycle
  // refuses the whole call and leaves the table untouched.
  if constexpr (kNodes) {
    if (el)
      for (int k = 0; k < num; ++k)
        if (WouldLoop(el[k])) return -1;
  }
  const PB2Value def = DefaultValue(*p->def);
  for (int k = 0; k < num; ++k) {
    PB2Value v = def;
    if constexpr (std::is_same_v<T, float>) {
      if (el) v.f = el[k];
    } else if constexpr (std::is_same_v<T, int>) {
      if (el) v.i = el[k];
    }
    // Inserting at index + k keeps the order of el: x and y put at index 1 of a, b, c give a, x,
    // y, b, c.
    p->values.Insert(index + k, 1, &v);
    if (!p->controls.empty())
      p->controls.insert(p->controls.begin() + index + k, static_cast<Control*>(nullptr));
  }
  slotsDirty_ = true;
  // Node entries are created first and filled here, because StoreNode needs their slots, which
  // exist only after the entries do and the list is marked for rebuilding.
  if constexpr (kNodes) {
    if (el)
      for (int k = 0; k < num; ++k)
        if (el[k]) StoreNode(*p, index + k, el[k]);
  }
  TabChanged(*p, code, index, num);
  return p->values.Count();
}

// For an id that is not a table Count gives 0, and InsertEntries then refuses the call with -1.
int ParamBlock2::Append(ParamID id, int num, const float* el) {
  return InsertEntries(id, Count(id), num, el, tab_append);
}
int ParamBlock2::Append(ParamID id, int num, const int* el) {
  return InsertEntries(id, Count(id), num, el, tab_append);
}
int ParamBlock2::Append(ParamID id, int num, INode* const* el) {
  return InsertEntries(id, Count(id), num, el, tab_append);
}
int ParamBlock2::Insert(ParamID id, int index, int num, const float* el) {
  return InsertEntries(id, index, num, el, tab_insert);
}
int ParamBlock2::Insert(ParamID id, int index, int num, const int* el) {
  return InsertEntries(id, index, num, el, tab_insert);
}
int ParamBlock2::Insert(ParamID id, int index, int num, INode* const* el) {
  return InsertEntries(id, index, num, el, tab_insert);
}

// Releases the references of a range while its entries still exist. It must run before the entries
// are removed, since the slot lookup uses their present positions. Emptying an entry keeps its
// slot, so the numbers stay valid throughout the loop.
void ParamBlock2::DropEntryRefs(Param& p, int start, int num) {
  if (!HasSlots(p)) return;
  const int pi = static_cast<int>(&p - params_.data());
  for (int e = start; e < start + num; ++e) {
    const int slot = SlotOf(pi, e);
    if (slot >= 0 && GetReference(slot)) ReplaceReference(slot, nullptr);
  }
}

int ParamBlock2::Delete(ParamID id, int start, int num) {
  Param* p = Find(id, 0, FitsAny, true);
  if (!p || start < 0 || start >= p->values.Count() || num <= 0) return -1;
  // A range running past the end is cut: start 3 and num 10 on five entries deletes two.
  num = std::min(num, p->values.Count() - start);
  DropEntryRefs(*p, start, num);
  p->values.Delete(start, num);
  if (!p->controls.empty())
    p->controls.erase(p->controls.begin() + start, p->controls.begin() + start + num);
  slotsDirty_ = true;
  TabChanged(*p, tab_delete, start, num);
  return p->values.Count();
}

// Shrinking drops entries from the end, and growing adds defaults. The accessor and dependents are
// told even when n equals the present count.
int ParamBlock2::SetCount(ParamID id, int n) {
  Param* p = Find(id, 0, FitsAny, true);
  if (!p || n < 0) return -1;
  const int old = p->values.Count();
  if (n < old) {
    DropEntryRefs(*p, n, old - n);
    p->values.Delete(n, old - n);
  } else {
    const PB2Value def = DefaultValue(*p->def);
    for (int e = old; e < n; ++e) p->values.Append(1, &def);
  }
  if (!p->controls.empty()) p->controls.resize(static_cast<size_t>(n), nullptr);
  slotsDirty_ = true;
  TabChanged(*p, tab_setcount, 0, n);
  return n;
}

Control* ParamBlock2::GetController(ParamID id, int tabIndex) {
  Param* p = Find(id, tabIndex, FitsFloat);
  if (!p || p->controls.empty()) return nullptr;
  return p->controls[static_cast<size_t>(is_tab(p->def->type) ? tabIndex : 0)];
}

BOOL ParamBlock2::SetController(ParamID id, int tabIndex, Control* c) {
  Param* p = Find(id, tabIndex, FitsFloat);
  if (!p || p->controls.empty()) return FALSE;
  if (c && c->SuperClassID() != CTRL_FLOAT_CLASS_ID) return FALSE;
  const int e = is_tab(p->def->type) ? tabIndex : 0;
  // When a controller is removed, its value at time 0 becomes the constant. It is sampled before
  // ReplaceReference, because the old controller may not outlive that call.
  if (Control* old = p->controls[static_cast<size_t>(e)]; old && !c) {
    float v = 0.0f;
    Interval iv = FOREVER;
    old->GetValue(0, &v, iv);
    p->values[e].f = v;
  }
  const int slot = SlotOf(static_cast<int>(p - params_.data()), e);
  if (slot < 0 || ReplaceReference(slot, c) != REF_SUCCEED) return FALSE;
  Changed(*p);
  return TRUE;
}

// Dependents get one message for the whole block, not one per parameter, and the maps are redrawn
// only on updateUI.
void ParamBlock2::ResetAll(BOOL updateUI, BOOL callSetHandlers) {
  for (Param& p : params_) {
    // References go first, while the old entries still define the slots.
    DropEntryRefs(p, 0, p.values.Count());
    const int n = is_tab(p.def->type) ? std::max(0, p.def->tab_size) : 1;
    const PB2Value def = DefaultValue(*p.def);
    p.values.ZeroCount();
    for (int e = 0; e < n; ++e) p.values.Append(1, &def);
    if (!p.controls.empty()) p.controls.assign(static_cast<size_t>(n), nullptr);
    slotsDirty_ = true;
    if (!callSetHandlers || !p.def->accessor) continue;
    if (is_tab(p.def->type)) {
      p.def->accessor->TabChanged(tab_setcount, &p.values, GetOwner(), p.def->id, 0, n);
    } else {
      PB2Value v = def;
      // The value as the accessor leaves it is copied back below directly, bypassing Write and
      // with it a notification for each parameter.
      p.def->accessor->Set(v, GetOwner(), p.def->id, 0, 0);
      if (is_float_type(p.def->type))
        p.values[0].f = v.f;
      else if (is_int_type(p.def->type))
        p.values[0].i = v.i;
      else if (is_point3_type(p.def->type))
        p.values[0].p = v.p;
    }
  }
  // No single parameter is to blame for a reset, so dependents asking for the last one get -1.
  lastNotify_ = -1;
  NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
  if (updateUI)
    for (auto& [mapId, map] : maps_) map->Invalidate();
}

IParamMap2* ParamBlock2::GetMap(MapID mapId) {
  for (auto& [id, map] : maps_)
    if (id == mapId) return map;
  return nullptr;
}

// A map replaces the one registered under the same id, and a null map removes the registration.
// The loop returns right after the erase, since the iterator is then no longer valid.
void ParamBlock2::SetMap(IParamMap2* map, MapID mapId) {
  for (auto it = maps_.begin(); it != maps_.end(); ++it) {
    if (it->first != mapId) continue;
    if (map)
      it->second = map;
    else
      maps_.erase(it);
    return;
  }
  if (map) maps_.emplace_back(mapId, map);
}

void ParamBlock2::UpdateUI(TimeValue) {
  for (auto& [id, map] : maps_) map->Invalidate();
}

// Each controller narrows the same interval, so the result is the span in which all of them hold
// still; the values themselves are discarded. Accessors are not asked.
Interval ParamBlock2::GetValidity(TimeValue t) {
  Interval valid = FOREVER;
  for (Param& p : params_)
    for (Control* c : p.controls)
      if (c) {
        float v = 0.0f;
        c->GetValue(t, &v, valid);
      }
  return valid;
}

void ParamBlock2::GetClassName(MSTR& name, bool) const {
  name = L"ParamBlock2";
}

// Counts slots, including empty ones, so the number follows table sizes and not how many nodes or
// controllers are set.
int ParamBlock2::NumRefs() {
  return static_cast<int>(Slots().size());
}

RefTargetHandle ParamBlock2::GetReference(int i) {
  const std::vector<Slot>& s = Slots();
  if (i < 0 || i >= static_cast<int>(s.size())) return nullptr;
  Param& p = params_[static_cast<size_t>(s[static_cast<size_t>(i)].param)];
  const int e = s[static_cast<size_t>(i)].entry;
  if (is_node_type(p.def->type)) return p.values[e].r;
  return p.controls[static_cast<size_t>(e)];
}

// Only records the pointer; checks for cycles and change messages belong to the callers. A target
// of the wrong kind is ignored, while null clears the slot.
void ParamBlock2::SetReference(int i, RefTargetHandle rtarg) {
  const std::vector<Slot>& s = Slots();
  if (i < 0 || i >= static_cast<int>(s.size())) return;
  Param& p = params_[static_cast<size_t>(s[static_cast<size_t>(i)].param)];
  const int e = s[static_cast<size_t>(i)].entry;
  if (is_node_type(p.def->type)) {
    auto* node = dynamic_cast<INode*>(rtarg);
    if (rtarg && !node) return;
    p.values[e].r = node;
    return;
  }
  auto* c = dynamic_cast<Control*>(rtarg);
  if (rtarg && (!c || c->SuperClassID() != CTRL_FLOAT_CLASS_ID)) return;
  p.controls[static_cast<size_t>(e)] = c;
}

// Sub-animation numbers leave out nodes and tables, so they differ from reference numbers. SubAnim
// and SubAnimName skip by the same test, and the three must stay in step or names will land on the
// wrong controllers.
int ParamBlock2::NumSubs() {
  int n = 0;
  for (Param& p : params_)
    if (!p.controls.empty() && !is_tab(p.def->type)) ++n;
  return n;
}

Animatable* ParamBlock2::SubAnim(int i) {
  for (Param& p : params_) {
    if (p.controls.empty() || is_tab(p.def->type)) continue;
    // The result is null while the parameter is still a constant, though its number stays
    // reserved.
    if (i-- == 0) return p.controls[0];
  }
  return nullptr;
}

MSTR ParamBlock2::SubAnimName(int i, bool) {
  for (Param& p : params_) {
    if (p.controls.empty() || is_tab(p.def->type)) continue;
    if (i-- == 0) return GetLocalName(p.def->id);
  }
  return MSTR();
}

RefResult ParamBlock2::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID&,
                                        RefMessage message, BOOL) {
  auto* node = dynamic_cast<INode*>(hTarget);
  for (size_t pi = 0; pi < params_.size(); ++pi) {
    Param& p = params_[pi];
    if (node && is_node_type(p.def->type)) {
      for (int e = 0; e < p.values.Count(); ++e) {
        if (p.values[e].r != hTarget) continue;
        // The entry still holds the node at this point, so the accessor can see which one is
        // going. During loading the accessor is left out.
        if (message == REFMSG_TARGET_DELETED && is_tab(p.def->type) && p.def->accessor && !loading_)
          p.def->accessor->TabChanged(tab_ref_deleted, &p.values, GetOwner(), p.def->id, e, 1);
      }
    } else if (!node) {
      // A message from a controller records its parameter for LastNotifyParamID and is then passed
      // on to the dependents.
      for (Control* c : p.controls)
        if (c == hTarget) lastNotify_ = p.def->id;
    }
  }
  // A referenced node's own changes are not the block's.
  return node ? REF_STOP : REF_SUCCEED;
}

ReferenceTarget* ParamBlock2::Clone(RemapDir& remap) {
  // The copy has no owner_, so its GetOwner works from the dependents once something refers to it.
  auto* copy = new ParamBlock2(desc_, nullptr);
  for (size_t i = 0; i < params_.size(); ++i) {
    Param& to = copy->params_[i];
    to.values = params_[i].values;
    // The copied pointers are not registered as references of the copy, so they are cleared and
    // set again through ReplaceReference below.
    for (PB2Value& v : to.values) v.r = nullptr;
    if (!to.controls.empty() || !params_[i].controls.empty())
      to.controls.assign(params_[i].controls.size(), nullptr);
  }
  copy->slotsDirty_ = true;
  const int n = NumRefs();
  // Both blocks share the description and the table sizes, so slot i means the same entry in each.
  for (int i = 0; i < n; ++i) {
    ReferenceTarget* target = GetReference(i);
    if (!target) continue;
    if (dynamic_cast<INode*>(target)) {
      // A node that was cloned along is replaced by its clone; any other node stays shared with
      // the original. Controllers are cloned, so the copy animates independently.
      ReferenceTarget* mapped = remap.FindMapping(target);
      copy->ReplaceReference(i, mapped ? mapped : target);
    } else {
      copy->ReplaceReference(i, remap.CloneRef(target));
    }
  }
  BaseClone(this, copy, remap);
  return copy;
}

IOResult ParamBlock2::Save(ISave* isave) {
  if (!desc_) return IO_ERROR;
  ULONG nb = 0;
  std::uint8_t header[24];
  const std::uint32_t sclass = desc_->cd ? desc_->cd->SuperClassID() : 0;
  const Class_ID cid = desc_->cd ? desc_->cd->ClassID() : Class_ID(0, 0);
  // Header layout by byte offset: super class id at 0, class id at 4 and 8, block id at 12,
  // version at 16, parameter count at 20. Load reads the ids from the same offsets.
  PutU32(header, sclass);
  PutU32(header + 4, cid.PartA());
  PutU32(header + 8, cid.PartB());
  PutU32(header + 12, static_cast<std::uint32_t>(static_cast<std::int32_t>(desc_->ID)));
  PutU32(header + 16, kBlockVersion);
  PutU32(header + 20, static_cast<std::uint32_t>(params_.size()));
  isave->BeginChunk(kHeaderChunk);
  IOResult r = isave->Write(header, sizeof(header), &nb);
  isave->EndChunk();
  if (r != IO_OK) return r;
  for (const Param& p : params_) {
    const ULONG entry = EntryBytes(p.def->type);
    // Twelve bytes of id, type and count come before the values, so a table of three points takes
    // 12 + 3 * 12 = 48 bytes. A node parameter writes no values, but its count still matters,
    // because it fixes the number of reference slots.
    std::vector<std::uint8_t> data(12 + entry * static_cast<size_t>(p.values.Count()));
    PutU32(data.data(), static_cast<std::uint32_t>(static_cast<std::int32_t>(p.def->id)));
    PutU32(data.data() + 4, static_cast<std::uint32_t>(p.def->type));
    PutU32(data.data() + 8, static_cast<std::uint32_t>(p.values.Count()));
    std::uint8_t* out = data.data() + 12;
    for (const PB2Value& v : p.values) {
      if (is_float_type(p.def->type)) {
        std::memcpy(out, &v.f, 4);
      } else if (is_int_type(p.def->type)) {
        std::memcpy(out, &v.i, 4);
      } else if (is_point3_type(p.def->type)) {
        const float f[3] = {v.p.x, v.p.y, v.p.z};
        std::memcpy(out, f, 12);
      }
      out += entry;
    }
    isave->BeginChunk(kParamChunk);
    r = isave->Write(data.data(), static_cast<ULONG>(data.size()), &nb);
    isave->EndChunk();
    if (r != IO_OK) return r;
  }
  return IO_OK;
}

// Errors are collected in result instead of returned at once, so that the open chunk is closed and
// loading_ is reset on each path. Chunks with other ids are skipped.
IOResult ParamBlock2::Load(ILoad* iload) {
  loading_ = true;
  IOResult result = IO_OK;
  bool haveHeader = false;
  while (result == IO_OK && iload->OpenChunk() == IO_OK) {
    ULONG nb = 0;
    const USHORT chunk = iload->CurChunkID();
    if (chunk == kHeaderChunk) {
      std::uint8_t h[24];
      if (iload->Read(h, sizeof(h), &nb) != IO_OK) {
        result = IO_ERROR;
      } else {
        auto* cd = dynamic_cast<ClassDesc2*>(host::ClassDirectory::Instance().Find(
            GetU32(h), Class_ID(GetU32(h + 4), GetU32(h + 8))));
        ParamBlockDesc2* desc = cd ? cd->GetParamBlockDescByID(static_cast<BlockID>(
                                         static_cast<std::int32_t>(GetU32(h + 12))))
                                   : nullptr;
        if (!desc) {
          result = IO_ERROR;
        } else {
          Init(desc);
          haveHeader = true;
        }
      }
    } else if (chunk == kParamChunk) {
      std::uint8_t h[12];
      // Parameter chunks need the description from the header chunk, so one that arrives earlier
      // fails the load.
      if (!haveHeader || iload->Read(h, sizeof(h), &nb) != IO_OK) {
        result = IO_ERROR;
      } else {
        const auto id = static_cast<ParamID>(static_cast<std::int32_t>(GetU32(h)));
        const auto type = static_cast<int>(GetU32(h + 4));
        const std::uint32_t count = GetU32(h + 8);
        const int pi = IDtoIndex(id);
        // A parameter that the description no longer has, or has with another type, is skipped
        // without error, and existing parameters missing from the file keep the defaults from
        // Init.
        if (pi >= 0 && params_[static_cast<size_t>(pi)].def->type == type) {
          Param& p = params_[static_cast<size_t>(pi)];
          const ULONG entry = EntryBytes(type);
          const ULONGLONG left = iload->CurChunkBytesLeft();
          // The count must match the bytes that follow before it sizes the table.
          if ((!is_tab(type) && count != 1) || count > 0x7fffffffu ||
              static_cast<ULONGLONG>(entry) * count != left || (entry == 0 && count > 1000000u)) {
            result = IO_ERROR;
          } else {
            std::vector<std::uint8_t> data(static_cast<size_t>(left));
            if (left && iload->Read(data.data(), static_cast<ULONG>(left), &nb) != IO_OK) {
              result = IO_ERROR;
            } else {
              p.values.ZeroCount();
              const std::uint8_t* in = data.data();
              for (std::uint32_t e = 0; e < count; ++e, in += entry) {
                PB2Value v;
                if (is_float_type(type)) {
                  std::memcpy(&v.f, in, 4);
                } else if (is_int_type(type)) {
                  std::memcpy(&v.i, in, 4);
                } else if (is_point3_type(type)) {
                  float f[3];
                  std::memcpy(f, in, 12);
                  v.p = Point3(f[0], f[1], f[2]);
                }
                p.values.Append(1, &v);
              }
              if (!p.controls.empty()) p.controls.assign(count, nullptr);
              slotsDirty_ = true;
            }
          }
        }
      }
    }
    iload->CloseChunk();
  }
  loading_ = false;
  // A file section without a header chunk is an error, even if nothing else went wrong.
  return haveHeader && result == IO_OK ? IO_OK : IO_ERROR;
}

IParamBlock2* CreateParameterBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner) {
  return desc ? new ParamBlock2(desc, owner) : nullptr;
}

// These getters drop the success flag and the validity. A failed lookup gives 0 here, the same as
// a stored 0, so callers that must tell them apart need GetValue.
float IParamBlock2::GetFloat(ParamID id, TimeValue t, int tabIndex) {
  float v = 0.0f;
  Interval iv = FOREVER;
  GetValue(id, t, v, iv, tabIndex);
  return v;
}

int IParamBlock2::GetInt(ParamID id, TimeValue t, int tabIndex) {
  int v = 0;
  Interval iv = FOREVER;
  GetValue(id, t, v, iv, tabIndex);
  return v;
}

Point3 IParamBlock2::GetPoint3(ParamID id, TimeValue t, int tabIndex) {
  Point3 v;
  Interval iv = FOREVER;
  GetValue(id, t, v, iv, tabIndex);
  return v;
}

Color IParamBlock2::GetColor(ParamID id, TimeValue t, int tabIndex) {
  Color v;
  Interval iv = FOREVER;
  GetValue(id, t, v, iv, tabIndex);
  return v;
}

// Null stands for an empty entry as well as for a failed lookup.
INode* IParamBlock2::GetINode(ParamID id, TimeValue t, int tabIndex) {
  INode* v = nullptr;
  Interval iv = FOREVER;
  GetValue(id, t, v, iv, tabIndex);
  return v;
}
