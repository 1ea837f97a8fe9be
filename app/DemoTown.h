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

/// Adds cars, trees and street poles along the streets of the town, tagged with the part kinds
/// the destruction classifies (car, tree, pole); the number of objects.
int AddDemoStreetObjects(Interface* ip);

/// Sets the tornado's destruction to the system's own solver (the engine road's piece budget
/// follows the machine it runs on; the demo's town must break alike everywhere).
bool UseOwnDestructionSolver(INode* tornado);

/// Presses BUILD DESTRUCTION in tornado's panel at the current time, printing the result dialog
/// and the report; the first break frame (INT_MAX when nothing broke), or -1 when it failed.
int RunDemoDestruction(Interface* ip, INode* tornado);

/// Lowers the tornado's particlesM and viewport points, so that a run (and a later qtn view of
/// the saved scene) stays quick on the CPU; prints the counts. False when it has no block.
bool LowerDemoParticles(INode* tornado);

/// Opens tornado's panel and presses RESET SIMULATION at the last frame to simulate (the first
/// frames of the animation range when frames > 0), printing the collider report and the
/// status text. False when the run did not reach its last frame (the reason is printed).
bool RunDemoSimulation(Interface* ip, INode* tornado, int frames);

}  // namespace app
