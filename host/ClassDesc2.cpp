/*
 * Maps each class descriptor to its parameter block descriptions and uses that list to make, find,
 * show and reset an object's blocks. Descriptions enter through Attach and leave through Detach,
 * and the list keeps their order of registration, which also gives the index for
 * GetParamBlockDesc. The other methods work on a copy from DescsOf, so blocks and dialogs are made
 * without the lock held. FindBlock is the link from a description to the matching block of one
 * object, and editing and resetting both depend on it.
 */
#include "host/ClassDesc2.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "host/AutoMParamDlg.h"
#include "host/Interface.h"
#include "host/ParamBlock2.h"
#include "host/ParamBlockDesc2.h"
#include "host/ParamMap2.h"
#include "host/Resources.h"

namespace {

// Descriptions by descriptor, outside the descriptors: a description may be constructed before
// its descriptor when they live in different units. Never destroyed (statics of plug-ins go
// after it at exit).
std::map<const ClassDesc2*, std::vector<ParamBlockDesc2*>>& Registry() {
  static auto* r = new std::map<const ClassDesc2*, std::vector<ParamBlockDesc2*>>;
  return *r;
}
std::mutex& RegistryMutex() {
  // Never destroyed either, because descriptors destroyed at exit still lock it.
  static auto* m = new std::mutex;
  return *m;
}
// Returns a copy because the mutex is not recursive: a caller looping over the result may run code
// that attaches or detaches descriptions without deadlock or broken iterators. An unknown
// descriptor gives an empty list and adds no entry.
std::vector<ParamBlockDesc2*> DescsOf(const ClassDesc2* cd) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto it = Registry().find(cd);
  return it == Registry().end() ? std::vector<ParamBlockDesc2*>() : it->second;
}

}  // namespace

ClassDesc2::~ClassDesc2() {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  // The key is an address, so a stale entry could be picked up by a later descriptor placed at the
  // same spot.
  Registry().erase(this);
}

void ClassDesc2::MakeAutoParamBlocks(ReferenceMaker* owner) {
  if (!owner) return;
  for (ParamBlockDesc2* d : DescsOf(this)) {
    if (!(d->flags & P_AUTO_CONSTRUCT)) continue;
    IParamBlock2* block = CreateParameterBlock2(d, owner);
    bool held = owner->ReplaceReference(d->ref_no, block) == REF_SUCCEED;
    // An owner that keeps its one block whatever index it is set through may declare a number
    // past its references: the block goes into the first free slot that takes it.
    for (int i = 0; !held && d->ref_no >= owner->NumRefs() && i < owner->NumRefs(); ++i) {
      // Occupied slots are passed over so that no existing reference is displaced. With ref_no 3
      // and two references, slots 0 and 1 are tried; a refusal of a ref_no within range is not
      // retried elsewhere.
      if (owner->GetReference(i)) continue;
      held = owner->ReplaceReference(i, block) == REF_SUCCEED;
    }
    // A block nobody accepted would leak, but one that something already depends on must stay.
    if (!held && !block->HasDependents()) block->DeleteThis();
  }
}

int ClassDesc2::NumParamBlockDescs() {
  return static_cast<int>(DescsOf(this).size());
}

ParamBlockDesc2* ClassDesc2::GetParamBlockDesc(int i) {
  const std::vector<ParamBlockDesc2*> d = DescsOf(this);
  return i >= 0 && i < static_cast<int>(d.size()) ? d[static_cast<size_t>(i)] : nullptr;
}

ParamBlockDesc2* ClassDesc2::GetParamBlockDescByID(BlockID id) {
  for (ParamBlockDesc2* d : DescsOf(this))
    if (d->ID == id) return d;
  return nullptr;
}

ParamBlockDesc2* ClassDesc2::GetParamBlockDescByName(const MCHAR* name) {
  if (!name) return nullptr;
  // Compares the text, case included, and skips descriptions without an internal name.
  for (ParamBlockDesc2* d : DescsOf(this))
    if (d->int_name && std::wstring(d->int_name) == name) return d;
  return nullptr;
}

void ClassDesc2::Attach(const ClassDesc2* cd, ParamBlockDesc2* pbd) {
  if (!cd || !pbd) return;
  std::lock_guard<std::mutex> lock(RegistryMutex());
  std::vector<ParamBlockDesc2*>& v = Registry()[cd];
  // Attaching the same description twice has no further effect; a duplicate would make
  // MakeAutoParamBlocks build two blocks for it.
  if (std::find(v.begin(), v.end(), pbd) == v.end()) v.push_back(pbd);
}

