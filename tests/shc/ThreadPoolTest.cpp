/*
 * Checks how ParallelFor cuts an index range into chunks and runs them on a ThreadPool, from
 * inline runs on the caller to jobs shared with workers. The tests pass a callback that takes a
 * half-open range and records what it was given. ParallelFor returns once the whole range is done,
 * so the records are read right after it without further waiting. The start limit and the worker
 * delay are static settings of ThreadPool, so a test that changes one sets it back before it ends.
 */
#include "shc/ThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "shc/GuardedCall.h"

namespace shc {
namespace {

// Chunks arrive from several threads in no fixed order: the mutex guards the vector and the sort
// makes two runs comparable.
std::vector<std::pair<int, int>> Ranges(ThreadPool& pool, int n) {
  std::mutex mutex;
  std::vector<std::pair<int, int>> ranges;
  ParallelFor(pool, n, [&](int begin, int end) {
    std::lock_guard<std::mutex> lock(mutex);
    ranges.emplace_back(begin, end);
  });
  std::sort(ranges.begin(), ranges.end());
  return ranges;
}

TEST(ThreadPool, SmallRangesRunInlineOnTheCaller) {
  ThreadPool pool(7);
  std::thread::id caller = std::this_thread::get_id(), ran;
  // A plain int is enough because the single chunk runs on this thread; 511 is one below the 512
  // that the next test sees split.
  int calls = 0;
  ParallelFor(pool, 511, [&](int begin, int end) {
    ++calls;
    ran = std::this_thread::get_id();
    EXPECT_EQ(begin, 0);
    EXPECT_EQ(end, 511);
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ran, caller);
}

TEST(ThreadPool, ChunkBoundariesDependOnlyOnCountAndWorkers) {
  ThreadPool pool(7);
  // Five chunks with boundary k at 512 k / 5 rounded down: 102.4 gives 102, 204.8 gives 204, 307.2
  // gives 307 and 409.6 gives 409.
  const std::vector<std::pair<int, int>> expected = {
      {0, 102}, {102, 204}, {204, 307}, {307, 409}, {409, 512}};
  // Scheduling differs from run to run, so the same cut has to come out 20 times.
  for (int repeat = 0; repeat < 20; ++repeat) EXPECT_EQ(Ranges(pool, 512), expected);
  // Large ranges are capped at 4 W + 4 chunks.
  EXPECT_EQ(Ranges(pool, 100000).size(), 32u);
}

TEST(ThreadPool, NothingRunsForEmptyOrNegativeRanges) {
  ThreadPool pool(3);
  int calls = 0;
  ParallelFor(pool, 0, [&](int, int) { ++calls; });
  ParallelFor(pool, -5, [&](int, int) { ++calls; });
  EXPECT_EQ(calls, 0);
}

TEST(ThreadPool, EveryIndexOnceAcrossPoolSizesAndManyJobs) {
  for (int workers : {0, 1, 3, 8}) {
    ThreadPool pool(workers);
    EXPECT_EQ(pool.WorkerCount(), workers);
    for (int n : {512, 513, 1000, 4097, 77777}) {
      for (int repeat = 0; repeat < 5; ++repeat) {
        // One counter per index shows both a skipped index (0) and one run twice (2 or more),
        // which a plain total could let cancel out.
        std::vector<std::atomic<int>> hits(n);
        ParallelFor(pool, n, [&](int begin, int end) {
          for (int i = begin; i < end; ++i) hits[i].fetch_add(1);
        });
        int wrong = 0;
        for (int i = 0; i < n; ++i) wrong += hits[i].load() != 1;
        EXPECT_EQ(wrong, 0) << "workers " << workers << " n " << n;
      }
    }
  }
}

TEST(ThreadPool, WorkersShareTheLoad) {
  ThreadPool pool(4);
  std::mutex mutex;
  std::vector<std::thread::id> threads;
  // One job may be finished by a single thread, so up to 50 are tried and the loop stops once two
  // threads have been seen.
  for (int repeat = 0; repeat < 50 && threads.size() < 2; ++repeat) {
    ParallelFor(pool, 100000, [&](int, int) {
      // The sleep comes before the lock; inside it the chunks would wait for each other and other
      // threads would get less chance to join.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      std::lock_guard<std::mutex> lock(mutex);
      if (std::find(threads.begin(), threads.end(), std::this_thread::get_id()) == threads.end())
        threads.push_back(std::this_thread::get_id());
    });
  }
  EXPECT_GE(threads.size(), 2u);
}

TEST(ThreadPool, ProcessPoolSpreadsAJobOverMoreThanOneThread) {
  // Even on one core the process pool keeps a worker, so a long job is shared.
  std::mutex mutex;
  std::vector<std::thread::id> threads;
  for (int repeat = 0; repeat < 50 && threads.size() < 2; ++repeat) {
    ParallelFor(ThreadPool::Instance(), 4096, [&](int, int) {
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      std::lock_guard<std::mutex> lock(mutex);
      if (std::find(threads.begin(), threads.end(), std::this_thread::get_id()) == threads.end())
        threads.push_back(std::this_thread::get_id());
    });
  }
  EXPECT_GE(threads.size(), 2u);
}

TEST(ThreadPool, ShutdownIsFinalAndRepeatable) {
  ThreadPool pool(2);
  pool.Shutdown();
  pool.Shutdown();
  EXPECT_EQ(pool.WorkerCount(), 0);
  int sum = 0;
  // With no workers left the chunks run on the caller, which is why the unguarded sum is enough.
  ParallelFor(pool, 600, [&](int begin, int end) { sum += end - begin; });
  EXPECT_EQ(sum, 600);
}

}  // namespace
}  // namespace shc

namespace shc {
namespace {

TEST(ThreadPool, AThreadThatCannotStartLeavesASmallerPool) {
  // The limit counts at construction: of 6 workers 2 start, with limit 0 none of 3 do, and -1 is
  // put back before the checks so that later pools start in full.
  ThreadPool::LimitThreadStartsForTesting(2);
  ThreadPool pool(6);
  ThreadPool::LimitThreadStartsForTesting(0);
  ThreadPool none(3);
  ThreadPool::LimitThreadStartsForTesting(-1);
  EXPECT_EQ(pool.WorkerCount(), 2);
  EXPECT_EQ(none.WorkerCount(), 0);
  for (ThreadPool* p : {&pool, &none}) {
    std::vector<std::atomic<int>> hits(5000);
    ParallelFor(*p, 5000, [&](int begin, int end) {
      for (int i = begin; i < end; ++i) hits[i].fetch_add(1);
    });
    int wrong = 0;
    for (auto& h : hits) wrong += h.load() != 1;
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
}  // namespace shc

namespace shc {
namespace {

// Adds up 0 to n - 1, each chunk in a local part with one atomic add at its end. The sum is 64
// bits wide because n = 100000 gives 4999950000, past a 32-bit int.
std::int64_t SumOfIndices(ThreadPool& pool, int n, int pauseMicroseconds = 0) {
  std::atomic<std::int64_t> sum{0};
  ParallelFor(pool, n, [&](int begin, int end) {
    if (pauseMicroseconds > 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(pauseMicroseconds));
    }
    std::int64_t part = 0;
    for (int i = begin; i < end; ++i) part += i;
    sum.fetch_add(part);
  });
  return sum.load();
}

TEST(ThreadPool, TwoCallersShareTheProcessPool) {
  // Two worlds stepped on two threads: each call must finish, with its own job done whole.
  ThreadPool& pool = ThreadPool::Instance();
  std::atomic<int> wrong{0};
  auto caller = [&](int n) {
    for (int call = 0; call < 50; ++call) {
      const std::int64_t sum = SumOfIndices(pool, n, 20);
      // The cast comes before the product, since 100000 x 99999 would overflow an int.
      if (sum != static_cast<std::int64_t>(n) * (n - 1) / 2) wrong.fetch_add(1);
    }
  };
  // The two callers use different counts, so a chunk run for the wrong job changes a sum.
  std::thread first(caller, 100000), second(caller, 77777);
  first.join();
  second.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(ThreadPool, OutOfMemoryInAChunkIsReportedAndTheNextJobRuns) {
  ThreadPool pool(3);
  // The callback given to GuardedCall captures nothing and takes a void*, so its inputs travel in
  // this struct.
  struct Call {
    ThreadPool* pool;
    bool onCaller;
  };
  for (const bool onCaller : {true, false}) {
    Call call{&pool, onCaller};
    std::string what;
    const bool ok = GuardedCall(
        [](void* arg) {
          Call& c = *static_cast<Call*>(arg);
          const std::thread::id me = std::this_thread::get_id();
          std::atomic<bool> workerRan{false};
          ParallelFor(*c.pool, 20000, [&](int, int) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            const bool onMe = std::this_thread::get_id() == me;
            if (!onMe) workerRan = true;
            // On a loaded machine the caller could take every chunk before a worker wakes:
            // when a worker's chunk must throw, the caller waits for one to run.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // The wait ends after 10 s even if no worker comes: then nothing throws and the check
            // on ok fails, where an endless wait would hang the test.
            while (onMe && !c.onCaller && !workerRan && std::chrono::steady_clock::now() < until)
              std::this_thread::sleep_for(std::chrono::microseconds(100));
            if (onMe == c.onCaller) throw std::bad_alloc();
          });
        },
        &call, &what);
    EXPECT_FALSE(ok) << (onCaller ? "caller" : "worker");
    EXPECT_EQ(what, "out of memory");
    // The same pool takes the next job, and the full sum 100000 x 99999 / 2 shows that no chunk
    // was lost after the throw.
    EXPECT_EQ(SumOfIndices(pool, 100000), 4999950000);
  }
}

TEST(ThreadPool, AJobEndsOnlyWhenNoWorkerIsLeftInIt) {
  // A worker still inside a finished job must not take a chunk of the next one: every index of
  // the second job runs once.
  ThreadPool pool(3);
  // The delay makes it likelier that a worker is still in the first job when the second one
  // starts.
  ThreadPool::DelayWorkersForTesting(3000);
  int wrong = 0;
  for (int repeat = 0; repeat < 4; ++repeat) {
    SumOfIndices(pool, 512, 1000);  // workers take chunks, then look for more as it ends
    // Long enough for a late worker to wake inside it.
    std::vector<std::atomic<int>> hits(100000);
    ParallelFor(pool, 100000, [&](int begin, int end) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      for (int i = begin; i < end; ++i) hits[i].fetch_add(1);
    });
    for (auto& h : hits) wrong += h.load() != 1;
  }
  ThreadPool::DelayWorkersForTesting(0);
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace shc
