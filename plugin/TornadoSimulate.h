#pragma once
// What the frame driver offers beside TornadoObj::SimulateToFrame: where the solver stands, and
// the road for callers that read full particles from the solver rather than the frame cache.
#include <cstdint>
#include <string>

#include "host/TimeValue.h"

class INode;
class TornadoObj;

/// The frame the object's solver context holds (its last simulated frame), or INT_MIN when
/// there is no context or it holds none. The cache may answer frames the solver has left.
int32_t SolverFrame(const TornadoObj& object);
/// The exact-frame road of every caller that reads the solver itself rather than the frame
/// cache (the export, the render-time instances, the render geometry, the bridge, dustz):
/// TornadoObj::SimulateToFrame(t, node, not interactive); when that fails, leaves no solver
/// context or leaves the solver at another frame (the cache answered), the whole frame cache is
/// emptied, the last simulated frame set to INT_MIN and the frame simulated once more from the
/// start frame. True when the solver context then holds exactly the frame of t. False at once,
/// touching nothing, while the object's busy flag is set. Callers that read the solver
/// afterwards hold the object's simLock across both.
bool SimulateSolverToFrame(TornadoObj& object, TimeValue t, INode* node);
/// The seconds of a run as the status text shows them: truncated to tenths, printed with "%f"
/// and cut to four characters (3.2 gives 3.20, 12.34 gives 12.3, 123.4 gives 123.).
std::wstring RunSecondsText(double seconds);
