#pragma once
// The hand-off of hero buildings near the camera to the sister shatter plug-in, for interactive
// engine-road builds from the root: a probe for the plug-in, the wind file beside the scene and
// one script that sets up and simulates the nearest candidates; the nodes it marked
// QuorvaneShatter leave the build.
#include <string>
#include <vector>

#include "destruction/DestructionTargets.h"
#include "host/HostTypes.h"

class INode;

/// The probe script: true only when the shatter plug-in offers its tornado set-up.
extern const wchar_t* const kTnShatterProbeScript;

/// The hand-off script: the wind file written by the tornado's own verb, each candidate (handle
/// and whether it is glass) set up for the tornado, then all simulated over first-last; its
/// result is how many it took. Names and paths go in as escaped literals.
std::wstring HeroHandOffScript(ULONG tornado, const std::wstring& windPath,
                               const std::vector<std::pair<ULONG, bool>>& candidates, int first,
                               int last);

/// Hands up to 5 x heroWithShatter hero parts of inReach nearest the camera to the shatter
/// plug-in and drops those it took from inReach; returns the report's note.
std::wstring HandHeroesToShatter(TimeValue t, INode* tornadoNode, const TnFrameRange& range,
                                 std::vector<INode*>& inReach);

/// Removes, in order, every node whose QuorvaneShatter property reads true.
void DropShatterNodes(std::vector<INode*>& nodes);
