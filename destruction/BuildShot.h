#pragma once
// BUILD SHOT and the two link buttons: the one-click shot (preset, demo town, path, camera,
// destruction, render set-up) and the scripts that key the sister plug-ins' weather objects,
// cables and Shatter modifiers from the tornado's wind. Main thread only.
#include <string>

#include "host/TimeValue.h"

class INode;
class TornadoObj;

namespace tn {

/// Turns the scene into a ready shot at t; reply gets the whole report. True when the
/// destruction was built (the camera and the preview follow only then).
bool BuildShot(TornadoObj* object, TimeValue t, INode* node, std::wstring& reply);
/// Keys weather objects, cables and nets from the wind; true when the reply begins "Keyed".
bool LinkWeather(INode* node, std::wstring& reply);
/// Points every Quorvane Shatter modifier at the tornado; true when the reply begins "Linked".
bool LinkShatter(INode* node, std::wstring& reply);

}  // namespace tn
