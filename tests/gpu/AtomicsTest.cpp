/*
 * Runs atomic operations from many kernel threads at once, on global and on per-block shared
 * memory, and compares the results with values computed serially on the host. The inputs are
 * chosen so that the outcome does not depend on the order of the threads, which allows exact
 * comparison even for floats. A last test calls the functions directly on host variables to pin
 * down return values and wrap-around.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <vector>

#include "gpu/Cuda.h"
#include "tests/gpu/GpuFixture.h"
#include "tests/gpu/TestKernels.h"

namespace {

using Atomics = GpuTest;

// Spreads the indices over -n/2 to n/2 - 1 in scrambled order, so the extremes are not simply at
// the ends of the launch. The product needs 64 bits: for i near 2^20 it is about 8.3e9.
int SignedValue(int i, int n) {
  return static_cast<int>((static_cast<long long>(i) * 7919) % n) - n / 2;
}

// Every thread of a large launch hits the same seven words from all worker threads at once.
TEST_F(Atomics, GlobalUnderContentionAreExact) {
  const int n = 1 << 20;
  int* sumInt = Alloc<int>(1);
  unsigned* sumUnsigned = Alloc<unsigned>(1);
  float* sumFloat = Alloc<float>(1);
  // The extremes start at the far end of their type. The zero that Alloc leaves suits sums, but an
  // unsigned minimum could never rise from it.
  int* maxInt = Upload(std::vector<int>{INT_MIN});
  int* minInt = Upload(std::vector<int>{INT_MAX});
  unsigned* minUnsigned = Upload(std::vector<unsigned>{UINT_MAX});
  int* maxFloatBits = Alloc<int>(1);
  ASSERT_EQ(gputest::GlobalAtomics(n, sumInt, sumUnsigned, sumFloat, maxInt, minInt, minUnsigned,
                                   maxFloatBits),
            cudaSuccess);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  int lo = INT_MAX, hi = INT_MIN;
  for (int i = 0; i < n; ++i) {
    lo = std::min(lo, SignedValue(i, n));
    hi = std::max(hi, SignedValue(i, n));
  }
  EXPECT_EQ(Download(sumInt, 1)[0], n);
  EXPECT_EQ(Download(sumUnsigned, 1)[0], 3u * n);
  // The sums are multiples of 0.5 up to 524288, which fit the 24 bits of a float's precision in
  // whatever order they are added.
  EXPECT_EQ(Download(sumFloat, 1)[0], 0.5f * n);  // exact: every partial sum is representable
  EXPECT_EQ(Download(maxInt, 1)[0], hi);
  EXPECT_EQ(Download(minInt, 1)[0], lo);
  EXPECT_EQ(Download(minUnsigned, 1)[0], 1u);
  // Bit patterns of non-negative floats sort like integers, so an integer maximum over the bits
  // finds the largest absolute value.
  EXPECT_EQ(std::bit_cast<float>(Download(maxFloatBits, 1)[0]),
            std::max(std::fabs(static_cast<float>(lo)), std::fabs(static_cast<float>(hi))));
}

TEST_F(Atomics, SharedPerBlockAreExact) {
  const int n = 10000, block = 256;
  // Rounds up: 10000 items make 40 blocks, and the last holds 10000 - 39 * 256 = 16 items.
  const int blocks = (n + block - 1) / block;
  int* out = Alloc<int>(7 * blocks);
  ASSERT_EQ(gputest::SharedAtomics(n, out, block), cudaSuccess);
  const auto r = Download(out, 7 * blocks);
  for (int b = 0; b < blocks; ++b) {
    const int first = b * block, last = std::min(n, first + block);
    int lo = INT_MAX, hi = INT_MIN;
    float maxAbs = 0;
    unsigned minU = UINT_MAX;
    for (int i = first; i < last; ++i) {
      lo = std::min(lo, SignedValue(i, n));
      hi = std::max(hi, SignedValue(i, n));
      maxAbs = std::max(maxAbs, std::fabs(static_cast<float>(SignedValue(i, n))));
      // n - i falls as i grows, so a block's minimum comes from its last item; in the final block
      // it is 1.
      minU = std::min(minU, static_cast<unsigned>(n - i));
    }
    // Each block writes seven consecutive words, with the float results stored as raw bits.
    const int* o = &r[7 * b];
    ASSERT_EQ(o[0], last - first) << b;
    ASSERT_EQ(static_cast<unsigned>(o[1]), 3u * (last - first)) << b;
    ASSERT_EQ(std::bit_cast<float>(o[2]), 0.5f * (last - first)) << b;
    ASSERT_EQ(o[3], hi) << b;
    ASSERT_EQ(o[4], lo) << b;
    ASSERT_EQ(static_cast<unsigned>(o[5]), minU) << b;
    ASSERT_EQ(std::bit_cast<float>(o[6]), maxAbs) << b;
  }
}

// The return values and the wrap rules of the less common ones, called directly.
TEST(AtomicFunctions, ReturnOldValuesAndWrap) {
  unsigned u = 5;
  // An increment wraps to 0 once the old value has reached the limit, so 5 with limit 5 becomes 0.
  EXPECT_EQ(atomicInc(&u, 5), 5u);
  EXPECT_EQ(u, 0u);
  EXPECT_EQ(atomicInc(&u, 5), 0u);
  EXPECT_EQ(u, 1u);
  EXPECT_EQ(atomicDec(&u, 9), 1u);
  // A decrement from 0 wraps to the limit, which leaves u at 9 for the atomicOr check below.
  EXPECT_EQ(atomicDec(&u, 9), 0u);
  EXPECT_EQ(u, 9u);
  int i = 10;
  // The old value comes back whether or not the swap happens, so the caller detects success by
  // comparing it with the expected value.
  EXPECT_EQ(atomicCAS(&i, 11, 3), 10);
  EXPECT_EQ(i, 10);
  EXPECT_EQ(atomicCAS(&i, 10, 3), 10);
  EXPECT_EQ(i, 3);
  EXPECT_EQ(atomicExch(&i, 8), 3);
  EXPECT_EQ(atomicSub(&i, 10), 8);
  EXPECT_EQ(i, -2);
  EXPECT_EQ(atomicMax(&i, -5), -2);
  EXPECT_EQ(atomicMin(&i, -5), -2);
  EXPECT_EQ(i, -5);
  float f = 1.5f;
  EXPECT_EQ(atomicAdd(&f, 2.0f), 1.5f);
  EXPECT_EQ(f, 3.5f);
  // 2^40 does not fit in 32 bits, so an addition that dropped the upper half would show.
  unsigned long long big = 1ull << 40;
  EXPECT_EQ(atomicAdd(&big, 1ull), 1ull << 40);
  // 9 | 6 is binary 1001 | 0110 = 1111, which is 15.
  EXPECT_EQ(atomicOr(&u, 6u), 9u);
  EXPECT_EQ(u, 15u);
}

}  // namespace
