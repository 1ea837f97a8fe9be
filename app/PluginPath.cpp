#include "app/PluginPath.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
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

void EnsureStaticTlsReserve(char** argv) {
  constexpr const char* kTunable = "glibc.rtld.optional_static_tls";
  const char* old = std::getenv("GLIBC_TUNABLES");
  if (!argv || (old && std::strstr(old, kTunable))) return;
  std::string value = old ? std::string(old) + ":" : std::string();
  value += kTunable;
  value += "=1048576";
  if (setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
}

}  // namespace app
