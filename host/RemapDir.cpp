/*
 * Copies reference graphs while recording each original with its clone. CloneRef checks that
 * record before calling Clone, so later requests reuse the copy. A pointer whose original has no
 * clone yet waits until Backpatch, and its address must stay valid until then.
 */
#include "host/RemapDir.h"

RefTargetHandle RemapDir::CloneRef(RefTargetHandle oldTarg) {
  if (!oldTarg) return nullptr;
  if (RefTargetHandle found = FindMapping(oldTarg)) return found;
  RefTargetHandle copy = oldTarg->Clone(*this);
  // Clone may already have recorded the pair through BaseClone, so the second lookup leaves that
  // entry alone and adds one only where it is absent.
  if (copy && !FindMapping(oldTarg)) AddEntry(oldTarg, copy);
  return copy;
}

RefTargetHandle DefaultRemapDir::FindMapping(RefTargetHandle from) {
  auto it = map_.find(from);
  return it == map_.end() ? nullptr : it->second;
}

void DefaultRemapDir::AddEntry(RefTargetHandle hfrom, RefTargetHandle hto) {
  if (hfrom && hto) map_[hfrom] = hto;
}

void DefaultRemapDir::PatchPointer(RefTargetHandle* patchThis, RefTargetHandle oldTarg) {
  if (!patchThis) return;
  if (RefTargetHandle found = FindMapping(oldTarg)) {
    *patchThis = found;
    return;
  }
  patches_.emplace_back(patchThis, oldTarg);
}

void DefaultRemapDir::Backpatch() {
  for (auto& [ptr, old] : patches_) {
    RefTargetHandle found = FindMapping(old);
    *ptr = found ? found : old;
  }
  patches_.clear();
}

void DefaultRemapDir::Clear() {
  map_.clear();
  patches_.clear();
}

RemapDir* NewRemapDir() {
  return new DefaultRemapDir;
}

RefTargetHandle CloneRefHierarchy(RefTargetHandle obj) {
  DefaultRemapDir remap;
  RefTargetHandle copy = remap.CloneRef(obj);
  remap.Backpatch();
  return copy;
}
