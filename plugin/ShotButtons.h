#pragma once
// The panel buttons around the shot: LINK WEATHER + CABLES, LINK SHATTER with the selection of
// its impact helpers, and BUILD SHOT with the look through its camera and a preview render on
// request.
#include "host/TimeValue.h"

class INode;
class TornadoObj;

constexpr int kTnLinkWeatherButton = 2195;
constexpr int kTnLinkShatterButton = 2196;

/// The script that makes the shot's camera the view's (after a good shot or render set-up).
extern const wchar_t* const kTnShotCameraScript;
/// The preview render through the active camera ("Render a preview").
extern const wchar_t* const kTnShotRenderScript;
/// Selects the impact helpers LINK SHATTER made.
extern const wchar_t* const kTnSelectImpactScript;

/// Runs the button control at time t for object shown by node; false for any other control.
bool RunShotButton(TornadoObj& object, int control, TimeValue t, INode* node);
