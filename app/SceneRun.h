#pragma once
// qtn run: a scene file built, saved into the output folder, loaded back and driven through the
// tornado's panel buttons and script commands it lists.
#include <string>

namespace app {

/// Runs the scene file scene with files into the folder out; loadPlugin loads the plug-in and
/// prints why when it cannot. The exit status: 0 when every step ran, 1 when a step or the run
/// failed, 2 when the scene file is malformed (the message names the place).
int RunSceneFile(const std::string& scene, const std::string& out, bool (*loadPlugin)());

}  // namespace app
