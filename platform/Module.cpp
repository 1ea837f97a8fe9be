/*
 * Uses a library's load address as its handle, so that dladdr can find the library from any
 * address inside it and later its path from the handle alone.
 */
#include "platform/Module.h"

#include <dlfcn.h>

#include "platform/Text.h"

namespace platform {

HINSTANCE ModuleOfAddress(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fbase) return nullptr;
  return reinterpret_cast<HINSTANCE>(info.dli_fbase);
}

std::wstring ModuleFileName(HINSTANCE module) {
  if (!module) return std::wstring();
  Dl_info info{};
  if (!dladdr(reinterpret_cast<const void*>(module), &info) || !info.dli_fname) return std::wstring();
  return FromUtf8(info.dli_fname);
}

}  // namespace platform
