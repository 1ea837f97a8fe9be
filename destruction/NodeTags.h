#pragma once
// The marks a destruction leaves on scene nodes, kept as user properties so that they survive
// saving and loading and can be undone without any record in memory:
//   QuorvaneTornadoHidden = 1   the node got a visibility track that hides it from its break frame
//   QuorvaneTornadoBaked = 1    the node's transform was replaced by keys of its flight
//   QuorvaneTornadoRestTM       its transform before the destruction ("%.9g " x 12)
//   QuorvaneTornadoOwner        the handle of the tornado node that set the marks
//   QuorvaneTornadoUserVis      the visibility the user had before the node was hidden
// A flag counts only when it reads as exactly 1; clearing writes 0. Marks of one tornado are
// never undone by another: operations take the owner's handle, and nodes marked before owners
// were recorded belong to every tornado. Main thread only.
#include <string>
#include <vector>

#include "host/Matrix3.h"
#include "platform/Win32Types.h"

class INode;

namespace tn {

/// Hides node from frame breakFrame on through a new linear visibility track (visible at
/// breakFrame - 1, invisible at breakFrame), remembering the user's own visibility the first time.
/// Nothing when the host cannot make the controller.
void HideNodeFrom(INode* node, int breakFrame, ULONG owner);
/// Appends, in pre-order, the nodes of the subtree hidden by owner.
void CollectHiddenNodes(INode* start, std::vector<INode*>& out, ULONG owner);
/// Stores rest as the node's rest transform and marks it baked by owner.
void BakeNodeRestTM(INode* node, const Matrix3& rest, ULONG owner);
/// True when node carries the baked mark (of any tornado).
bool IsNodeBaked(INode* node);
/// The stored rest transform; false (out unchanged) when it is missing or not 12 numbers.
bool ReadNodeRestTM(INode* node, Matrix3& out);
/// Appends, in pre-order, the nodes of the subtree baked by owner.
void CollectBakedNodes(INode* start, std::vector<INode*>& out, ULONG owner);
/// Gives every node of the scene baked by owner its rest transform back; clears the mark.
void RestoreBakedNodes(ULONG owner);
/// Gives every node of the scene hidden by owner the visibility it had before; clears the mark.
void UnhideNodes(ULONG owner);
/// The node's visibility as a text that RestoreNodeVisibility gives back.
std::wstring DescribeNodeVisibility(INode* node);
/// Gives the node the visibility text describes; false when the text is damaged.
bool RestoreNodeVisibility(INode* node, const std::wstring& text);

}  // namespace tn
