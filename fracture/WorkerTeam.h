#pragma once
// Fork and join of the cutter's worker threads, with failures turned into a report.
#include <atomic>
#include <functional>
#include <string>

namespace shc {

/// Runs work on count threads, the calling thread being one of them, and joins the others in
/// the order they were started. An exception thrown by work on any thread is caught on that
/// thread: stop is raised so that the others can finish early, and the first failure's sentence
/// is returned through error with false. Threads the system refuses to start leave their share
/// to the ones that run.
bool RunOnThreads(int count, const std::function<void(const std::atomic<bool>& stop)>& work,
                  std::string& error);

/// The hardware's thread count, at least 1.
int HardwareThreads();

}  // namespace shc
