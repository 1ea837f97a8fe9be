#pragma once
// The panel buttons of the destruction: BUILD DESTRUCTION, CLEAR DESTRUCTION, WRITE CITY
// DESTRUCTION and WRITE EVENTS (Fire), each with its result dialog.
#include "host/TimeValue.h"

class INode;
class TornadoObj;

constexpr int kTnBuildDestructionButton = 2189;
constexpr int kTnClearDestructionButton = 2190;
constexpr int kTnWriteCityButton = 2192;
constexpr int kTnWriteEventsButton = 2193;

/// Runs the button control at time t for object shown by node; false for any other control.
bool RunDestructionButton(TornadoObj& object, int control, TimeValue t, INode* node);
