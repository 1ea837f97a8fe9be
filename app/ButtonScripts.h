#pragma once
// What the host's script engine would do for the scripts the tornado's panel buttons run. There
// is no interpreter here, so the runner answers each of those texts, matched whole, in C++ with
// the same effect on the scene: CREATE WIND's wind space warp and its selection, CREATE WET
// MAP's map in the material editor's active slot and the material editor opening, RENDER INK
// FRAME's render (InkScript.h).
#include <string>

#include "platform/Win32Types.h"

class Texmap;

namespace app {

/// Registers the answers with the host's script stand-in. Call once the plug-in is loaded.
void RegisterButtonScripts();
/// Removes them and frees what the material editor slot holds; before the plug-in unloads.
void UnregisterButtonScripts();

/// The scripts that start with the tornado's node ("(local tor = maxOps.getNodeByHandle ", the
/// handle in decimal) and go on with exactly rest: true with the handle, else false.
bool ScriptNodeHandle(const std::wstring& text, const wchar_t* rest, ULONG* handle);

/// The map the material editor's active slot holds (nullptr while empty).
Texmap* MaterialEditorSlot();

}  // namespace app
