#pragma once
// The destruction log: a plain-text diagnostic file the user only sees when they open it. The
// destruction pipeline and the bridge write their progress and numbers there. Each line is the
// seconds since the process's first line ("%8.2f "), the message and a line feed. The file is
// opened and closed for every line, so it is complete after a crash and may be read or deleted
// while the host runs.
#include <string>

/// The log's path: the value of QTN_LOG when it is set, else the temp folder plus
/// "qtn_destroy.log".
std::string DestructionLogPath();

/// Appends one line formatted with the C printf rules (narrow texts; "%S" is a wide text).
/// A file that cannot be opened is skipped silently. Main thread; no lock.
void LogLine(const char* format, ...);
