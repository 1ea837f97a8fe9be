#pragma once
// What a plug-in library exports, and the host version word it must report.
#include "host/HostTypes.h"

class ClassDesc;

/// The host's release, API number and SDK revision, and the version word LibVersion returns.
constexpr ULONG MAX_RELEASE = 26000;
constexpr ULONG MAX_API_NUM = 64;
constexpr ULONG MAX_SDK_REV = 0;
constexpr ULONG VERSION_3DSMAX = (MAX_RELEASE << 16) | (MAX_API_NUM << 8) | MAX_SDK_REV;

/// Marks the plug-in's exported functions (C linkage, visible from the library).
#define TN_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

using LibDescriptionFn = const wchar_t* (*)();
using LibNumberClassesFn = int (*)();
using LibClassDescFn = ClassDesc* (*)(int);
using LibVersionFn = ULONG (*)();
using LibInitializeFn = int (*)();
using LibShutdownFn = int (*)();
