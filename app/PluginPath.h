#pragma once
// Where the runner finds the plug-in, and the one start-up step the plug-in's module needs of a
// host program on this platform.
#include <string>

namespace app {

/// QuorvaneTornado.so in the folder of the running qtn program.
std::wstring DefaultPluginPath();

/// The plug-in's GPU runtime reads thread-local index variables with the initial-exec model, so
/// the C library must place the module's whole thread-local block in its static TLS reserve when
/// the module is opened, and the default reserve is too small. The reserve is fixed when a
/// process starts: without the setting, the runner starts itself again once with it (argv as
/// main received it). Returns only when no restart was needed or it failed.
void EnsureStaticTlsReserve(char** argv);

}  // namespace app
