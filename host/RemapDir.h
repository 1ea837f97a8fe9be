#pragma once
// The directory of a copy in progress: which original was copied to which clone, so that a
// target shared by several makers is cloned once and every reference to it follows.
#include <map>
#include <vector>

#include "host/Reference.h"

class RemapDir {
 public:
  virtual ~RemapDir() = default;

  /// The clone made for `from`, or nullptr.
  virtual RefTargetHandle FindMapping(RefTargetHandle from) = 0;
  virtual void AddEntry(RefTargetHandle hfrom, RefTargetHandle hto) = 0;
  /// The clone of oldTarg: the one already made, else oldTarg->Clone(*this). Null stays null.
  virtual RefTargetHandle CloneRef(RefTargetHandle oldTarg);
  template <class T>
  T* CloneRef(T* oldTarg) {
    return static_cast<T*>(CloneRef(static_cast<RefTargetHandle>(oldTarg)));
  }
  /// Points *patchThis at the clone of oldTarg, now or (when it has none yet) at Backpatch.
  virtual void PatchPointer(RefTargetHandle* patchThis, RefTargetHandle oldTarg) = 0;
  /// Resolves the pointers PatchPointer left open (to the original when it was never cloned).
  virtual void Backpatch() = 0;
  virtual void Clear() = 0;
  virtual void DeleteThis() = 0;
};

/// The host's directory.
class DefaultRemapDir : public RemapDir {
 public:
  RefTargetHandle FindMapping(RefTargetHandle from) override;
  void AddEntry(RefTargetHandle hfrom, RefTargetHandle hto) override;
  using RemapDir::CloneRef;
  void PatchPointer(RefTargetHandle* patchThis, RefTargetHandle oldTarg) override;
  void Backpatch() override;
  void Clear() override;
  void DeleteThis() override { delete this; }

 private:
  std::map<RefTargetHandle, RefTargetHandle> map_;
  std::vector<std::pair<RefTargetHandle*, RefTargetHandle>> patches_;
};

/// A new directory (free it with DeleteThis).
RemapDir* NewRemapDir();
/// A copy of obj and everything it references, shared targets copied once.
RefTargetHandle CloneRefHierarchy(RefTargetHandle obj);
