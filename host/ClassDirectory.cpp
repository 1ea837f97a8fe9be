/*
 * Keeps one flat list of class descriptors with their owners and makes objects through them.
 * Register, Find and Create key on the pair of super class and class id, which Find reads from the
 * descriptors in a linear search. The list holds bare pointers, so a descriptor has to be
 * unregistered before it goes away.
 */
#include "host/ClassDirectory.h"

#include "host/Animatable.h"

namespace host {

void RegisterBuiltinClasses(ClassDirectory& directory);

ClassDirectory& ClassDirectory::Instance() {
  // Never destroyed: plug-in descriptors may unregister from their statics at exit.
  static auto* directory = new ClassDirectory;
  return *directory;
}

ClassDirectory::ClassDirectory() {
  // Runs while Instance() is still initialising its static, so registration must use the reference
  // passed here; calling Instance() from it would re-enter that initialisation.
  RegisterBuiltinClasses(*this);
}

bool ClassDirectory::Register(ClassDesc* cd, const std::wstring& owner) {
  if (!cd) return false;
  SClass_ID sclass;
  Class_ID cid;
  try {
    sclass = cd->SuperClassID();
    cid = cd->ClassID();
  } catch (...) {
    return false;
  }
  if (Find(sclass, cid)) return false;
  entries_.push_back(Entry{cd, owner});
  return true;
}

// Matches by address without calling the descriptor. Later entries move down, which changes their
// index for At.
void ClassDirectory::Unregister(ClassDesc* cd) {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].desc == cd) {
      entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

void ClassDirectory::UnregisterOwner(const std::wstring& owner) {
  std::vector<Entry> kept;
  for (Entry& e : entries_)
    if (e.owner != owner) kept.push_back(e);
  entries_.swap(kept);
}

ClassDesc* ClassDirectory::Find(SClass_ID sclass, Class_ID cid) const {
  for (const Entry& e : entries_)
    if (e.desc->SuperClassID() == sclass && e.desc->ClassID() == cid) return e.desc;
  return nullptr;
}

ClassDesc* ClassDirectory::At(int i) const {
  return i >= 0 && i < Count() ? entries_[static_cast<size_t>(i)].desc : nullptr;
}

const std::wstring& ClassDirectory::OwnerAt(int i) const {
  // Static because a reference to it is returned and must outlive the call.
  static const std::wstring kNone;
  return i >= 0 && i < Count() ? entries_[static_cast<size_t>(i)].owner : kNone;
}

Animatable* ClassDirectory::Create(SClass_ID sclass, Class_ID cid, bool loading) const {
  ClassDesc* cd = Find(sclass, cid);
  if (!cd) return nullptr;
  Animatable* a = nullptr;
  try {
    // The void* is read back as an Animatable*, so a descriptor has to convert to that type before
    // it returns the object.
    a = static_cast<Animatable*>(cd->Create(loading ? TRUE : FALSE));
  } catch (...) {
    return nullptr;
  }
  if (!a) return nullptr;
  if (a->SuperClassID() != sclass || a->ClassID() != cid) {
    a->DeleteThis();
    return nullptr;
  }
  return a;
}

}  // namespace host

void* CreateInstance(SClass_ID superID, Class_ID classID) {
  return host::ClassDirectory::Instance().Create(superID, classID);
}
