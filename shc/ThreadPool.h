#pragma once
// The rigid core's process-wide pool of worker threads. Work is forked and joined inside one call;
// between calls the workers sleep.
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace shc {

/// A non-owning reference to a callable taking (int begin, int end).
struct ChunkJob {
  void* object = nullptr;
  void (*call)(void* object, int begin, int end) = nullptr;
  void operator()(int begin, int end) const { call(object, begin, end); }
};

class ThreadPool {
 public:
  /// max(1, hardware threads - 1) workers; a thread that cannot start leaves the pool smaller.
  ThreadPool();
  /// Exactly workerCount workers (0 or less: none, every job runs on the caller), fewer when a
  /// thread cannot start.
  explicit ThreadPool(int workerCount);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  /// The process-wide pool, made on first use and shut down at process exit.
  static ThreadPool& Instance();

  int WorkerCount() const { return static_cast<int>(workers.size()); }

  /// Runs job over chunks of [0, n) on the workers and the calling thread; returns when done.
  /// While another call holds the workers (another thread, or a job calling back in) the job runs
  /// whole on the caller instead. An exception thrown by a chunk ends the chunks not yet started;
  /// the first one is thrown again here once every running chunk has returned.
  void Run(int n, ChunkJob job);

  /// Stops and joins every worker.
  void Shutdown();

  /// Pools made from now on fail to start any thread past the first `limit` ones, as when the
  /// system refuses threads; a negative limit turns this off. Tests only.
  static void LimitThreadStartsForTesting(int limit);

  /// Workers wait this long after taking each chunk number (0: not at all), to widen the gap in
  /// which a worker still runs past a job's last chunk. Tests only.
  static void DelayWorkersForTesting(int microseconds);

 private:
  void Start(int workerCount);
  void WorkerLoop();
  void RunChunks(bool worker);

  std::vector<std::thread> workers;
  std::atomic<bool> busy{false};  // set by the one call the workers serve
  std::mutex mutex;
  std::condition_variable workCv;
  std::condition_variable doneCv;
  const ChunkJob* job = nullptr;
  std::atomic<int> next{0};
  int count = 0;
  int chunks = 0;
  int done = 0;
  int generation = 0;
  int active = 0;  // workers inside RunChunks; a job ends only when none is left in it
  bool stop = false;
  std::exception_ptr failure;  // the first exception of the current job
};

/// Calls job(begin, end) over disjoint ranges covering [0, n) once each; returns when all have
/// returned. Each call must write only the entries of its own range.
template <class F>
void ParallelFor(ThreadPool& pool, int n, F&& job) {
  using Job = std::remove_reference_t<F>;
  ChunkJob ref;
  ref.object = const_cast<void*>(static_cast<const void*>(&job));
  ref.call = [](void* object, int begin, int end) { (*static_cast<Job*>(object))(begin, end); };
  pool.Run(n, ref);
}

}  // namespace shc
