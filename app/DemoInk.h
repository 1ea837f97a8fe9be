#pragma once
// The demo's shot: a camera that frames the funnel mid-run and a sun aimed at the town by a
// target, and RENDER INK FRAME's verb writing the frame in the three looks.
#include <filesystem>

class INode;
class Interface;

namespace app {

/// The demo camera's node name.
inline constexpr const wchar_t* kDemoCamera = L"DemoCamera";

/// Adds the camera, looking at where tornado stands at `frame`, and the sun with its target.
void AddDemoCameraAndSun(Interface* ip, INode* tornado, int frame);

/// Renders `frame` through the demo camera over the storm background at width x height with
/// inkStyle 0, 1 and 2 (the ink look, the volume look, both) into out/ink_0.png .. ink_2.png,
/// printing each reply. True when all three were written.
bool RunDemoInk(Interface* ip, INode* tornado, const std::filesystem::path& out, int frame,
                int width, int height);

}  // namespace app
