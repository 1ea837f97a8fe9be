/*
 * Checks that MakeWindTimeline keeps its own copy of the frame records, passes the first frame
 * number through, returns null when there is nothing to hold, and puts 24 and 1 in place of an
 * unusable rate or scale. Track supplies records whose values follow from their index, so a
 * shifted or swapped frame shows up in a comparison.
 */
#include "vortex/WindTimeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Neighbouring frames differ in each field set here: k = 5 gives x = 15, y = -7.5, seed 105 and
// suctionCount 1.
std::vector<tn::VortexParams> Track(int count) {
  std::vector<tn::VortexParams> frames(count);
  for (int k = 0; k < count; ++k) {
    frames[k].x = 3.0f * k;
    frames[k].y = -1.5f * k;
    frames[k].time = k / 30.0f;
    frames[k].seed = 100 + k;
    frames[k].suctionCount = k % 4;
  }
  return frames;
}

TEST(WindTimeline, CopiesEveryFrame) {
  std::vector<tn::VortexParams> frames = Track(3);
  const auto timeline = MakeWindTimeline(frames.data(), 3, 12, 30.0f, 100.0f);
  ASSERT_NE(timeline, nullptr);
  EXPECT_EQ(timeline->frameCount, 3);
  EXPECT_EQ(timeline->firstFrame, 12);
  EXPECT_EQ(timeline->fps, 30.0f);
  EXPECT_EQ(timeline->scale, 100.0f);
  ASSERT_EQ(timeline->frames.size(), 3u);
  // Comparing bytes also covers the fields that Track leaves at their defaults.
  EXPECT_EQ(std::memcmp(timeline->frames.data(), frames.data(), 3 * sizeof(tn::VortexParams)), 0);
  // A copy: the caller's records may go away or change.
  frames[1].x = 999.0f;
  EXPECT_EQ(timeline->frames[1].x, 3.0f);
}

TEST(WindTimeline, LongRangeAndNegativeFirstFrame) {
  const std::vector<tn::VortexParams> frames = Track(500);
  const auto timeline = MakeWindTimeline(frames.data(), 500, -40);
  ASSERT_NE(timeline, nullptr);
  EXPECT_EQ(timeline->frameCount, 500);
  EXPECT_EQ(timeline->firstFrame, -40);
  // The last record has seed 100 + 499. The vector is indexed from 0, whatever firstFrame says.
  EXPECT_EQ(timeline->frames[499].seed, 599);
  EXPECT_EQ(std::memcmp(&timeline->frames[250], &frames[250], sizeof(tn::VortexParams)), 0);
}

TEST(WindTimeline, NothingToHold) {
  const std::vector<tn::VortexParams> frames = Track(2);
  // The count and the pointer are made unusable one at a time, so each alone has to give null.
  EXPECT_EQ(MakeWindTimeline(frames.data(), 0, 0), nullptr);
  EXPECT_EQ(MakeWindTimeline(frames.data(), -5, 0), nullptr);
  EXPECT_EQ(MakeWindTimeline(nullptr, 2, 0), nullptr);
}

TEST(WindTimeline, RateAndScaleDefaultWhenNotGiven) {
  const std::vector<tn::VortexParams> frames = Track(1);
  const float inf = std::numeric_limits<float>::infinity();
  // The first two rows must come through unchanged and the other four fall back. The last two swap
  // NaN and infinity, so both fields meet both values.
  const struct {
    float fps, scale, wantFps, wantScale;
  } cases[] = {{24.0f, 1.0f, 24.0f, 1.0f},        {25.0f, 0.01f, 25.0f, 0.01f},
               {0.0f, 0.0f, 24.0f, 1.0f},         {-30.0f, -2.0f, 24.0f, 1.0f},
               {std::nanf(""), inf, 24.0f, 1.0f}, {inf, std::nanf(""), 24.0f, 1.0f}};
  for (const auto& c : cases) {
    const auto timeline = MakeWindTimeline(frames.data(), 1, 0, c.fps, c.scale);
    ASSERT_NE(timeline, nullptr);
    EXPECT_EQ(timeline->fps, c.wantFps);
    EXPECT_EQ(timeline->scale, c.wantScale);
  }
  const auto plain = MakeWindTimeline(frames.data(), 1, 7);
  EXPECT_EQ(plain->fps, 24.0f);
  EXPECT_EQ(plain->scale, 1.0f);
}

}  // namespace
