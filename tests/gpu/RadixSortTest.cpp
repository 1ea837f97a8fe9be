/*
 * Compares the device radix sort with a stable sort on the host, then tries its size query and
 * argument checks directly. The first test uploads random keys whose values are their own input
 * positions, runs gputest::SortPairs and compares the downloaded pairs with Reference, so a swap
 * of equal keys shows in the values. The second takes the temporary size from a query with a null
 * buffer, reuses that buffer for calls that must be refused, and ends with a sort in place.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "gpu/Cuda.h"
#include "gpu/DeviceRadixSort.h"
#include "tests/gpu/GpuFixture.h"
#include "tests/gpu/TestKernels.h"

namespace {

using RadixSort = GpuTest;

struct Pair {
  uint32_t key;
  int value;
};

std::vector<Pair> Reference(std::vector<Pair> pairs, int beginBit, int endBit) {
  // Shifting a 32-bit value by 32 is undefined, so the full range takes its mask from ~0u. Bits
  // [8, 24) give (1u << 16) - 1 = 0xFFFF; the empty range [3, 3) gives 0, which makes all keys
  // equal and leaves the input order.
  const uint32_t mask = endBit - beginBit >= 32 ? ~0u : ((1u << (endBit - beginBit)) - 1);
  std::stable_sort(pairs.begin(), pairs.end(), [&](const Pair& a, const Pair& b) {
    return ((a.key >> beginBit) & mask) < ((b.key >> beginBit) & mask);
  });
  return pairs;
}

// Keys with many repeats, so that stability shows in the values.
TEST_F(RadixSort, MatchesStableSort) {
  std::mt19937 random(7);
  const struct {
    int n;
    uint32_t keyRange;
    int beginBit, endBit;
  } cases[] = {{1, 10, 0, 32},
               {1000, 16, 0, 32},
               {50000, 1u << 31, 0, 32},
               {50000, 0xFFFFFFFFu, 0, 32},
               {3000, 1000, 0, 12},
               {3000, 0xFFFFFFFFu, 8, 24},
               {777, 5, 3, 3}};
  for (const auto& c : cases) {
    std::vector<Pair> pairs(c.n);
    std::vector<uint32_t> keys(c.n);
    std::vector<int> values(c.n);
    for (int i = 0; i < c.n; ++i) {
      // The range is inclusive: 10 gives keys 0..10. The sum is made in 64 bits because
      // 0xFFFFFFFFu + 1 would wrap to 0 in 32 bits and leave a division by zero.
      keys[i] = static_cast<uint32_t>(random() % (uint64_t{c.keyRange} + 1));
      values[i] = i;
      pairs[i] = {keys[i], i};
    }
    uint32_t* dKeys = Upload(keys);
    int* dValues = Upload(values);
    uint32_t* dKeysOut = Alloc<uint32_t>(c.n);
    int* dValuesOut = Alloc<int>(c.n);
    ASSERT_EQ(gputest::SortPairs(dKeys, dValues, dKeysOut, dValuesOut, c.n, c.beginBit, c.endBit),
              cudaSuccess);
    const auto gotKeys = Download(dKeysOut, c.n);
    const auto gotValues = Download(dValuesOut, c.n);
    const auto expected = Reference(pairs, c.beginBit, c.endBit);
    for (int i = 0; i < c.n; ++i) {
      ASSERT_EQ(gotKeys[i], expected[i].key) << c.n << " at " << i;
      ASSERT_EQ(gotValues[i], expected[i].value) << c.n << " at " << i;
    }
    EXPECT_EQ(Download(dKeys, c.n), keys) << "the input keys changed";
  }
}

TEST_F(RadixSort, SizeQueryAndArgumentChecks) {
  size_t bytes = 0;
  uint32_t* keys = Alloc<uint32_t>(100);
  int* values = Alloc<int>(100);
  ASSERT_EQ(cub::DeviceRadixSort::SortPairs(nullptr, bytes, keys, keys, values, values, 100),
            cudaSuccess);
  // 100 keys and 100 values of 4 bytes each are 800 bytes.
  EXPECT_GE(bytes, 800u);
  void* temp = Alloc<unsigned char>(bytes);
  size_t tooFew = bytes - 1;
  EXPECT_EQ(cub::DeviceRadixSort::SortPairs(temp, tooFew, keys, keys, values, values, 100),
            cudaErrorInvalidValue);
  std::vector<uint32_t> hostKeys(100);
  EXPECT_EQ(
      cub::DeviceRadixSort::SortPairs(temp, bytes, hostKeys.data(), keys, values, values, 100),
      cudaErrorInvalidValue);
  EXPECT_EQ(cub::DeviceRadixSort::SortPairs(temp, bytes, keys, keys, values, values, 100, 0, 33),
            cudaErrorInvalidValue);
  // In place works too.
  std::vector<uint32_t> k = {5, 3, 5, 1};
  std::vector<int> v = {0, 1, 2, 3};
  uint32_t* dk = Upload(k);
  int* dv = Upload(v);
  ASSERT_EQ(cub::DeviceRadixSort::SortPairs(temp, bytes, dk, dk, dv, dv, 4), cudaSuccess);
  EXPECT_EQ(Download(dk, 4), (std::vector<uint32_t>{1, 3, 5, 5}));
  // The two keys 5 came from positions 0 and 2 and keep that order.
  EXPECT_EQ(Download(dv, 4), (std::vector<int>{3, 1, 0, 2}));
}

}  // namespace
