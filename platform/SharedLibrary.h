#pragma once
// Loading shared libraries by path (LoadLibraryW / GetProcAddress / FreeLibrary). Inline so that
// it needs no change to the platform target's sources; it uses the dl library the target links.
#include <dlfcn.h>

#include <string>

#include "platform/Text.h"

namespace platform {

/// Opaque handle of a loaded library.
struct SharedLibrary;

/// Loads the library at path with its symbols resolved now; nullptr with the loader's reason in
/// error when it cannot be loaded.
inline SharedLibrary* OpenSharedLibrary(const std::wstring& path, std::wstring* error) {
  dlerror();
  void* handle = dlopen(ToUtf8(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle && error) {
    const char* why = dlerror();
    *error = FromUtf8(why ? why : "unknown reason");
  }
  return static_cast<SharedLibrary*>(handle);
}

/// The address of an exported symbol, or nullptr.
inline void* SharedLibrarySymbol(SharedLibrary* library, const char* name) {
  if (!library || !name) return nullptr;
  dlerror();
  return dlsym(static_cast<void*>(library), name);
}

inline void CloseSharedLibrary(SharedLibrary* library) {
  if (library) dlclose(static_cast<void*>(library));
}

}  // namespace platform
