#pragma once
// events.txt: the moments of a destruction worth an effect (a piece breaking, a heavy hit,
// sparks, glass, dust) for other tools, one line each, beside the destruction cache. Lines that
// other tools put into the file are kept; the tornado's own lines end in " #T".
#include <cstdint>
#include <string>

struct TnDestruct;

namespace tn {

/// At most this many event lines of the tornado's own.
constexpr size_t kMaxEvents = 20000;

/// Rewrites the events file at path from destruct (u scene units per metre, fps frames per
/// second), keeping every line that is not the tornado's own. The events written, or -1 when
/// the file could not be written (the previous file is then untouched).
int32_t WriteEventsFile(const TnDestruct& destruct, float u, float fps, const std::wstring& path);

}  // namespace tn
