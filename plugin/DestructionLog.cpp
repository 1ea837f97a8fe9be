#include "plugin/DestructionLog.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "platform/Environment.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace {

using Clock = std::chrono::steady_clock;

// Taken once, at the first line of the process (thread-safe through the static's guard).
Clock::time_point LogZero() {
  static const Clock::time_point zero = Clock::now();
  return zero;
}

}  // namespace

std::string DestructionLogPath() {
  if (auto custom = platform::GetEnv("QTN_LOG")) return *custom;
  std::string path = platform::ToUtf8(platform::TempFolder());
  path += "qtn_destroy.log";
  return path;
}

void LogLine(const char* format, ...) {
  const Clock::time_point zero = LogZero();
  const std::string path = DestructionLogPath();
  // An empty QTN_LOG names no file; paths of any length are used whole rather than cut to a
  // fixed buffer, which would write to some other file.
  if (path.empty() || !format) return;
  std::FILE* file = std::fopen(path.c_str(), "a");
  if (!file) return;
  va_list args;
  va_start(args, format);
  const std::string message = platform::VFormat(format, args);
  va_end(args);
  const double seconds = std::chrono::duration<double>(Clock::now() - zero).count();
  std::fprintf(file, "%8.2f ", seconds);
  std::fwrite(message.data(), 1, message.size(), file);
  std::fputc('\n', file);
  std::fclose(file);
}
