/*
 * Runs one callable on several threads, the caller's included, and folds what they throw into one
 * flag and one sentence. Because the caller works too, the work still runs when no extra thread
 * starts.
 */
#include "fracture/WorkerTeam.h"

#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "fracture/CutStop.h"

namespace shc {

namespace {

struct Failure {
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::string sentence;

  void Record(const char* text) {
    std::lock_guard<std::mutex> lock(mutex);
    // The first failure to take the lock keeps its sentence; later ones only raise stop again.
    if (sentence.empty()) sentence = text;
    stop.store(true);
  }
};

void RunGuarded(const std::function<void(const std::atomic<bool>&)>& work, Failure& failure) {
  try {
    work(failure.stop);
  } catch (const CutStopped&) {
    failure.Record(kCutStoppedSentence);
  } catch (const std::bad_alloc&) {
    failure.Record("The cut ran out of memory.");
  } catch (...) {
    failure.Record("The cut stopped on an internal error.");
  }
}

}  // namespace

int HardwareThreads() {
  // hardware_concurrency returns 0 when the count is unknown.
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

bool RunOnThreads(int count, const std::function<void(const std::atomic<bool>& stop)>& work,
                  std::string& error) {
  Failure failure;
  std::vector<std::thread> workers;
  for (int i = 1; i < count; ++i) {
    try {
      // Capturing by reference holds because the joins below finish before work and failure leave
      // scope.
      workers.emplace_back([&work, &failure] { RunGuarded(work, failure); });
    } catch (const std::exception&) {
      break;
    }
  }
  RunGuarded(work, failure);
  for (std::thread& worker : workers) worker.join();
  if (failure.stop.load()) {
    error = failure.sentence;
    return false;
  }
  return true;
}

}  // namespace shc
