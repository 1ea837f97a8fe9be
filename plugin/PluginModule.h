#pragma once
// The plug-in module's handle and its resources (string tables and dialog templates, keyed by
// the handle, as the host finds them through a class descriptor's HInstance).
#include <vector>

#include "host/HostTypes.h"
#include "host/Resources.h"

/// The module handle: the one the DLL entry stored, else the library that holds this code.
HINSTANCE PluginModule();
/// Stores the module handle (the DLL entry, on process attach).
void SetPluginModule(HINSTANCE module);

/// Adds strings and dialogs to the module's resources. They stay until the plug-in's statics are
/// destroyed at unload.
void AddPluginResources(const std::vector<host::StringResource>& strings,
                        const std::vector<host::DialogTemplate>& dialogs);
