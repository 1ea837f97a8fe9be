#pragma once
// Prints what the current scene holds, as a host's scene explorer would list it.
#include <cstdio>

namespace app {

/// The scene's settings and its node tree, one node a line, to out.
void PrintSceneSummary(std::FILE* out);

}  // namespace app
