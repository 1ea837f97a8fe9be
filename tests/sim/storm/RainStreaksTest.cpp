/*
 * Checks the rain as a repeatable function of storm, settings and time that appends one head and
 * one tail per visible drop. Most tests switch the wind off with Calm, so that plain geometry
 * predicts where the drops are; the others keep the default vortex to see the wind act. Shares of
 * drops are compared within a tolerance, while repeated or equivalent runs must match exactly.
 */
#include "sim/storm/RainStreaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

using tn::V3f;

constexpr int32_t kTicks = 4800;  // one second

// A vortex without any wind, so the drops fall straight unless the rain drifts them.
tn::VortexParams Calm() {
  tn::VortexParams v;
  v.maxWind = 0.0f;
  v.mesoWind = 0.0f;
  v.inflow = 0.0f;
  v.updraft = 0.0f;
  v.suctionCount = 0;
  return v;
}

// dropsK counts thousands, so Rain(20) asks for 20,000 drops before those outside the disc are
// left out.
TnRainSettings Rain(float dropsK) {
  TnRainSettings r;
  r.dropsK = dropsK;
  r.stormRadius = 1000.0f;
  return r;
}

// heads[i] and tails[i] are the two ends of one drop's streak, so the lists must keep equal
// lengths.
struct Streaks {
  std::vector<V3f> heads, tails;
};

Streaks Fall(const tn::VortexParams& v, const TnRainSettings& r, int32_t ticks = kTicks,
             float units = 1.0f) {
  Streaks s;
  RainStreaks(v, r, ticks, units, s.heads, s.tails);
  return s;
}

TEST(RainStreaks, OffOrNoDropsLeavesTheListsAlone) {
  const tn::VortexParams v = Calm();
  TnRainSettings r = Rain(10.0f);
  r.on = 0;
  // One entry in each list serves as a marker: the lists must come back neither cleared nor
  // extended.
  std::vector<V3f> heads{{1, 2, 3}}, tails{{4, 5, 6}};
  RainStreaks(v, r, kTicks, 1.0f, heads, tails);
  EXPECT_EQ(heads.size(), 1u);
  EXPECT_EQ(tails.size(), 1u);
  // 0.0009 thousand is 0.9 of a drop, which counts as none.
  for (float k : {0.0f, 0.0009f, -3.0f, NAN}) {
    r = Rain(k);
    RainStreaks(v, r, kTicks, 1.0f, heads, tails);
    EXPECT_EQ(heads.size(), 1u) << k;
  }
}

TEST(RainStreaks, OnlyTheDiscRainsAboutAQuarterPiOfTheDrops) {
  tn::VortexParams v = Calm();
  v.x = 250.0f;
  v.y = -70.0f;
  v.leanX = 40.0f;
  TnRainSettings r = Rain(20.0f);
  // Without tilt the drops do not drift sideways, so none can leave the disc while falling.
  r.angle = 0.0f;
  const Streaks s = Fall(v, r);
  ASSERT_EQ(s.heads.size(), s.tails.size());
  // The drops are spread over a square and kept inside its inscribed circle, whose share is pi /
  // 4. About 15,700 of the 20,000 remain, give or take 400.
  const double share = double(s.heads.size()) / 20000.0;
  EXPECT_NEAR(share, std::numbers::pi / 4.0, 0.02);
  const float R = 0.85f * r.stormRadius;
  for (const V3f& h : s.heads) {
    // The centre is the vortex position plus its lean: 250 + 40 = 290 in x and -70 in y. The small
    // factor allows for rounding at the rim.
    EXPECT_LE(std::hypot(h.x - 290.0f, h.y + 70.0f), R * 1.0001f);  // centred on the funnel top
    EXPECT_GE(h.z, v.z);
  }
}

TEST(RainStreaks, MostDropsStartLowUnderAHighCloudBase) {
  tn::VortexParams v = Calm();
  TnRainSettings r = Rain(20.0f);
  r.angle = 0.0f;
  // Heads above 250 m can only be drops that started at the 600 m base (30 %), and only in
  // the first 350 of their 600 m: 0.3 x 350 / 600 = 17.5 %.
  v.cloudBase = 600.0f;
  const Streaks high = Fall(v, r);
  const auto above = std::count_if(high.heads.begin(), high.heads.end(),
                                   [](const V3f& h) { return h.z > 250.0f; });
  EXPECT_NEAR(double(above) / double(high.heads.size()), 0.175, 0.02);
  for (const V3f& h : high.heads) EXPECT_LE(h.z, 600.0f);

  // This base lies below the 250 m limit of the low drops, so it must cap their start height too.
  v.cloudBase = 200.0f;
  for (const V3f& h : Fall(v, r).heads) EXPECT_LE(h.z, 200.0f);
}

