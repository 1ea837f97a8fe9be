#pragma once
// The guard around the rigid world's build and frame steps: a failure inside (out of memory,
// any other C++ exception) ends the call and is reported instead of taking the host down. A
// hardware fault is not caught: after one the process cannot safely go on.
#include <string>

namespace shc {

/// Calls fn(arg); true when it returned normally, false with a short text in what (when given)
/// when it threw. Nothing is cleaned up after a failure: the caller discards what fn worked on.
bool GuardedCall(void (*fn)(void*), void* arg, std::string* what = nullptr) noexcept;

}  // namespace shc
