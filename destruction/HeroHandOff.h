#pragma once
// The hand-off of hero buildings near the camera to the sister shatter plug-in, for interactive
// PhysX builds from the root. Its script and wind file come with the shot; until then it hands
// nothing and adds no note.
#include <string>
#include <vector>

#include "destruction/DestructionTargets.h"

class INode;

/// Hands hero parts of inReach to the shatter plug-in and drops those it took from inReach;
/// returns the report's note (empty: nothing handed).
std::wstring HandHeroesToShatter(TimeValue t, INode* tornadoNode, const TnFrameRange& range,
                                 std::vector<INode*>& inReach);
