#pragma once
// The check every writer's tests make with the replace routine's fault hooks: whichever write,
// sync or move fails, the writer reports the failure, the previous file stays byte for byte and
// the folder holds no temporary.
#include <functional>
#include <string>

#include "tests/support/TempDir.h"

namespace tn::test {

/// True when the folder (or a folder inside it) holds a writer's temporary.
bool HasTemporaries(const TempDir& dir);

/// Runs `write(false)` (which replaces `name` in `dir` and returns its success) to make a
/// previous file, then `write(true)`, which writes different bytes, under each fault in turn: the
/// 1st to `writes`-th write, the middle and the last one, the sync, the move. Each must return
/// false and leave the folder as it was; once the faults are cleared the new file must be written.
/// Returns the failed checks.
int ExpectFaultsKeepTheOldFile(const TempDir& dir, const std::string& name,
                               const std::function<bool(bool)>& write, int writes = 3);

}  // namespace tn::test
