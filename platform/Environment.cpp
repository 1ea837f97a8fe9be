/*
 * Reads environment variables and the process id; GetEnv tells an unset variable from an empty
 * one, EnvFlag does not.
 */
#include "platform/Environment.h"

#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace platform {

std::optional<std::string> GetEnv(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

bool EnvFlag(const char* name) {
  const char* v = std::getenv(name);
  // Only the exact text "0" switches a flag off; "00" and "false" count as on.
  return v && *v && std::strcmp(v, "0") != 0;
}

unsigned long CurrentProcessId() {
  return static_cast<unsigned long>(getpid());
}

}  // namespace platform
