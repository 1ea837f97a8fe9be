#pragma once
// Every class the host knows: its own and those of loaded plug-ins, found by super class and
// class id so that a loaded scene can re-create its objects.
#include <string>
#include <vector>

#include "host/ClassDesc.h"

class Animatable;

namespace host {

class ClassDirectory {
 public:
  /// The directory, with the host's own classes registered.
  static ClassDirectory& Instance();

  /// Adds a descriptor (not owned) for `owner` (a library path, or empty for the host). False
  /// when it is null or a class with the same super class and class id is known already.
  bool Register(ClassDesc* cd, const std::wstring& owner);
  void Unregister(ClassDesc* cd);
  /// Removes every class of owner.
  void UnregisterOwner(const std::wstring& owner);

  ClassDesc* Find(SClass_ID sclass, Class_ID cid) const;
  int Count() const { return static_cast<int>(entries_.size()); }
  ClassDesc* At(int i) const;
  const std::wstring& OwnerAt(int i) const;

  /// A new object of the class through its descriptor, or nullptr when the class is unknown,
  /// Create fails (or throws), or what it made is of another super class or class id.
  Animatable* Create(SClass_ID sclass, Class_ID cid, bool loading = false) const;

 private:
  ClassDirectory();
  struct Entry {
    ClassDesc* desc;
    std::wstring owner;
  };
  std::vector<Entry> entries_;
};

}  // namespace host

/// A new object of a class through the class directory, or nullptr.
void* CreateInstance(SClass_ID superID, Class_ID classID);
