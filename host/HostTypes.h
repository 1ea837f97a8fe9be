#pragma once
// The plain type names and text macros that code written for the host uses.
#include <cstdint>

#include "platform/Win32Types.h"

using USHORT = std::uint16_t;
using UBYTE = std::uint8_t;
using ULONGLONG = std::uint64_t;
using INT64 = std::int64_t;
using UINT64 = std::uint64_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using MtlID = std::uint16_t;

/// Characters of the host's texts: wide on every platform this code runs on.
using MCHAR = wchar_t;
using TCHAR = wchar_t;

#ifndef _T
#define _T(x) L##x
#endif
#ifndef _M
#define _M(x) L##x
#endif
