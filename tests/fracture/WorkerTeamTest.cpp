/*
 * Drives RunOnThreads with workers that claim items from a shared atomic counter, and checks that
 * the work is complete and that exceptions come back as a false return with a sentence. The same
 * checks run on one thread and on several.
 */
#include "fracture/WorkerTeam.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <vector>

namespace shc {
namespace {

TEST(WorkerTeam, EveryItemRunsOnceOnAnyThreadCount) {
  for (int threads : {1, 4, 15}) {
    std::vector<std::atomic<int>> hits(500);
    std::atomic<int> next{0};
    std::string error;
    ASSERT_TRUE(RunOnThreads(
        threads,
        [&](const std::atomic<bool>&) {
          // fetch_add returns the old value, so no two workers get the same index. Each worker
          // leaves once it draws 500 or more.
          for (int i = next.fetch_add(1); i < 500; i = next.fetch_add(1)) ++hits[i];
        },
        error));
    for (const std::atomic<int>& h : hits) EXPECT_EQ(h.load(), 1);
  }
}

// An exception in a worker (out of memory, say) must come back as a report, not end the process.
TEST(WorkerTeam, AWorkerThatThrowsBecomesAReport) {
  struct Case {
    int threads;
    bool outOfMemory;
    const char* sentence;
  };
  for (const Case& c :
       {Case{1, true, "The cut ran out of memory."}, Case{6, true, "The cut ran out of memory."},
        Case{6, false, "The cut stopped on an internal error."}}) {
    std::atomic<int> next{0};
    std::string error;
    const bool ok = RunOnThreads(
        c.threads,
        [&](const std::atomic<bool>& stop) {
          for (int i = next.fetch_add(1); i < 10000; i = next.fetch_add(1)) {
            if (stop.load()) return;
            // Index 7 is handed out once, so a single worker throws whatever the thread count. The
            // others leave through the stop flag or when the items run out.
            if (i == 7) {
              if (c.outOfMemory) throw std::bad_alloc();
              throw std::runtime_error("broken");
            }
          }
        },
        error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, c.sentence);
  }
}

}  // namespace
}  // namespace shc
