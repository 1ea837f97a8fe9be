#pragma once
// The plug-in's module handle and the path of the shared library that holds an address.
#include <string>

#include "platform/Win32Types.h"

namespace platform {

/// The handle that identifies the library containing `address` (GetModuleHandleEx by address).
HINSTANCE ModuleOfAddress(const void* address);
/// The file path of the library identified by a handle from ModuleOfAddress; empty if unknown.
std::wstring ModuleFileName(HINSTANCE module);

}  // namespace platform
