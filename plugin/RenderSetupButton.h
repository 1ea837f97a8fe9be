#pragma once
// The Render Look rollout's BUILD RENDER SETUP button, and the two scripts that follow a set-up
// (and a shot): one looks through the render camera, one renders a preview through it.
#include "host/TimeValue.h"

class INode;
class TornadoObj;

constexpr int kTnBuildRenderSetupButton = 2318;

/// Makes the active camera (else the scene's first) the view's, with safe frames.
extern const wchar_t* const kTnCameraScript;
/// Renders through the active camera into the frame buffer (a quick render without one).
extern const wchar_t* const kTnRenderScript;

/// Runs BUILD RENDER SETUP at t for object shown by node: BuildRenderSetup into the Render Look
/// report, then on success the camera script and a result box offering "Render a preview" (which
/// runs the render script), else a warning box. False for any other control. Main thread.
bool RunRenderSetupButton(TornadoObj& object, int control, TimeValue t, INode* node);
