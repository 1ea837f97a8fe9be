/*
 * Finds the plug-in beside the running program through Linux's /proc/self/exe link, or in the
 * current directory when that link cannot be read.
 */
#include "app/PluginPath.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/Text.h"

namespace app {

std::wstring DefaultPluginPath() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::filesystem::path dir = ec ? std::filesystem::path(".") : self.parent_path();
  return platform::FromUtf8((dir / "QuorvaneTornado.so").string());
}

}  // namespace app
