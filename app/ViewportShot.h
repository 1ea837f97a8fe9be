#pragma once
// A picture of the viewport, as the runner shows the simulation to a person: what every node's
// render items hold at a frame (the tornado's points and lines, the meshes' edges), drawn
// through a camera or a view that frames the scene, written as a PNG.
#include <string>

namespace app {

/// Draws the viewport at frame (the time slider moves there) through the camera node named
/// camera (empty: the scene's first camera, else a view from above the south-west that frames
/// every node) into a width x height PNG at path, replacing it only once complete. Prints what
/// was drawn. False, with the reason printed, when the camera is unknown or the file cannot be
/// written.
bool WriteViewportPicture(const std::wstring& path, int frame, const std::wstring& camera,
                          int width = 1024, int height = 768);

}  // namespace app
