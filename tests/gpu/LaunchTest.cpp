/*
 * Launches small kernels through the CPU runtime and checks block barriers, index layout,
 * configuration limits and error reporting against results computed on the host. Inputs are
 * uploaded through the fixture, a gputest launcher runs the kernel and returns the launch error,
 * and the output is downloaded for comparison. Several item counts leave the last block partly
 * filled, where threads without an item still have to reach the barriers. Tests that provoke
 * errors must clear them, because the fixture checks for a pending one at the end.
 */
#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <vector>

#include "gpu/Cuda.h"
#include "gpu/TestHooks.h"
#include "tests/gpu/GpuFixture.h"
#include "tests/gpu/TestKernels.h"

namespace {

using Launch = GpuTest;

// Shared counters per block give exact totals, also for a partial last block whose threads past
// the end still take part in both barriers.
TEST_F(Launch, BarrierKernelWithSharedCountersOnPartialLastBlock) {
  // 1000 items leave 232 in the last block of 256, 257 leave a single one, and 5 do not fill even
  // one block.
  for (const auto& [n, block] : {std::pair{1000, 256}, std::pair{257, 256}, std::pair{5, 128},
                                 std::pair{100000, 256}, std::pair{999, 64}}) {
    std::vector<int> kinds(n);
    int expected[3] = {};
    for (int i = 0; i < n; ++i) {
      // The i / 7 term shifts the repeating pattern every seven items, so the kinds do not simply
      // alternate.
      kinds[i] = (i * 31 + i / 7) % 3;
      ++expected[kinds[i]];
    }
    int* dKinds = Upload(kinds);
    int* dCounts = Alloc<int>(3);
    int* dViolations = Alloc<int>(1);
    int* dOut = Alloc<int>(n);
    ASSERT_EQ(gputest::CountKinds(dKinds, n, dCounts, dViolations, dOut, block), cudaSuccess);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const auto counts = Download(dCounts, 3);
    EXPECT_EQ(counts[0], expected[0]) << n;
    EXPECT_EQ(counts[1], expected[1]) << n;
    EXPECT_EQ(counts[2], expected[2]) << n;
    EXPECT_EQ(Download(dViolations, 1)[0], 0) << n;
    const auto out = Download(dOut, n);
    for (int b = 0; b * block < n; ++b) {
      int inBlock[3] = {};
      for (int i = b * block; i < std::min(n, (b + 1) * block); ++i) ++inBlock[kinds[i]];
      // Each item reports how many of its block share its kind, which is right only if the whole
      // block finished counting before the first thread read the counter.
      for (int i = b * block; i < std::min(n, (b + 1) * block); ++i)
        ASSERT_EQ(out[i], inBlock[kinds[i]]) << "item " << i << " of " << n;
    }
  }
}

TEST_F(Launch, SyncThreadsCountCountsTheBlocksPredicates) {
  const int n = 700, block = 128;
  int* dOut = Alloc<int>(n);
  ASSERT_EQ(gputest::SyncCount(dOut, n, block), cudaSuccess);
  const auto out = Download(dOut, n);
  for (int i = 0; i < n; ++i) {
    // Integer division rounds down to the block start: item 690 belongs to 640..699, which holds
    // 20 multiples of three.
    const int first = i / block * block, last = std::min(n, first + block);
    int expected = 0;
    for (int j = first; j < last; ++j) expected += j % 3 == 0;
    ASSERT_EQ(out[i], expected) << i;
  }
}

TEST_F(Launch, ThreeDimensionalIndicesCoverEveryThreadOnce) {
  const dim3 grid(3, 2, 2), block(4, 2, 3);
  const int total = 3 * 2 * 2 * 4 * 2 * 3;
  uint4* d = Alloc<uint4>(total);
  ASSERT_EQ(gputest::Indices(d, grid, block), cudaSuccess);
  const auto out = Download(d, total);
  std::set<std::tuple<unsigned, unsigned>> seen;
  for (const uint4& v : out) {
    // Three sizes are packed into one word, ten bits each; z holds the block size and w the grid
    // size.
    EXPECT_EQ(v.z, 4u | 2u << 10 | 3u << 20);
    EXPECT_EQ(v.w, 3u | 2u << 10 | 2u << 20);
    // Shifts bind tighter than &, so this shifts first and then masks ten bits.
    const unsigned tx = v.x & 1023, ty = v.x >> 10 & 1023, tz = v.x >> 20;
    const unsigned bx = v.y & 1023, by = v.y >> 10 & 1023, bz = v.y >> 20;
    EXPECT_TRUE(tx < 4 && ty < 2 && tz < 3 && bx < 3 && by < 2 && bz < 2);
    seen.insert({v.x, v.y});
  }
  // There are 12 blocks of 24 threads, 288 slots in all. As many distinct pairs mean that no
  // thread ran twice and none was left out.
  EXPECT_EQ(seen.size(), static_cast<size_t>(total));
}

TEST_F(Launch, BadConfigurationsFailAsTheRuntimeDoes) {
  int* d = Alloc<int>(16);
  // Each entry breaks one limit: a zero size, more than 1024 threads in x or in total (32 * 33 =
  // 1056), more than 64 in z, a grid above 65535 in y or z, or above 2^31 - 1 in x.
  const struct {
    dim3 grid, block;
  } bad[] = {{dim3(0), dim3(1)},           {dim3(1), dim3(0)},          {dim3(1), dim3(1025)},
             {dim3(1), dim3(32, 33)},      {dim3(1), dim3(1, 1, 65)},   {dim3(1, 65536), dim3(1)},
             {dim3(1, 1, 65536), dim3(1)}, {dim3(2147483648u), dim3(1)}};
  for (const auto& c : bad) {
    // The buffer is far too small for these grids, which does no harm because a rejected launch
    // runs no thread.
    EXPECT_EQ(gputest::Indices(reinterpret_cast<uint4*>(d), c.grid, c.block),
              cudaErrorInvalidConfiguration);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);  // the launcher's read cleared it
  }
  // A zero-item launch of the usual (n + 255) / 256 form is a zero grid.
  EXPECT_EQ(gputest::Affine(d, d, 0), cudaErrorInvalidConfiguration);
  EXPECT_STREQ(cudaGetErrorString(cudaErrorInvalidConfiguration), "invalid configuration argument");
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
}

