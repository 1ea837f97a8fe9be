#pragma once
// The last stage of BUILD DESTRUCTION: the debris bursts and spark arcs of what broke, the first
// break of every broken node, the scene's nodes hidden and keyed (interactive builds only), the
// destruction installed on the object with its material, cache and events, and the report.
#include <memory>
#include <string>
#include <vector>

#include "host/TimeValue.h"

class INode;
class TornadoObj;
struct TnDestruct;
struct TnBurstEvent;
struct TnSparkArc;

namespace tn {

/// What the earlier stages hand the storing stage besides the destruction.
struct TnStoreInputs {
  bool interactive = true;            // only interactive builds change scene nodes
  std::vector<INode*> reach;          // the nodes in reach, after the hero hand-off
  std::wstring solverReport;          // the solver's own report text
  double solverSeconds = 0.0;         // s
  std::vector<float> windPerPiece;    // m/s, one per piece (zeros when the solver gave none)
  std::wstring heroNote;              // the hero hand-off's note, possibly empty
  bool writeCache = true;             // false when the solve stopped before the last frame
};

/// Replaces the destruction's bursts in bursts by those of d (trees, poles, collapse dust) and
/// arcs by the falling poles' arcs; fps frames per second, u scene units per metre.
void MakeDestructionBursts(const TnDestruct& d, float u, int fps, float collapseDust,
                           std::vector<TnBurstEvent>& bursts, std::vector<TnSparkArc>& arcs);
/// Fills d.firstBreak from the pieces (own-node pieces excluded); the number of broken pieces.
int CollectFirstBreaks(TnDestruct& d);

/// Stores d on object (shown by tornadoNode) at time t and writes the report. Returns true: a
/// build that reaches this stage does not fail any more (files that cannot be written are lines
/// of the report).
bool StoreDestruction(TornadoObj& object, TimeValue t, INode* tornadoNode,
                      std::shared_ptr<TnDestruct> d, const TnStoreInputs& in,
                      std::wstring& report);

}  // namespace tn
