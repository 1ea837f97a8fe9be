#pragma once
// The MAXScript texts of BUILD SHOT and the link buttons. Each begins with the common head that
// binds `tor` to the tornado node by handle and ends by closing its parenthesis; its last
// expression is its result. Every name goes in as an escaped literal.
#include <string>

#include "host/HostTypes.h"

/// The demo shot's camera and its target.
extern const wchar_t* const kTnShotCameraName;
extern const wchar_t* const kTnShotCameraTargetName;

/// "\n(\n    local tor = maxOps.getNodeByHandle " + tornado's handle.
std::wstring ShotScriptHead(ULONG tornado);
/// The scene step: ground test, demo town when empty, path and timeline, camera; the result
/// says what it did.
std::wstring ShotSceneScript(ULONG tornado);
/// Keys weather objects, cables and nets from the wind; keys it set earlier (noted on each
/// object under the tornado's handle) go first, the user's own keys stay.
std::wstring LinkWeatherScript(ULONG tornado);
/// Points every Shatter modifier at the tornado's closest pass and simulates it.
std::wstring LinkShatterScript(ULONG tornado);