TEST(RainStreaks, NoTiltNoDriftWhateverTheGusts) {
  const tn::VortexParams v = Calm();
  TnRainSettings r = Rain(2.0f);
  r.angle = 0.0f;
  r.gusts = 1.0f;
  const Streaks s = Fall(v, r, 3 * kTicks);
  ASSERT_FALSE(s.heads.empty());
  for (size_t i = 0; i < s.heads.size(); ++i) {
    EXPECT_EQ(s.tails[i].x, s.heads[i].x);
    EXPECT_EQ(s.tails[i].y, s.heads[i].y);
    // The tail is the lower end of the streak here, the head the upper one.
    EXPECT_LT(s.tails[i].z, s.heads[i].z);
  }
  // The same gusts with a tilt do move the drops, so the zero drift above comes from the angle and
  // not from gusts being ignored.
  r.angle = 30.0f;
  const Streaks tilted = Fall(v, r, 3 * kTicks);
  ASSERT_FALSE(tilted.heads.empty());
  EXPECT_NE(tilted.tails[0].x, tilted.heads[0].x);
}

TEST(RainStreaks, TheTornadoWindBendsTheStreaks) {
  tn::VortexParams windy;
  TnRainSettings r = Rain(2.0f);
  r.angle = 0.0f;
  const Streaks s = Fall(windy, r);
  int bent = 0;
  for (size_t i = 0; i < s.heads.size(); ++i) {
    // Exact comparison is enough, because without wind or tilt head and tail have identical x and
    // y.
    if (s.tails[i].x != s.heads[i].x || s.tails[i].y != s.heads[i].y) ++bent;
  }
  EXPECT_GT(bent, int(s.heads.size()) / 2);
}

TEST(RainStreaks, SlowRainFallsAtHalfAMetreASecond) {
  const tn::VortexParams v = Calm();
  // A speed of 0.2 is raised to the minimum of 0.5, so both settings must give the same heights to
  // the last bit.
  TnRainSettings slow = Rain(2.0f), floor = Rain(2.0f);
  slow.speed = 0.2f;
  floor.speed = 0.5f;
  const Streaks a = Fall(v, slow), b = Fall(v, floor);
  ASSERT_FALSE(a.heads.empty());
  EXPECT_EQ(a.heads.size(), b.heads.size());
  for (size_t i = 0; i < a.heads.size(); ++i) {
    EXPECT_EQ(a.heads[i].z, b.heads[i].z);
    EXPECT_EQ(a.tails[i].z, b.tails[i].z);
  }
}

TEST(RainStreaks, SameTimeSameStreaksAndUnitsScaleThem) {
  const tn::VortexParams v;  // with the tornado wind
  const TnRainSettings r = Rain(3.0f);
  const Streaks a = Fall(v, r, 7 * kTicks), b = Fall(v, r, 7 * kTicks);
  ASSERT_FALSE(a.heads.empty());
  ASSERT_EQ(a.heads.size(), b.heads.size());
  for (size_t i = 0; i < a.heads.size(); ++i) {
    EXPECT_EQ(a.heads[i].x, b.heads[i].x);
    EXPECT_EQ(a.tails[i].z, b.tails[i].z);
  }
  // Units multiply the finished positions and do not enter the simulation, so the number and order
  // of streaks stay the same.
  const Streaks scaled = Fall(v, r, 7 * kTicks, 100.0f);
  ASSERT_EQ(scaled.heads.size(), a.heads.size());
  for (size_t i = 0; i < a.heads.size(); ++i) {
    EXPECT_FLOAT_EQ(scaled.heads[i].y, 100.0f * a.heads[i].y);
    EXPECT_FLOAT_EQ(scaled.tails[i].z, 100.0f * a.tails[i].z);
  }
  // The rain moves on with time.
  const Streaks later = Fall(v, r, 8 * kTicks);
  EXPECT_NE(later.heads[0].z, a.heads[0].z);
}

TEST(RainStreaks, DropsKeepTheirWorldPlaceWhenTheStormMoves) {
  tn::VortexParams here = Calm(), there = Calm();
  there.x = 400.0f;
  there.y = 150.0f;
  TnRainSettings r = Rain(20.0f);
  r.angle = 0.0f;
  const Streaks a = Fall(here, r), b = Fall(there, r);
  ASSERT_FALSE(a.heads.empty());
  const float R = 0.85f * r.stormRadius;
  // Sorted by x so that each lookup scans a 2 cm slice instead of the whole list of some 15,000
  // heads.
  std::vector<V3f> sorted = b.heads;
  std::sort(sorted.begin(), sorted.end(), [](const V3f& p, const V3f& q) { return p.x < q.x; });
  int shared = 0;
  for (const V3f& h : a.heads) {
    // Drops well inside both discs must be found at the same world place in the moved rain.
    if (std::hypot(h.x - 400.0f, h.y - 150.0f) > R - 1.0f) continue;
    auto it = std::lower_bound(sorted.begin(), sorted.end(), h.x - 0.01f,
                               [](const V3f& p, float x) { return p.x < x; });
    bool found = false;
    for (; it != sorted.end() && it->x <= h.x + 0.01f && !found; ++it) {
      found = std::fabs(it->y - h.y) < 0.01f && std::fabs(it->z - h.z) < 0.01f;
    }
    EXPECT_TRUE(found) << h.x << " " << h.y;
    ++shared;
  }
  // Guards against a pass in which nearly all drops were skipped and nothing was compared.
  EXPECT_GT(shared, 1000);
}

}  // namespace
