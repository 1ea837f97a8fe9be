#pragma once
// The destruction work the object's mesh evaluation does on its own: restoring the destruction
// after a scene load, and noticing that the path (or a setting the destruction depends on) has
// changed while the animation plays. Main thread, from TornadoObj::BuildMesh.
#include "host/TimeValue.h"

class INode;
class TornadoObj;

namespace tn {

/// Once after a load that had a built destruction, while obj has none and node is known: loads
/// the cache of the current key, or else (outside quiet mode) builds; stores the key.
void RestoreDestructionAfterLoad(TornadoObj& obj, TimeValue t, INode* node);

/// On a frame change with autoDestruction on, outside quiet mode and not inside an automatic
/// build: when the key moved, loads the cache of the new key, or else clears a destruction
/// that breaks something (with the prompt to build again) or builds one where nothing breaks.
/// Does not record the frame (the mesh does).
void CheckDestructionPath(TornadoObj& obj, TimeValue t, INode* node);

}  // namespace tn
