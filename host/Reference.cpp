#include "host/Reference.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "host/RemapDir.h"

namespace {

// Every live target, so that a maker releasing several targets can tell which of them an earlier
// release already deleted (one target's deletion can cascade to the others). Never destroyed:
// targets held by other statics may go after it at exit.
std::mutex& LiveMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::unordered_set<const ReferenceTarget*>& LiveTargets() {
  static auto* live = new std::unordered_set<const ReferenceTarget*>;
  return *live;
}
bool IsLive(const ReferenceTarget* t) {
  std::lock_guard<std::mutex> lock(LiveMutex());
  return LiveTargets().count(t) != 0;
}

}  // namespace

bool IsLiveTarget(const ReferenceTarget* target) {
  return target && IsLive(target);
}

ReferenceMaker::~ReferenceMaker() {
  // The derived part is gone: release the registered targets without calling back into it.
  std::vector<ReferenceTarget*> held;
  held.swap(held_);
  for (ReferenceTarget* t : held) t->RemoveDependent(this);
  for (size_t i = 0; i < held.size(); ++i) {
    if (std::find(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(i), held[i]) !=
        held.begin() + static_cast<std::ptrdiff_t>(i))
      continue;
    if (IsLive(held[i])) held[i]->MaybeAutoDelete();
  }
}

RefResult ReferenceMaker::ReplaceReference(int which, RefTargetHandle newtarg, BOOL delOld) {
  if (which < 0 || which >= NumRefs()) return REF_FAIL;
  ReferenceTarget* old = GetReference(which);
  if (old == newtarg) return REF_SUCCEED;
  if (newtarg) {
    if (static_cast<ReferenceMaker*>(newtarg) == this || newtarg->ReferencesReach(this))
      return REF_FAIL;
    newtarg->dependents_.push_back(this);
    held_.push_back(newtarg);
  }
  SetReference(which, newtarg);
  // A maker may refuse a target it cannot hold (a wrong class): then the target stays the
  // caller's, and whatever the slot lost is released.
  ReferenceTarget* now = GetReference(which);
  if (newtarg && now != newtarg) {
    auto it = std::find(held_.begin(), held_.end(), newtarg);
    if (it != held_.end()) held_.erase(it);
    newtarg->RemoveDependent(this);
  }
  if (old && now != old) {
    auto it = std::find(held_.begin(), held_.end(), old);
    if (it != held_.end()) {
      held_.erase(it);
      old->RemoveDependent(this);
      if (delOld) old->MaybeAutoDelete();
    }
  }
  return now == newtarg ? REF_SUCCEED : REF_FAIL;
}

RefResult ReferenceMaker::DeleteReference(int which) {
  return ReplaceReference(which, nullptr);
}

RefResult ReferenceMaker::DeleteAllRefsFromMe() {
  for (int i = 0; i < NumRefs(); ++i)
    if (GetReference(i)) ReplaceReference(i, nullptr);
  return REF_SUCCEED;
}

RefResult ReferenceMaker::DeleteAllRefs() {
  return DeleteAllRefsFromMe();
}

void ReferenceMaker::DeleteMe() {
  DeleteAllRefs();
  DeleteThis();
}

RefResult ReferenceMaker::NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage,
                                           BOOL) {
  return REF_SUCCEED;
}

IOResult ReferenceMaker::Save(ISave*) {
  return IO_OK;
}

IOResult ReferenceMaker::Load(ILoad*) {
  return IO_OK;
}

bool ReferenceMaker::HoldsReferenceTo(const ReferenceTarget* target) {
  if (!target) return false;
  for (int i = 0; i < NumRefs(); ++i)
    if (GetReference(i) == target) return true;
  return false;
}

void ReferenceMaker::ForgetHeld(ReferenceTarget* target) {
  held_.erase(std::remove(held_.begin(), held_.end(), target), held_.end());
}

ReferenceTarget::ReferenceTarget() {
  std::lock_guard<std::mutex> lock(LiveMutex());
  LiveTargets().insert(this);
}

