#include "sim/FrameCache.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An entry of n points (16 bytes each) whose first coordinate names it.
TnCachedFrame Points(int n, float tag = 0.0f) {
  TnCachedFrame e;
  e.xyz.assign(static_cast<size_t>(3 * n), tag);
  e.colours.assign(static_cast<size_t>(n), 0xff000000u);
  e.nodeX = tag;
  return e;
}

bool Store(TnFrameCache& c, int frame, int points, uint64_t budget, bool last = false) {
  TnCachedFrame e = Points(points, static_cast<float>(frame));
  return c.Store(frame, e, budget, last);
}

std::vector<int32_t> Held(const TnFrameCache& c) {
  std::vector<int32_t> out;
  for (const auto& [frame, entry] : c.frames) out.push_back(frame);
  return out;
}

TEST(FrameCache, CountsSixteenBytesAPoint) {
  TnFrameCache c;
  EXPECT_TRUE(Store(c, 3, 10, 1000));
  EXPECT_TRUE(Store(c, 4, 5, 1000));
  EXPECT_EQ(c.bytes, 16u * 15u);
  EXPECT_EQ(c.Count(), 2);
  ASSERT_NE(c.Find(4), nullptr);
  EXPECT_EQ(c.Find(4)->xyz.size(), 15u);
  EXPECT_EQ(c.Find(4)->nodeX, 4.0f);
  EXPECT_EQ(c.Find(5), nullptr);
}

TEST(FrameCache, EvictsOldestStoreFirst) {
  TnFrameCache c;
  const uint64_t budget = 16 * 30;  // three frames of 10 points
  for (int f = 1; f <= 3; ++f) EXPECT_TRUE(Store(c, f, 10, budget));
  EXPECT_TRUE(Store(c, 4, 10, budget));
  EXPECT_EQ(Held(c), (std::vector<int32_t>{2, 3, 4}));
  // A larger frame pushes out as many old ones as it needs, no more.
  EXPECT_TRUE(Store(c, 5, 20, budget));
  EXPECT_EQ(Held(c), (std::vector<int32_t>{4, 5}));
  EXPECT_EQ(c.bytes, 16u * 30u);
}

TEST(FrameCache, RestoredFrameIsEvictedByItsOlderListing) {
  TnFrameCache c;
  const uint64_t budget = 16 * 30;
  for (int f = 1; f <= 3; ++f) Store(c, f, 10, budget);
  // Frame 1 again (after going back): it replaces its entry and is listed a second time.
  EXPECT_TRUE(Store(c, 1, 10, budget));
  EXPECT_EQ(c.order.size(), 4u);
  EXPECT_EQ(c.bytes, 16u * 30u);
  // The next store pops frame 1's first listing, which takes the re-stored entry.
  EXPECT_TRUE(Store(c, 4, 10, budget));
  EXPECT_EQ(Held(c), (std::vector<int32_t>{2, 3, 4}));
  // Then 2 and 3 go; frame 1's later listing finds nothing and is dropped.
  EXPECT_TRUE(Store(c, 5, 20, budget));
  EXPECT_EQ(Held(c), (std::vector<int32_t>{4, 5}));
  EXPECT_TRUE(Store(c, 6, 10, budget));
  EXPECT_EQ(Held(c), (std::vector<int32_t>{5, 6}));
  EXPECT_EQ(c.bytes, 16u * 30u);
}

TEST(FrameCache, FrameOverBudgetIsKeptOnlyWhenItMustBe) {
  TnFrameCache c;
  EXPECT_TRUE(Store(c, 1, 10, 16 * 10));
  EXPECT_FALSE(Store(c, 2, 11, 16 * 10));
  // Not stored, but the eviction it caused stays.
  EXPECT_TRUE(Held(c).empty());
  EXPECT_EQ(c.bytes, 0u);
  // The requested frame of a run is kept even over the budget.
  EXPECT_TRUE(Store(c, 3, 11, 16 * 10, true));
  EXPECT_EQ(Held(c), (std::vector<int32_t>{3}));
  EXPECT_EQ(c.bytes, 16u * 11u);
}

TEST(FrameCache, ZeroBudgetKeepsOnlyTheLastFrameOfARun) {
  TnFrameCache c;
  for (int f = 0; f < 5; ++f) Store(c, f, 4, 0, f == 4);
  EXPECT_EQ(Held(c), (std::vector<int32_t>{4}));
  // The next run's last frame evicts it.
  Store(c, 7, 4, 0, true);
  EXPECT_EQ(Held(c), (std::vector<int32_t>{7}));
}

TEST(FrameCache, EmptyFrameFitsAnyBudget) {
  TnFrameCache c;
  EXPECT_TRUE(Store(c, 1, 0, 0));
  EXPECT_EQ(c.Count(), 1);
  EXPECT_EQ(c.bytes, 0u);
}

TEST(FrameCache, RemoveAndClear) {
  TnFrameCache c;
  Store(c, 1, 10, 1u << 20);
  Store(c, 2, 10, 1u << 20);
  EXPECT_TRUE(c.Remove(1));
  EXPECT_FALSE(c.Remove(1));
  EXPECT_EQ(c.bytes, 160u);
  c.Clear();
  EXPECT_EQ(c.Count(), 0);
  EXPECT_TRUE(c.order.empty());
  EXPECT_EQ(c.bytes, 0u);
}

TEST(FrameCache, BudgetInSixtyFourBits) {
  EXPECT_EQ(TnCacheBudgetBytes(3000), 3000ull * 1048576ull);    // over 2^31
  EXPECT_EQ(TnCacheBudgetBytes(64000), 64000ull * 1048576ull);  // over 2^32
  EXPECT_EQ(TnCacheBudgetBytes(0), 0u);
  EXPECT_EQ(TnCacheBudgetBytes(-5), 0u);
  EXPECT_EQ(TnCacheBudgetBytes(INT32_MAX), static_cast<uint64_t>(INT32_MAX) << 20);
}

}  // namespace
