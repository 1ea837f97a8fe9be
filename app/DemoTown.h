#pragma once
// The demo's town and its simulation run: box buildings on a ground plane where the tornado's
// path crosses, then the tornado simulated over them from its panel, as a user would.
#include <string>

class INode;
class Interface;

namespace app {

/// Adds a ground plane and a block of box buildings (tagged as detached city building parts,
/// so that the tornado's collider finds them) around the origin; the number of buildings.
int AddDemoTown(Interface* ip);

/// Lowers the tornado's particlesM and viewport points, so that a run (and a later qtn view of
/// the saved scene) stays quick on the CPU; prints the counts. False when it has no block.
bool LowerDemoParticles(INode* tornado);

/// Opens tornado's panel and presses RESET SIMULATION at the last frame to simulate (the first
/// frames of the animation range when frames > 0), printing the collider report and the
/// status text. False when the run did not reach its last frame (the reason is printed).
bool RunDemoSimulation(Interface* ip, INode* tornado, int frames);

}  // namespace app
