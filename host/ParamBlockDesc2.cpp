/*
 * Turns the declared tables into a checked description: the constructor filters the maps, then the
 * parameters, keeps accepted entries in declared order and writes a sentence for those it drops.
 * Maps go first because a parameter's control is checked against the maps already kept. The
 * lookups scan the kept vectors from the front, so an index counts kept parameters, not declared
 * ones. The finished description is attached to its class descriptor, and the destructor detaches
 * it.
 */
#include "host/ParamBlockDesc2.h"

#include <algorithm>

#include "host/ClassDesc2.h"
#include "platform/Text.h"

ParamBlockDesc2::ParamBlockDesc2(BlockID blockId, const MCHAR* internalName, StringResID localName,
                                 ClassDesc2* classDesc, USHORT descFlags, int refNo,
                                 std::vector<MapDef> maps, std::vector<ParamDef> params)
    : ID(blockId),
      int_name(internalName),
      local_name(localName),
      cd(classDesc),
      flags(descFlags),
      ref_no(refNo) {
  const std::wstring name = internalName ? internalName : L"";
  for (MapDef& m : maps) {
    const bool repeated =
        std::any_of(maps_.begin(), maps_.end(), [&](const MapDef& o) { return o.id == m.id; });
    if (repeated) {
      problems_ += platform::FormatW(L"Block %s: map %d is declared twice; the second is dropped. ",
                                     name.c_str(), static_cast<int>(m.id));
      continue;
    }
    maps_.push_back(m);
  }
  for (ParamDef& p : params) {
    const std::wstring pname = p.int_name ? p.int_name : L"";
    // The first failing test gives the reason. A TYPE_INT parameter with P_VARIABLE_SIZE is
    // dropped, while TYPE_INT_TAB passes, as the type tests look at the base type.
    const wchar_t* why = nullptr;
    if (std::any_of(params_.begin(), params_.end(),
                    [&](const ParamDef& o) { return o.id == p.id; }))
      why = L"its id is used already";
    else if (!is_float_type(p.type) && !is_int_type(p.type) && !is_point3_type(p.type) &&
             !is_node_type(p.type))
      why = L"its type cannot be held in a block";
    else if ((p.flags & P_VARIABLE_SIZE) && !is_tab(p.type))
      why = L"only tables have a variable size";
    else if (p.ui.kind != TYPE_NO_UI && !GetMapDef(p.ui.map))
      why = L"its control lies in a map that is not declared";
    if (why) {
      problems_ += platform::FormatW(L"Block %s: parameter %d (%s) is dropped: %s. ", name.c_str(),
                                     static_cast<int>(p.id), pname.c_str(), why);
      continue;
    }
    params_.push_back(std::move(p));
  }
  // The sentences end in a space and the last space is cut here; pop_back on an empty string is
  // undefined, hence the test.
  if (!problems_.empty()) problems_.pop_back();
  ClassDesc2::Attach(cd, this);
}

ParamBlockDesc2::~ParamBlockDesc2() {
  ClassDesc2::Detach(cd, this);
}

int ParamBlockDesc2::IDtoIndex(ParamID id) const {
  for (size_t i = 0; i < params_.size(); ++i)
    if (params_[i].id == id) return static_cast<int>(i);
  return -1;
}

ParamID ParamBlockDesc2::IndextoID(int i) const {
  return i >= 0 && i < Count() ? params_[static_cast<size_t>(i)].id : ParamID(-1);
}

// The pointer stays valid as long as the description lives, since its parameters do not change
// after construction.
const ParamDef* ParamBlockDesc2::GetParamDefByID(ParamID id) const {
  const int i = IDtoIndex(id);
  return i >= 0 ? &params_[static_cast<size_t>(i)] : nullptr;
}

const ParamDef* ParamBlockDesc2::GetParamDefByIndex(int i) const {
  return i >= 0 && i < Count() ? &params_[static_cast<size_t>(i)] : nullptr;
}

const ParamDef* ParamBlockDesc2::FindParamByName(const MCHAR* name) const {
  if (!name) return nullptr;
  for (const ParamDef& p : params_)
    if (p.int_name && std::wstring(p.int_name) == name) return &p;
  return nullptr;
}

const MapDef* ParamBlockDesc2::GetMapDef(MapID id) const {
  for (const MapDef& m : maps_)
    if (m.id == id) return &m;
  return nullptr;
}

// An unknown id changes nothing, and the procedure replaced here does not hear DeleteThis.
void ParamBlockDesc2::SetUserDlgProc(MapID id, ParamMap2UserDlgProc* proc) {
  for (MapDef& m : maps_)
    if (m.id == id) m.proc = proc;
}