TEST_F(Launch, InjectedLaunchFailureSkipsTheKernel) {
  std::vector<int> in(300, 5);
  int* dIn = Upload(in);
  int* dOut = Alloc<int>(300);
  gpu::test::FailNextLaunch();
  EXPECT_EQ(gputest::Affine(dIn, dOut, 300), cudaErrorLaunchOutOfResources);
  // The zero that Alloc wrote is still there, so the kernel did not run. The next launch succeeds,
  // since the injected failure applies once.
  EXPECT_EQ(Download(dOut, 300)[0], 0);
  EXPECT_EQ(gputest::Affine(dIn, dOut, 300), cudaSuccess);
  EXPECT_EQ(Download(dOut, 300)[299], 11);
}

TEST_F(Launch, UnlistedBarrierKernelRunsAsFibers) {
  const int n = 300;
  std::vector<int> in(n);
  for (int i = 0; i < n; ++i) in[i] = i;
  int* dIn = Upload(in);
  int* dOut = Alloc<int>(n);
  ASSERT_EQ(gputest::UnlistedBarrier(dIn, dOut, n), cudaSuccess);
  const auto out = Download(dOut, n);
  for (int i = 0; i < n; ++i) {
    const int first = i / 128 * 128;
    // Mirrors the index within its block of 128: item 0 reads 127. Items 256 to 299 mirror to 383
    // down to 340, past the end, so they expect 0.
    const int mirror = first + 127 - (i - first);
    ASSERT_EQ(out[i], mirror < n ? mirror : 0) << i;
  }
}

TEST_F(Launch, BarrierInAKernelListedWithoutBarriersFailsTheLaunch) {
  int* d = Alloc<int>(128);
  testing::internal::CaptureStderr();
  // The launch call itself succeeds; the failure is reported by the next synchronisation, as for
  // an error met while a kernel runs.
  EXPECT_EQ(gputest::MislistedBarrier(d, 128), cudaSuccess);
  const std::string message = testing::internal::GetCapturedStderr();
  EXPECT_NE(message.find("kMislistedBarrier"), std::string::npos) << message;
  EXPECT_EQ(cudaDeviceSynchronize(), cudaErrorLaunchFailure);
  // Synchronising reports the error but leaves it pending. Reading it here clears it, so the next
  // synchronisation succeeds.
  EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
}

}  // namespace