void ClassDesc2::Detach(const ClassDesc2* cd, ParamBlockDesc2* pbd) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto it = Registry().find(cd);
  if (it == Registry().end()) return;
  // The entry may remain with an empty list, which DescsOf reports just like a missing one.
  it->second.erase(std::remove(it->second.begin(), it->second.end(), pbd), it->second.end());
}

void ClassDesc2::AddParamBlockDesc(ParamBlockDesc2* pbd) {
  Attach(this, pbd);
}

void ClassDesc2::RemoveParamBlockDesc(ParamBlockDesc2* pbd) {
  Detach(this, pbd);
}

void ClassDesc2::ClearParamBlockDescs() {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry().erase(this);
}

IParamBlock2* ClassDesc2::FindBlock(ReferenceMaker* obj, ParamBlockDesc2* pbd) {
  if (!obj || !pbd) return nullptr;
  for (int i = 0; i < obj->NumRefs(); ++i) {
    // Matches on the description's identity; references that are empty or not parameter blocks
    // fail the cast and are skipped.
    auto* b = dynamic_cast<IParamBlock2*>(obj->GetReference(i));
    if (b && b->GetDesc() == pbd) return b;
  }
  // Falls back on the object's own lookup for a block not found among its references. The
  // description is checked again because an id alone does not prove that the block follows pbd.
  IParamBlock2* b = obj->GetParamBlockByID(pbd->ID);
  return b && b->GetDesc() == pbd ? b : nullptr;
}

void ClassDesc2::BeginEditParams(IObjParam* ip, ReferenceMaker* obj, ULONG, Animatable*) {
  for (ParamBlockDesc2* d : DescsOf(this)) {
    if (!(d->flags & P_AUTO_UI)) continue;
    IParamBlock2* block = FindBlock(obj, d);
    if (!block) continue;
    for (const MapDef& m : d->Maps()) {
      // Skipping maps already open lets this be called again without doubling rollouts.
      if (block->GetMap(m.id)) continue;
      CreateCPParamMap2(m.id, block, ip ? static_cast<Interface*>(ip) : GetCOREInterface(),
                        HInstance(), m.dialog, GetRsrcString(m.title), m.rollupFlags, m.proc,
                        nullptr, m.category);
    }
  }
}

void ClassDesc2::EndEditParams(IObjParam*, ReferenceMaker* obj, ULONG, Animatable*) {
  for (ParamBlockDesc2* d : DescsOf(this)) {
    IParamBlock2* block = FindBlock(obj, d);
    if (!block) continue;
    // A map that was never opened or is already closed comes back null, so repeated calls do no
    // harm.
    for (const MapDef& m : d->Maps())
      if (IParamMap2* map = block->GetMap(m.id)) DestroyCPParamMap2(map);
  }
}

IParamMap2* ClassDesc2::GetParamMap(ParamBlockDesc2* pbd, MapID mapId) {
  // Searches the open maps of the whole host, so with several objects of the class open the first
  // match is returned, whichever object it belongs to.
  for (IParamMap2* map : host::OpenParamMaps()) {
    IParamBlock2* b = map->GetParamBlock();
    if (b && b->GetDesc() == pbd && map->GetMapID() == mapId) return map;
  }
  return nullptr;
}

IAutoMParamDlg* ClassDesc2::CreateParamDlgs(HWND hwMtlEdit, IMtlParams* imp, ReferenceTarget* obj) {
  return CreateAutoMParamDlg(this, hwMtlEdit, imp, obj);
}

void ClassDesc2::Reset(ReferenceMaker* obj, BOOL updateUI, BOOL callSetHandlers) {
  // Descriptions without a block in obj are skipped, and a null obj resets nothing.
  for (ParamBlockDesc2* d : DescsOf(this))
    if (IParamBlock2* b = FindBlock(obj, d)) b->ResetAll(updateUI, callSetHandlers);
}

void ClassDesc2::InvalidateUI(ParamBlockDesc2* pbd) {
  for (IParamMap2* map : host::OpenParamMaps()) {
    IParamBlock2* b = map->GetParamBlock();
    // The open maps belong to many classes, so the descriptor is compared first; a null pbd then
    // accepts each of this class's maps.
    if (b && b->GetDesc() && b->GetDesc()->cd == this && (!pbd || b->GetDesc() == pbd))
      map->Invalidate();
  }
}

const MCHAR* ClassDesc2::GetRsrcString(StringResID id) {
  const wchar_t* s = host::FindStringResource(HInstance(), id);
  // Callers can pass the result on as a title without a null test.
  return s ? s : L"";
}
