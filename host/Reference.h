#pragma once
// References: a ReferenceMaker holds numbered references to ReferenceTargets and hears of their
// changes; a target knows its dependents and tells them (NotifyDependents).
//
// Lifetime: a target that loses its last reference through ReplaceReference/DeleteReference is
// deleted (unless it opts out, as nodes do). A maker that is deleted drops its references; a
// target that is deleted clears the references its dependents held to it (they see
// REFMSG_TARGET_DELETED first when it goes through DeleteMe). References never form loops:
// ReplaceReference refuses one with REF_FAIL.
#include <vector>

#include "host/Animatable.h"
#include "host/IOResult.h"
#include "host/Interval.h"
#include "host/RefMessages.h"

class ReferenceTarget;
class ReferenceMaker;
class RemapDir;
class ISave;
class ILoad;

using RefTargetHandle = ReferenceTarget*;
using RefMakerHandle = ReferenceMaker*;

class ReferenceMaker : public Animatable {
 public:
  ReferenceMaker() = default;
  ~ReferenceMaker() override;

  virtual int NumRefs() { return 0; }
  virtual RefTargetHandle GetReference(int) { return nullptr; }

  /// Makes reference `which` point to newtarg (may be null). The old target loses this
  /// dependent and, with delOld, is deleted when nothing references it any more.
  /// REF_FAIL for an index out of range or a reference loop.
  RefResult ReplaceReference(int which, RefTargetHandle newtarg, BOOL delOld = TRUE);
  /// Sets reference `which` to null (deleting the target when it was the last reference).
  RefResult DeleteReference(int which);
  /// Sets every reference of this maker to null.
  RefResult DeleteAllRefsFromMe();
  /// DeleteAllRefsFromMe, and for a target also DeleteAllRefsToMe.
  virtual RefResult DeleteAllRefs();
  /// Drops every reference from and to this object, then DeleteThis.
  void DeleteMe();

  /// A target of this maker changed (or is going away). Returning REF_SUCCEED lets the change
  /// travel on to this maker's own dependents; REF_STOP ends it here.
  virtual RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget,
                                     PartID& partID, RefMessage message, BOOL propagate);

  /// The object's own data in the scene file. References are saved and restored by the host;
  /// these defaults write and read nothing.
  virtual IOResult Save(ISave* isave);
  virtual IOResult Load(ILoad* iload);

  virtual BOOL IsRefTarget() { return FALSE; }
  virtual BOOL IsRealDependency(ReferenceTarget*) { return TRUE; }
  /// True when a reference of this maker points to target.
  bool HoldsReferenceTo(const ReferenceTarget* target);

 protected:
  /// Stores a reference; called by the host (ReplaceReference, loading), never directly.
  virtual void SetReference(int, RefTargetHandle) {}

 private:
  friend class ReferenceTarget;
  void ForgetHeld(ReferenceTarget* target);

  // Targets registered through ReplaceReference, one entry per reference, so that the maker can
  // release them even after its derived part is gone.
  std::vector<ReferenceTarget*> held_;
};

class ReferenceTarget : public ReferenceMaker {
 public:
  ReferenceTarget();
  ~ReferenceTarget() override;

  BOOL IsRefTarget() override { return TRUE; }

  /// Tells the dependents (those of super class sclass, or all) of a change; with propagate a
  /// dependent that answers REF_SUCCEED passes it on to its own dependents.
  virtual RefResult NotifyDependents(const Interval& changeInt, PartID partID, RefMessage message,
                                     SClass_ID sclass = NOTIFY_ALL, BOOL propagate = TRUE,
                                     RefTargetHandle hTarg = nullptr);

  /// A copy of this object whose references are remapped through remap (CloneRef), or nullptr
  /// when the class cannot be copied. Implementations end with BaseClone(this, copy, remap).
  virtual ReferenceTarget* Clone(RemapDir& remap);
  /// Records from -> to in remap, so that shared targets are copied once.
  virtual void BaseClone(ReferenceTarget* from, ReferenceTarget* to, RemapDir& remap);

  /// Tells every dependent REFMSG_TARGET_DELETED and clears their references to this object.
  RefResult DeleteAllRefsToMe();
  RefResult DeleteAllRefs() override;

  BOOL HasDependents() { return dependents_.empty() ? FALSE : TRUE; }
  /// The dependents, one entry per reference that points here.
  int NumDependents() const { return static_cast<int>(dependents_.size()); }
  ReferenceMaker* GetDependent(int i) const;

  /// Deletes this target when nothing references it and it may go then (see CanAutoDelete).
  void MaybeAutoDelete();
  /// Whether a target left without references is deleted; nodes answer false.
  virtual bool CanAutoDelete() const { return true; }

  /// True when some chain of references from this target reaches maker.
  bool ReferencesReach(const ReferenceMaker* maker);

 private:
  friend class ReferenceMaker;
  void RemoveDependent(ReferenceMaker* maker);

  std::vector<ReferenceMaker*> dependents_;
};

/// True while target is an existing ReferenceTarget (not yet deleted).
bool IsLiveTarget(const ReferenceTarget* target);

/// Walks the dependents of a target.
class DependentIterator {
 public:
  explicit DependentIterator(ReferenceTarget* target) : target_(target) {}
  ReferenceMaker* Next();
  void Reset() { next_ = 0; }

 private:
  ReferenceTarget* target_;
  int next_ = 0;
};
