#pragma once
// The panel buttons of the simulation, the collider, the wind and the wet map: RESET SIMULATION
// (Simulation rollout), BUILD COLLIDER FROM TARGETS and CREATE WIND (City and Collision), CREATE
// WET MAP (Storm and Lightning), and the node search they need.
#include "host/TimeValue.h"

class INode;
class TornadoObj;

/// Control ids of the two buttons.
constexpr int kTnResetSimulationButton = 2009;
constexpr int kTnBuildColliderButton = 2191;
constexpr int kTnCreateWindButton = 2194;
constexpr int kTnCreateWetMapButton = 2251;

/// The first node, depth first from the scene root (a node before its children, children in
/// order), whose object reference's base object is object; null when none.
INode* FindTornadoNode(TornadoObj* object);
/// The same search in the subtree of node (null for a null node).
INode* FindTornadoNodeUnder(INode* node, TornadoObj* object);

/// Runs the button control at time t for object shown by node: RESET SIMULATION simulates again
/// from the start frame to t with progress on the prompt line, BUILD COLLIDER FROM TARGETS
/// rebuilds the collider into the City and Collision report, CREATE WIND and CREATE WET MAP run
/// their scripts; each but RESET shows its result dialog. False for any other control (the
/// buttons of the destruction, rendering and export are not handled here).
bool RunSimulationButton(TornadoObj& object, int control, TimeValue t, INode* node);
