// The plug-in module's GPU runtime reads its thread index variables with the initial-exec TLS
// model, so glibc must place the module's whole thread-local block in the static TLS reserve
// when the module is opened, and the default reserve is too small for it. The reserve can only
// be set before a process starts: this test program restarts itself once with a larger one.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr const char* kTunable = "glibc.rtld.optional_static_tls";

struct StaticTlsReserve {
  StaticTlsReserve() {
    const char* old = std::getenv("GLIBC_TUNABLES");
    if (old && std::strstr(old, kTunable)) return;
    std::string value = old ? std::string(old) + ":" : std::string();
    value += kTunable;
    value += "=1048576";
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (size_t i = 0; i < all.size();) {
      const size_t end = all.find('\0', i);
      args.push_back(all.substr(i, end == std::string::npos ? std::string::npos : end - i));
      if (end == std::string::npos) break;
      i = end + 1;
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0 || argv.size() < 2) return;
    execv("/proc/self/exe", argv.data());
    // Still here: the module may then fail to load, which the tests report.
  }
} gReserve;

}  // namespace
