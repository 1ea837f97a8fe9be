#include "shc/ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <system_error>

namespace shc {
namespace {

std::atomic<int> threadStartLimit{-1};
std::atomic<int> workerDelay{0};

}  // namespace

void ThreadPool::LimitThreadStartsForTesting(int limit) {
  threadStartLimit.store(limit);
}

void ThreadPool::DelayWorkersForTesting(int microseconds) {
  workerDelay.store(microseconds);
}

ThreadPool::ThreadPool() {
  const int hardware = static_cast<int>(std::thread::hardware_concurrency());
  Start(std::max(1, hardware - 1));
}

ThreadPool::ThreadPool(int workerCount) {
  Start(workerCount);
}

ThreadPool::~ThreadPool() {
  Shutdown();
}

ThreadPool& ThreadPool::Instance() {
  static ThreadPool pool;
  return pool;
}

void ThreadPool::Start(int workerCount) {
  workers.reserve(static_cast<size_t>(std::max(workerCount, 0)));
  for (int i = 0; i < workerCount; ++i) {
    // A thread the system refuses only shrinks the pool: the caller always takes part, so the
    // work still gets done, and a failed start must not end the host process.
    try {
      const int limit = threadStartLimit.load();
      if (limit >= 0 && i >= limit) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      }
      workers.emplace_back([this] { WorkerLoop(); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

void ThreadPool::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (stop) return;
    stop = true;
    ++generation;
  }
  workCv.notify_all();
  for (std::thread& worker : workers) {
    if (worker.joinable()) worker.join();
  }
  workers.clear();
}

void ThreadPool::Run(int n, ChunkJob chunkJob) {
  if (n <= 0) return;
  if (n < 512 || workers.empty()) {
    chunkJob(0, n);
    return;
  }
  // A second caller must not overwrite the job the workers are on; waiting for them could
  // deadlock a job that calls back in, so it does its own work on its own thread.
  if (busy.exchange(true, std::memory_order_acquire)) {
    chunkJob(0, n);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    job = &chunkJob;
    count = n;
    chunks = std::min(4 * WorkerCount() + 4, n / 128 + 1);
    next.store(0);
    done = 0;
    failure = nullptr;
    ++generation;
  }
  workCv.notify_all();
  RunChunks(false);
  std::unique_lock<std::mutex> lock(mutex);
  // A worker that woke late may still be asking for a chunk; the job's fields stay put until it
  // has left, so that the next job never races with it.
  doneCv.wait(lock, [this] { return done == chunks && active == 0; });
  job = nullptr;
  std::exception_ptr thrown = std::move(failure);
  failure = nullptr;
  lock.unlock();
  busy.store(false, std::memory_order_release);
  if (thrown) std::rethrow_exception(thrown);
}

void ThreadPool::RunChunks(bool worker) {
  for (;;) {
    const int c = next.fetch_add(1);
    if (worker && workerDelay.load() > 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(workerDelay.load()));
    }
    if (c >= chunks) return;
    const int begin = static_cast<int>(static_cast<std::int64_t>(count) * c / chunks);
    const int end = static_cast<int>(static_cast<std::int64_t>(count) * (c + 1) / chunks);
    // An exception must not leave a worker's thread (that ends the process) nor unwind the
    // caller while workers still use the job: it is kept, and the chunks left are skipped.
    std::exception_ptr thrown;
    try {
      (*job)(begin, end);
    } catch (...) {
      thrown = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (thrown) {
      if (!failure) failure = std::move(thrown);
      done += std::max(0, chunks - next.exchange(chunks));
    }
    if (++done == chunks) doneCv.notify_all();
  }
}

void ThreadPool::WorkerLoop() {
  int served = 0;
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    workCv.wait(lock, [&] { return stop || generation != served; });
    if (stop) return;
    served = generation;
    if (job != nullptr) {
      ++active;
      lock.unlock();
      RunChunks(true);
      lock.lock();
      if (--active == 0 && done == chunks) doneCv.notify_all();
    }
  }
}

}  // namespace shc
