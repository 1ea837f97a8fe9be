#pragma once
// What the host's script engine would do for RENDER INK FRAME's script: the scene's first
// camera stands for the active camera, the working folder for the render output folder, and
// without a frame buffer there is no last render, so the background is "storm".
namespace app {

/// The render output size the host would pass (renderWidth x renderHeight).
inline constexpr int kRenderWidth = 640;
inline constexpr int kRenderHeight = 480;

/// Adds the answer to the script; its handler id.
int AddInkScriptHandler();

}  // namespace app
