#pragma once
// The panel buttons around the shot: LINK WEATHER + CABLES, LINK SHATTER with the selection of
// its impact helpers, and BUILD SHOT with the look through its camera and a preview render on
// request.
#include "host/TimeValue.h"

class INode;
class TornadoObj;

constexpr int kTnLinkWeatherButton = 2195;
constexpr int kTnLinkShatterButton = 2196;

/// Selects the impact helpers LINK SHATTER made.
extern const wchar_t* const kTnSelectImpactScript;

/// Runs the button control at time t for object shown by node; false for any other control.
bool RunShotButton(TornadoObj& object, int control, TimeValue t, INode* node);
