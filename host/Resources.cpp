/*
 * Keeps string tables and dialog templates per module handle behind one mutex. ResourceTable fills
 * a module's entry when constructed and erases it when destroyed. LoadStringW finds its text
 * through the same lookup, which holds the lock only while searching, so the returned pointer is
 * used after the lock is gone.
 */
#include "host/Resources.h"

#include <algorithm>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>

namespace host {

namespace {

struct ModuleResources {
  std::map<int, std::unique_ptr<std::wstring>> strings;
  std::map<int, DialogTemplate> dialogs;
};

// Never destroyed: plug-in statics that remove their resources may run after it at exit.
std::mutex& Mutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<HINSTANCE, ModuleResources>& All() {
  static auto* all = new std::map<HINSTANCE, ModuleResources>;
  return *all;
}

}  // namespace

void AddStringResources(HINSTANCE module, const std::vector<StringResource>& strings) {
  std::lock_guard<std::mutex> lock(Mutex());
  // The module's entry is created on first use. Later calls merge into it: ids that are not listed
  // keep their text.
  ModuleResources& r = All()[module];
  for (const StringResource& s : strings) {
    auto& slot = r.strings[s.id];
    // A replaced text keeps its storage, so that pointers handed out stay readable.
    if (slot)
      *slot = s.text;
    else
      slot = std::make_unique<std::wstring>(s.text);
  }
}

void AddDialogResource(HINSTANCE module, const DialogTemplate& dialog) {
  std::lock_guard<std::mutex> lock(Mutex());
  All()[module].dialogs[dialog.id] = dialog;
}

void RemoveModuleResources(HINSTANCE module) {
  std::lock_guard<std::mutex> lock(Mutex());
  All().erase(module);
}

const wchar_t* FindStringResource(HINSTANCE module, int id) {
  std::lock_guard<std::mutex> lock(Mutex());
  auto m = All().find(module);
  if (m == All().end()) return nullptr;
  auto s = m->second.strings.find(id);
  return s == m->second.strings.end() ? nullptr : s->second->c_str();
}

bool FindDialogResource(HINSTANCE module, int id, DialogTemplate* out) {
  std::lock_guard<std::mutex> lock(Mutex());
  auto m = All().find(module);
  if (m == All().end()) return false;
  auto d = m->second.dialogs.find(id);
  if (d == m->second.dialogs.end()) return false;
  // The template is copied while the lock is held, so later changes to the table do not reach the
  // caller. A null out makes this a plain test for existence.
  if (out) *out = d->second;
  return true;
}

ResourceTable::ResourceTable(HINSTANCE module, const std::vector<StringResource>& strings,
                             const std::vector<DialogTemplate>& dialogs)
    : module_(module) {
  AddStringResources(module, strings);
  for (const DialogTemplate& d : dialogs) AddDialogResource(module, d);
}

ResourceTable::~ResourceTable() {
  // This erases the module's whole entry, including resources added outside this table.
  RemoveModuleResources(module_);
}

}  // namespace host

int LoadStringW(HINSTANCE module, UINT id, wchar_t* buffer, int max) {
  const wchar_t* s = host::FindStringResource(module, static_cast<int>(id));
  if (!buffer) return 0;
  if (!s) {
    if (max > 0) buffer[0] = L'\0';
    return 0;
  }
  const int len = static_cast<int>(std::wcslen(s));
  if (max == 0) {
    *reinterpret_cast<const wchar_t**>(buffer) = s;
    return len;
  }
  if (max < 0) return 0;
  // One place is kept for the terminator. With max 5 and the text "Simulation", n is min(10, 4) =
  // 4, so the buffer gets "Simu" and a NUL at index 4. With max 1, n is 0 and only the NUL is
  // written.
  const int n = std::min(len, max - 1);
  std::wmemcpy(buffer, s, static_cast<size_t>(n));
  buffer[n] = L'\0';
  return n;
}
