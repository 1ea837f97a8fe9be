#pragma once
// Where the runner finds the plug-in, and the one start-up step the plug-in's module needs of a
// host program on this platform.
#include <string>

namespace app {

/// QuorvaneTornado.so in the folder of the running qtn program.
std::wstring DefaultPluginPath();

}  // namespace app
