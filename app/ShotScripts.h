#pragma once
// What the host's script engine would do for BUILD SHOT's scene step and the link buttons'
// scripts, answered in C++ on the headless scene: the ground test, a demo town when the scene
// holds nothing to break, the tornado's path and timeline, the shot's target camera and the
// text the script gives; the link scripts answer as on a scene without the sister plug-ins'
// objects (the headless scene holds none). The panel's camera, preview and selection scripts
// after a shot are answered too.
#include <vector>

namespace app {

/// Registers the answers; their handler ids are appended to handlers.
void RegisterShotScripts(std::vector<int>& handlers);

}  // namespace app
