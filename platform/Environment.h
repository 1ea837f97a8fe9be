#pragma once
#include <optional>
#include <string>

namespace platform {

/// The value of an environment variable, or nothing when it is not set.
std::optional<std::string> GetEnv(const char* name);
/// True when the variable is set to a value other than empty or "0".
bool EnvFlag(const char* name);
/// This process's id (GetCurrentProcessId), for file names no other process shares.
unsigned long CurrentProcessId();

}  // namespace platform
