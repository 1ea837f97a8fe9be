/*
 * Keeps the slots of a multi-material in two parallel vectors, sub-material pointers and names,
 * whose lengths match between calls. A slot's index is also its reference index, so pointers
 * change through ReplaceReference, with SetReference doing the storing. Edits to the slots end by
 * notifying dependents. Save writes the count ahead of the names, because Load sizes the slots
 * from the count and then fills the names in order.
 */
#include "host/MultiMaterial.h"

#include <cstdint>

#include "host/ILoad.h"
#include "host/ISave.h"
#include "host/RemapDir.h"

namespace {
constexpr USHORT kSlotsChunk = 0x3020;
constexpr USHORT kSlotNameChunk = 0x3021;
constexpr int kMaxSlots = 10000;
}  // namespace

namespace host {

void MultiMaterial::GetClassName(MSTR& name, bool) const {
  name = L"Multi/Sub-Object";
}

Mtl* MultiMaterial::GetSubMtl(int i) {
  return i >= 0 && i < NumSubMtls() ? subs_[static_cast<size_t>(i)] : nullptr;
}

void MultiMaterial::SetSubMtl(int i, Mtl* m) {
  if (i < 0 || i >= NumSubMtls()) return;
  ReplaceReference(i, m);
  NotifyDependents(FOREVER, PART_MTL, REFMSG_CHANGE);
}

MSTR MultiMaterial::GetSubMtlSlotName(int i, bool) {
  return i >= 0 && i < NumSubMtls() ? names_[static_cast<size_t>(i)] : MSTR();
}

void MultiMaterial::SetNumSubMtls(int n) {
  if (n < 0) n = 0;
  if (n > kMaxSlots) n = kMaxSlots;
  // References are released while their slots still exist; after the resize the pointers would be
  // gone and SetReference would ignore those indices.
  for (int i = n; i < NumSubMtls(); ++i) ReplaceReference(i, nullptr);
  subs_.resize(static_cast<size_t>(n), nullptr);
  names_.resize(static_cast<size_t>(n));
  NotifyDependents(FOREVER, PART_MTL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
}

void MultiMaterial::SetSubMtlAndName(int mtlid, Mtl* m, MSTR& subMtlName) {
  if (mtlid < 0 || mtlid >= kMaxSlots) return;
  // Growth comes before the name is written. Setting slot 4 of a two-slot material makes five
  // slots, with 2 and 3 left empty.
  if (mtlid >= NumSubMtls()) SetNumSubMtls(mtlid + 1);
  names_[static_cast<size_t>(mtlid)] = subMtlName;
  SetSubMtl(mtlid, m);
}

void MultiMaterial::RemoveMtl(int mtlid) {
  if (mtlid < 0 || mtlid >= NumSubMtls()) return;
  const int n = NumSubMtls();
  Mtl* removed = subs_[static_cast<size_t>(mtlid)];
  if (mtlid == n - 1) {
    ReplaceReference(mtlid, nullptr);
  } else {
    // Later slots move down one by one; the removed material goes once nothing holds it.
    const std::vector<Mtl*> after(subs_.begin() + mtlid + 1, subs_.end());
    // With A, B, C and slot 0 removed, the loop gives B, C, C and the next call clears the last
    // slot.
    for (int i = mtlid; i < n - 1; ++i)
      ReplaceReference(i, after[static_cast<size_t>(i - mtlid)], FALSE);
    ReplaceReference(n - 1, nullptr, FALSE);
    if (removed) removed->MaybeAutoDelete();
  }
  // The pointers have already moved down, so the spare slot is the last; the names have not, so
  // theirs is erased at mtlid itself.
  subs_.pop_back();
  names_.erase(names_.begin() + mtlid);
  NotifyDependents(FOREVER, PART_MTL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
}

Color MultiMaterial::GetDiffuse(int mtlNum, BOOL backFace) {
  const int n = NumSubMtls();
  if (n == 0) return Mtl::GetDiffuse(mtlNum, backFace);
  // Wraps any number, negative ones included, into the slots: with three slots, 7 gives 1 and -1
  // gives 2.
  Mtl* m = GetSubMtl(((mtlNum % n) + n) % n);
  return m ? m->GetDiffuse(0, backFace) : Mtl::GetDiffuse(mtlNum, backFace);
}

void MultiMaterial::SetReference(int i, RefTargetHandle rtarg) {
  // Null empties the slot; a target that is not a Mtl leaves the slot as it was.
  if (i >= 0 && i < NumSubMtls() && (!rtarg || dynamic_cast<Mtl*>(rtarg)))
    subs_[static_cast<size_t>(i)] = dynamic_cast<Mtl*>(rtarg);
}

ReferenceTarget* MultiMaterial::Clone(RemapDir& remap) {
  auto* copy = new MultiMaterial;
  copy->SetName(GetName());
  copy->SetNumSubMtls(NumSubMtls());
  copy->names_ = names_;
  // The copy has to be sized before this loop, since SetReference ignores an index past the slot
  // count.
  for (int i = 0; i < NumSubMtls(); ++i) copy->ReplaceReference(i, remap.CloneRef(GetSubMtl(i)));
  BaseClone(this, copy, remap);
  return copy;
}

IOResult MultiMaterial::Save(ISave* isave) {
  IOResult r = MtlBase::Save(isave);
  if (r != IO_OK) return r;
  const auto n = static_cast<std::uint32_t>(NumSubMtls());
  ULONG nb = 0;
  isave->BeginChunk(kSlotsChunk);
  r = isave->Write(&n, 4, &nb);
  isave->EndChunk();
  for (std::uint32_t i = 0; i < n && r == IO_OK; ++i) {
    isave->BeginChunk(kSlotNameChunk);
    r = isave->WriteWString(names_[i]);
    isave->EndChunk();
  }
  return r;
}

IOResult MultiMaterial::Load(ILoad* iload) {
  IOResult res;
  size_t nameIndex = 0;
  while ((res = iload->OpenChunk()) == IO_OK) {
    IOResult r = IO_OK;
    if (!LoadNameChunk(iload, &r)) {
      if (iload->CurChunkID() == kSlotsChunk) {
        std::uint32_t n = 0;
        ULONG nb = 0;
        r = iload->CurChunkLengthLL() == 4 ? iload->Read(&n, 4, &nb) : IO_ERROR;
        // The count is checked before it sizes anything, so a damaged file cannot ask for more
        // than 10000 slots.
        if (r == IO_OK && n > static_cast<std::uint32_t>(kMaxSlots)) r = IO_ERROR;
        if (r == IO_OK) SetNumSubMtls(static_cast<int>(n));
        nameIndex = 0;
      } else if (iload->CurChunkID() == kSlotNameChunk) {
        MSTR name;
        r = iload->ReadWStringChunk(name);
        // Names beyond the slot count are read and dropped: with two slots, a third name changes
        // nothing.
        if (r == IO_OK && nameIndex < names_.size()) names_[nameIndex] = name;
        ++nameIndex;
      }
    }
    iload->CloseChunk();
    if (r != IO_OK) return IO_ERROR;
  }
  return res == IO_ERROR ? IO_ERROR : IO_OK;
}

}  // namespace host

MultiMtl* NewDefaultMultiMtl() {
  return new host::MultiMaterial;
}
