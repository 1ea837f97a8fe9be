#pragma once
// The sister city plug-in's nodes in the scene: the building parts it has detached (tagged by
// user properties) and its own city objects. Both walks go depth first, a node before its
// children, children in order, and append to the caller's list.
#include <vector>

class INode;

/// Appends every node of the subtree of node whose user property QuorvaneCityBuildingIndex, or
/// else QuorvaneCityPartKind, is present and not empty. Nothing for a null node.
void CollectCityParts(INode* node, std::vector<INode*>& out);
/// Appends every node of the subtree of node whose object's base object has the class name
/// "QuorvaneCity". Nothing for a null node.
void CollectCityObjects(INode* node, std::vector<INode*>& out);
/// True when node's object's base object has the class name "QuorvaneCity".
bool IsCityObject(INode* node);
/// Asks every city object of cities to take back the parts it detached; true when each script
/// ran.
bool RestoreDetachedCityParts(const std::vector<INode*>& cities);
