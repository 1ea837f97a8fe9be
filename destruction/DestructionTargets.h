#pragma once
// Which nodes a destruction takes: its frame range, the panel list, the parts the city detaches
// near the path, every visible mesh of the scene, the filter and the reach of the funnel along
// the vortex track (tested on even track indices). Main thread only.
#include <string>
#include <vector>

#include "host/Box3.h"
#include "host/HostTypes.h"
#include "host/TimeValue.h"
#include "vortex/VortexParams.h"

class INode;

/// The frames of a destruction, both inclusive.
struct TnFrameRange {
  int first = 0;
  int last = 0;
};

/// The range from the animation range [animStart, animEnd] (ticks): from the later of its start
/// and startFrame, to its end, or to destructEnd (at least one frame after the first) when
/// destructEnd is 0 or more.
TnFrameRange DestructFrameRange(TimeValue animStart, TimeValue animEnd, int ticksPerFrame,
                                int startFrame, int destructEnd);

/// The world box at t of node's object in metres: the object's deformed box, its eight corners
/// through the node's object transform, divided by unitsPerMetre. False without an object.
bool NodeWorldBoxMetres(INode* node, TimeValue t, float unitsPerMetre, Box3& out);

/// A plane the size of the ground: wider than 60 m and thinner than 5% of its width.
bool IsGroundLike(const Box3& boxMetres);

/// Appends, children before their parent, every node of root's scene that the host shows, that
/// has no QuorvaneTornadoIgnore text, whose object at t is renderable geometry other than a
/// tornado and that is not ground-like; nodes already in list are not added again.
void CollectSceneMeshes(INode* root, TimeValue t, float unitsPerMetre, std::vector<INode*>& list);

/// Drops, in place and in order, nodes marked for the shatter plug-in (QuorvaneShatter true),
/// nodes without an object, the city object itself and tornadoes.
void FilterTargets(std::vector<INode*>& list);

/// True when the box (metres) lies within damageRadius core radii of the funnel, plus half its
/// horizontal diagonal, at some even index of track.
bool BoxInReach(const Box3& boxMetres, const std::vector<tn::VortexParams>& track,
                float damageRadius);

/// The nodes of list in reach at t, in list order; nodes without an object at t are not.
std::vector<INode*> NodesInReach(const std::vector<INode*>& list, TimeValue t, float unitsPerMetre,
                                 const std::vector<tn::VortexParams>& track, float damageRadius);

/// The city script's path: "#([x,y,z],...)" of the funnel at even track indices, scene units.
std::wstring CityPathText(const std::vector<tn::VortexParams>& track, float unitsPerMetre);
/// The city script's radius: the largest reach over the even indices, scene units ("%f").
std::wstring CityRadiusText(const std::vector<tn::VortexParams>& track, float unitsPerMetre,
                            float damageRadius);
/// The script that asks the city object with handle city to detach its parts near path.
std::wstring CityDetachScript(ULONG city, const std::wstring& path, const std::wstring& radius);

/// The City road: every City object of the scene detaches its parts near the track, then their
/// detached parts are appended to list. cities receives the City objects asked.
void DetachCityParts(const std::vector<tn::VortexParams>& track, float unitsPerMetre,
                     float damageRadius, std::vector<INode*>& cities, std::vector<INode*>& list);
