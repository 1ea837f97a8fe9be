#pragma once
// The panel buttons of the simulation and the collider: RESET SIMULATION (Simulation rollout)
// and BUILD COLLIDER FROM TARGETS (City and Collision rollout), and the node search they need.
#include "host/TimeValue.h"

class INode;
class TornadoObj;

/// Control ids of the two buttons.
constexpr int kTnResetSimulationButton = 2009;
constexpr int kTnBuildColliderButton = 2191;

/// The first node, depth first from the scene root (a node before its children, children in
/// order), whose object reference's base object is object; null when none.
INode* FindTornadoNode(TornadoObj* object);
/// The same search in the subtree of node (null for a null node).
INode* FindTornadoNodeUnder(INode* node, TornadoObj* object);

/// Runs the button control at time t for object shown by node: RESET SIMULATION simulates again
/// from the start frame to t with progress on the prompt line, BUILD COLLIDER FROM TARGETS
/// rebuilds the collider into the City and Collision report. False for any other control.
bool RunSimulationButton(TornadoObj& object, int control, TimeValue t, INode* node);
