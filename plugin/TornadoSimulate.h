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
/// Brings the solver context itself to the frame of t: when the frame driver answered from the
/// cache while the solver stands elsewhere, the frame is dropped from the cache and simulated
/// again. True when the context then holds exactly that frame.
bool SimulateSolverToFrame(TornadoObj& object, TimeValue t, INode* node);
/// The seconds of a run as the status text shows them: truncated to tenths, printed with "%f"
/// and cut to four characters (3.2 gives 3.20, 12.34 gives 12.3, 123.4 gives 123.).
std::wstring RunSecondsText(double seconds);