ReferenceTarget::~ReferenceTarget() {
  {
    std::lock_guard<std::mutex> lock(LiveMutex());
    LiveTargets().erase(this);
  }
  // Makers that still point here lose the reference; their derived parts are alive.
  std::vector<ReferenceMaker*> deps;
  deps.swap(dependents_);
  for (ReferenceMaker* m : deps) {
    m->ForgetHeld(this);
    for (int i = 0; i < m->NumRefs(); ++i)
      if (m->GetReference(i) == this) m->SetReference(i, nullptr);
  }
}

RefResult ReferenceTarget::NotifyDependents(const Interval& changeInt, PartID partID,
                                            RefMessage message, SClass_ID sclass, BOOL propagate,
                                            RefTargetHandle hTarg) {
  if (!hTarg) hTarg = this;
  // A dependent may go away (or add others) while it is told; work on a copy and skip those
  // that are no longer dependents.
  const std::vector<ReferenceMaker*> deps = dependents_;
  std::unordered_set<ReferenceMaker*> told;
  for (ReferenceMaker* m : deps) {
    if (!told.insert(m).second) continue;
    if (std::find(dependents_.begin(), dependents_.end(), m) == dependents_.end()) continue;
    if (sclass != NOTIFY_ALL && m->SuperClassID() != sclass) continue;
    PartID part = partID;
    const RefResult r = m->NotifyRefChanged(changeInt, hTarg, part, message, propagate);
    if (propagate && r != REF_STOP && m->IsRefTarget())
      static_cast<ReferenceTarget*>(m)->NotifyDependents(changeInt, part, message, sclass,
                                                         propagate, nullptr);
  }
  return REF_SUCCEED;
}

ReferenceTarget* ReferenceTarget::Clone(RemapDir&) {
  return nullptr;
}

void ReferenceTarget::BaseClone(ReferenceTarget* from, ReferenceTarget* to, RemapDir& remap) {
  if (from && to) remap.AddEntry(from, to);
}

RefResult ReferenceTarget::DeleteAllRefsToMe() {
  while (!dependents_.empty()) {
    ReferenceMaker* m = dependents_.front();
    PartID part = PART_ALL;
    m->NotifyRefChanged(FOREVER, this, part, REFMSG_TARGET_DELETED, FALSE);
    for (int i = 0; i < m->NumRefs(); ++i)
      if (m->GetReference(i) == this) m->ReplaceReference(i, nullptr, FALSE);
    // Whatever the maker still reports, it is no dependent any more.
    m->ForgetHeld(this);
    dependents_.erase(std::remove(dependents_.begin(), dependents_.end(), m), dependents_.end());
  }
  return REF_SUCCEED;
}

RefResult ReferenceTarget::DeleteAllRefs() {
  DeleteAllRefsToMe();
  return DeleteAllRefsFromMe();
}

ReferenceMaker* ReferenceTarget::GetDependent(int i) const {
  return i >= 0 && i < NumDependents() ? dependents_[static_cast<size_t>(i)] : nullptr;
}

void ReferenceTarget::MaybeAutoDelete() {
  if (dependents_.empty() && CanAutoDelete()) DeleteMe();
}

bool ReferenceTarget::ReferencesReach(const ReferenceMaker* maker) {
  std::vector<ReferenceMaker*> stack{this};
  std::unordered_set<ReferenceMaker*> seen{this};
  while (!stack.empty()) {
    ReferenceMaker* m = stack.back();
    stack.pop_back();
    if (m == maker) return true;
    for (int i = 0; i < m->NumRefs(); ++i) {
      ReferenceTarget* t = m->GetReference(i);
      if (t && seen.insert(t).second) stack.push_back(t);
    }
  }
  return false;
}

void ReferenceTarget::RemoveDependent(ReferenceMaker* maker) {
  auto it = std::find(dependents_.begin(), dependents_.end(), maker);
  if (it != dependents_.end()) dependents_.erase(it);
}

ReferenceMaker* DependentIterator::Next() {
  if (!target_ || next_ >= target_->NumDependents()) return nullptr;
  return target_->GetDependent(next_++);
}
