/*
 * Checks the storm lightning from schedule to geometry. A strike index and the seed give a hash,
 * the hash gives a start time, a flash strength and a bolt shape, and StormBoltsAt joins these
 * into the segment and light lists of one moment. The tests repeat those steps by hand and compare
 * the results. Bolts pass through the TnBoltCache singleton, which outlives a test, so tests that
 * depend on its contents clear it first and compare build counts with a count read earlier in the
 * same test.
 */
#include "sim/storm/Lightning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// The two lists that one StormBoltsAt call fills. They are not parallel: a bolt has at most 11
// lights but four segments per channel node.
struct Strikes {
  std::vector<TnBoltSegment> segments;
  std::vector<TnFlashLight> lights;
};

// Starts from empty lists, so a result here cannot show whether StormBoltsAt clears old entries.
// v.z is passed as the ground height.
Strikes At(const tn::VortexParams& v, const TnStormSettings& s) {
  Strikes out;
  StormBoltsAt(v, s, v.z, out.segments, out.lights);
  return out;
}

// The first strike (by index) whose flash is visible, and a time inside it.
struct Visible {
  uint32_t index;
  uint32_t hash;
  float time;
};

// Needs a positive strike rate, because the interval is 60 divided by it. The loop has no bound
// but ends by index 1 at the latest: strike i starts no earlier than i * c, so only strike 0 could
// start at exactly 0.
Visible FirstVisible(const TnStormSettings& s) {
  const float c = 60.0f / s.strikesPerMinute;
  for (uint32_t i = 0;; ++i) {
    const uint32_t sh = StormStrikeHash(i, s.lightningSeed);
    const float start = StormStrikeStart(sh, i, c);
    // At 0.01 s the first stroke is still near full: exp(-0.01 / 0.06) + 0.12 is about 0.97. The
    // brightness test relies on this exact offset when it recomputes the flash.
    if (start > 0.0f) return Visible{i, sh, start + 0.01f};
  }
}

// Compares bytes, which is stricter than comparing floats: 0 and -0 count as different. The size
// test must come first, or memcmp could read past the end of a shorter b.
bool SameSegments(const std::vector<TnBoltSegment>& a, const std::vector<TnBoltSegment>& b) {
  return a.size() == b.size() &&
         std::memcmp(a.data(), b.data(), a.size() * sizeof(TnBoltSegment)) == 0;
}

TEST(LightningSchedule, StrikesStartInTheirIntervalsAndFlashBriefly) {
  const TnStormSettings s;  // 12 a minute: one every 5 s
  for (uint32_t i = 0; i < 200; ++i) {
    const uint32_t sh = StormStrikeHash(i, s.lightningSeed);
    const float start = StormStrikeStart(sh, i, 5.0f);
    EXPECT_GE(start, 5.0f * float(i));
    // Starts stay within the first 4 s of a 5 s interval, so strikes keep their index order.
    // Strike 2 starts between 10 and 14 s, and strike 3 no earlier than 15 s.
    EXPECT_LT(start, 5.0f * float(i) + 4.0f);
    // The first stroke at full strength plus the afterglow, then a 0.06 s decay.
    EXPECT_NEAR(StormStrikeFlash(sh, 0.0f), 1.12f, 1e-6f);
    // exp(-1/3) + 0.12 is about 0.84. The afterglow has not measurably faded yet and no second
    // stroke has added to it.
    EXPECT_NEAR(StormStrikeFlash(sh, 0.02f), std::exp(-0.02f / 0.06f) + 0.12f, 1e-6f);
    EXPECT_EQ(StormStrikeFlash(sh, -0.01f), 0.0f);
    EXPECT_LT(StormStrikeFlash(sh, 1.5f), 0.01f);  // all strokes and the afterglow are over
  }
}

TEST(LightningSchedule, OnlyStartedStrikesAreShownAndNothingBeforeTimeZero) {
  TnBoltCache::Instance().Clear();
  tn::VortexParams v;
  TnStormSettings s;
  v.time = -3.0f;
  EXPECT_TRUE(At(v, s).segments.empty());

  const Visible first = FirstVisible(s);
  v.time = first.time - 0.02f;  // just before its start
  const Strikes before = At(v, s);
  v.time = first.time;
  const Strikes during = At(v, s);
  EXPECT_GT(during.segments.size(), before.segments.size());
  v.time = first.time + 3.0f;  // long after: dark again
  // The check is for fewer segments, not for none, because the next strike may have begun: a first
  // start at 3.9 s puts this moment at 6.91 s, past the 5 s where strike 1 may start.
  EXPECT_LT(At(v, s).segments.size(), during.segments.size());
}

TEST(LightningSchedule, TheWindowHoldsEveryVisibleStrike) {
  TnBoltCache::Instance().Clear();
  tn::VortexParams v;
  TnStormSettings s;
  // A flash can last up to about 1.5 s, so around six strikes can be visible together at this
  // rate.
  s.strikesPerMinute = 240.0f;  // 0.25 s apart: several strikes overlap
  const float c = 0.25f;
  // The step is no fraction of the 0.25 s interval, so the samples drift through different phases
  // of it.
  for (float t = 0.0f; t < 12.0f; t += 0.0371f) {
    v.time = t;
    const Strikes got = At(v, s);
    // Brute force over every strike since time 0: which ones flash at t?
    size_t lights = 0;
    // A strike starts no earlier than i * c, so this bound reaches each strike that has begun by
    // t.
    for (uint32_t i = 0; float(i) * c <= t; ++i) {
      const uint32_t sh = StormStrikeHash(i, s.lightningSeed);
      const float age = t - StormStrikeStart(sh, i, c);
      // Brightness is part of the cut-off, so a brighter setting keeps a fading strike listed for
      // longer. The rule has to match the one in StormBoltsAt or the light counts differ.
      if (age < 0.0f || StormStrikeFlash(sh, age) * s.brightness < 0.01f) continue;
      lights += BuildBolt(sh, v, s, v.z).lights.size();
    }
    EXPECT_EQ(got.lights.size(), lights) << t;
  }
}

TEST(LightningSchedule, OffOrNoStrikesClearsTheLists) {
  tn::VortexParams v;
  TnStormSettings s;
  v.time = FirstVisible(s).time;
  // The lists must hold something first, otherwise the clearing below would prove nothing.
  Strikes out = At(v, s);
  ASSERT_FALSE(out.segments.empty());
  s.lightningOn = 0;
  // Called directly and not through At, so that the filled lists are the ones passed in.
  StormBoltsAt(v, s, v.z, out.segments, out.lights);
  EXPECT_TRUE(out.segments.empty());
  EXPECT_TRUE(out.lights.empty());
  // NaN has its own case because it fails every ordered comparison, so a plain "rate <= 0" test
  // would let it through.
  for (float rate : {0.0f, -5.0f, NAN}) {
    s = TnStormSettings{};
    s.strikesPerMinute = rate;
    out.segments.resize(3);
    out.lights.resize(2);
    StormBoltsAt(v, s, v.z, out.segments, out.lights);
    EXPECT_TRUE(out.segments.empty());
    EXPECT_TRUE(out.lights.empty());
  }
}

TEST(LightningBolt, BrightnessScalesTheCachedBoltWithoutARebuild) {
  TnBoltCache::Instance().Clear();
  tn::VortexParams v;
  // The lean moves the funnel axis away from the origin at the cloud base, which makes the shift
  // checked below visible.
  v.leanX = 60.0f;
  v.leanY = -20.0f;
  TnStormSettings s;
  const Visible first = FirstVisible(s);
  v.time = first.time;
  const Strikes one = At(v, s);
  // Read after the first call, when the bolts of this moment are already in the memo. Any further
  // build would then be caused by the brightness.
  const uint64_t builds = TnBoltCache::Instance().Builds();
  s.brightness = 2.0f;
  const Strikes two = At(v, s);
  EXPECT_EQ(TnBoltCache::Instance().Builds(), builds);
  ASSERT_EQ(two.segments.size(), one.segments.size());
  for (size_t i = 0; i < one.segments.size(); ++i) {
    EXPECT_FLOAT_EQ(two.segments[i].brightness, 2.0f * one.segments[i].brightness);
    EXPECT_EQ(two.segments[i].a.x, one.segments[i].a.x);
  }
  // The strike's segments are the bolt's, moved onto the funnel axis at the cloud base.
  const TnBolt bolt = BuildBolt(first.hash, v, s, v.z);
  float ax, ay;
  v.FunnelAxisAt(v.cloudBase, &ax, &ay);
  const float b = StormStrikeFlash(first.hash, 0.01f);
  ASSERT_EQ(bolt.segments.size(), one.segments.size());  // the only strike of that time
  for (size_t i = 0; i < bolt.segments.size(); ++i) {
    // Bolts are stored relative to the funnel axis and shifted when listed, so a moving storm can
    // reuse them. Only x and y are shifted; z is already a world height.
    EXPECT_EQ(one.segments[i].a.x, bolt.segments[i].a.x + ax);
    EXPECT_EQ(one.segments[i].b.y, bolt.segments[i].b.y + ay);
    EXPECT_EQ(one.segments[i].a.z, bolt.segments[i].a.z);
    EXPECT_FLOAT_EQ(one.segments[i].brightness, bolt.segments[i].brightness * b);
  }
}

TEST(LightningBolt, ShapeSettingsRebuildTheBolts) {
  TnBoltCache::Instance().Clear();
  tn::VortexParams v;
  TnStormSettings s;
  const uint32_t sh = StormStrikeHash(3, s.lightningSeed);
  uint64_t expected = TnBoltCache::Instance().Builds() + 1;
  const TnBolt base = BuildBolt(sh, v, s, v.z);
  EXPECT_EQ(TnBoltCache::Instance().Builds(), expected);
  BuildBolt(sh, v, s, v.z);
  EXPECT_EQ(TnBoltCache::Instance().Builds(), expected);
  // Each pass changes one input of the shape from the same starting settings, so a setting left
  // out of the memo key shows up by its number.
  for (int change = 0; change < 5; ++change) {
    TnStormSettings t = s;
    tn::VortexParams w = v;
    if (change == 0) t.boltWidth = 2.0f;
    if (change == 1) t.branching = 1.2f;
    if (change == 2) t.toGround = 0.3f;
    if (change == 3) w.cloudBase = 700.0f;  // in the cloud's settings key
    if (change == 4) t.depth = 3000.0f;
    const TnBolt other = BuildBolt(sh, w, t, w.z);
    // The increment is safe inside the macro because gtest evaluates each argument once.
    EXPECT_EQ(TnBoltCache::Instance().Builds(), ++expected) << change;
    // A new build with the same shape would mean that the setting is in the key but has no effect.
    EXPECT_FALSE(SameSegments(other.segments, base.segments)) << change;
  }
  // Time, position and brightness are not part of the bolt.
  tn::VortexParams w = v;
  w.time = 50.0f;
  w.x = 300.0f;
  TnStormSettings t = s;
  t.brightness = 3.0f;
  EXPECT_TRUE(SameSegments(BuildBolt(sh, w, t, w.z).segments, base.segments));
  EXPECT_EQ(TnBoltCache::Instance().Builds(), expected);
}

TEST(LightningBolt, TheMemoEmptiesBeforeThe257thBolt) {
  TnBoltCache& cache = TnBoltCache::Instance();
  cache.Clear();
  tn::VortexParams v;
  TnStormSettings s;
  s.branching = 0.0f;  // small bolts keep the test quick
  // Fills the memo to its limit; the 256 hashes must differ for the size check to hold.
  for (uint32_t i = 0; i < 256; ++i) BuildBolt(StormStrikeHash(i, 1), v, s, v.z);
  EXPECT_EQ(cache.Size(), 256u);
  BuildBolt(StormStrikeHash(5, 1), v, s, v.z);  // a hit changes nothing
  EXPECT_EQ(cache.Size(), 256u);
  // The memo drops everything when a new bolt would exceed 256 entries, then stores that bolt,
  // which leaves one. A reference into the memo would not survive this.
  BuildBolt(StormStrikeHash(256, 1), v, s, v.z);
  EXPECT_EQ(cache.Size(), 1u);
}

TEST(LightningBolt, GroundStrikesReachTheGroundAndCloudStrikesStayAloft) {
  TnBoltCache::Instance().Clear();
  tn::VortexParams v;
  v.z = 12.0f;
  const float base = v.z + v.cloudBase;
  // At 1 each strike goes to the ground and at 0 none does, so the outcome does not depend on the
  // hash.
  for (float toGround : {1.0f, 0.0f}) {
    TnStormSettings s;
    s.toGround = toGround;
    for (uint32_t i = 0; i < 12; ++i) {
      const TnBolt bolt = BuildBolt(StormStrikeHash(i, s.lightningSeed), v, s, v.z);
      ASSERT_FALSE(bolt.segments.empty());
      EXPECT_EQ(bolt.segments.size() % 4, 0u);  // four jagged pieces per channel node
      ASSERT_GE(bolt.lights.size(), 2u);
      ASSERT_LE(bolt.lights.size(), 11u);
      // The last light is the origin in the cloud, the first the end of the main channel.
      const TnFlashLight& origin = bolt.lights.back();
      EXPECT_EQ(origin.intensity, 1.5f);
      EXPECT_GE(origin.z, base + 40.0f);
      EXPECT_LE(origin.z, base + 40.0f + 0.15f * s.depth);
      EXPECT_LE(std::hypot(origin.x, origin.y), 0.7f * s.radius);
      const TnFlashLight& end = bolt.lights.front();
      bool touches = false;
      for (const TnBoltSegment& g : bolt.segments) {
        // Exact equality works because the end node is set to the ground height, not computed
        // close to it.
        touches = touches || g.b.z == v.z;
        EXPECT_GE(g.width, 0.05f);
        EXPECT_GT(g.brightness, 0.0f);
        EXPECT_LE(g.brightness, 1.0f);
      }
      if (toGround == 1.0f) {
        EXPECT_EQ(end.z, v.z);
        EXPECT_EQ(end.intensity, 0.35f);
        EXPECT_TRUE(touches);  // a channel node sits on the ground (the jags may dip below)
      } else {
        EXPECT_GE(end.z, base + 0.25f * s.depth - 1.0f);
        EXPECT_EQ(end.intensity, 1.0f);
      }
      for (const TnFlashLight& l : bolt.lights) {
        // The origin is skipped by address, since another light could have the same values.
        if (&l == &origin) continue;
        // The light's height alone decides its strength: 49 m below the cloud base still gives 1,
        // while 51 m below gives 0.35.
        EXPECT_EQ(l.intensity, l.z > base - 50.0f ? 1.0f : 0.35f);
      }
    }
  }
}

TEST(LightningBolt, AChannelTooShortLeavesOnlyTheOriginLight) {
  TnBoltCache::Instance().Clear();
  tn::VortexParams v;
  v.cloudBase = -300.0f;  // the cloud below the ground: no room to strike down
  TnStormSettings s;
  s.toGround = 1.0f;
  const TnBolt bolt = BuildBolt(StormStrikeHash(0, 3), v, s, v.z);
  EXPECT_TRUE(bolt.segments.empty());
  // Code that reads the lights must therefore not count on a second one being there.
  ASSERT_EQ(bolt.lights.size(), 1u);
  EXPECT_EQ(bolt.lights[0].intensity, 1.5f);
}

TEST(LightningBolt, TwoThreadsGetIdenticalLists) {
  TnBoltCache::Instance().Clear();
  tn::VortexParams v;
  TnStormSettings s;
  s.strikesPerMinute = 300.0f;
  std::vector<Strikes> got(4);
  std::vector<std::thread> threads;
  for (size_t k = 0; k < got.size(); ++k) {
    // k is captured by value because the loop goes on changing it. Each thread writes only to its
    // own element of got, which is never resized, so the shared memo is the only contended state.
    threads.emplace_back([&, k] {
      for (float t = 0.0f; t < 6.0f; t += 0.05f) {
        tn::VortexParams w = v;
        w.time = t;
        Strikes s1 = At(w, s);
        got[k].segments.insert(got[k].segments.end(), s1.segments.begin(), s1.segments.end());
        got[k].lights.insert(got[k].lights.end(), s1.lights.begin(), s1.lights.end());
      }
    });
  }
  for (std::thread& t : threads) t.join();
  ASSERT_FALSE(got[0].segments.empty());
  for (size_t k = 1; k < got.size(); ++k) {
    EXPECT_TRUE(SameSegments(got[k].segments, got[0].segments));
    EXPECT_EQ(got[k].lights.size(), got[0].lights.size());
  }
}

TEST(LightningBolt, SparkArcsShareTheSegmentLayout) {
  static_assert(std::is_same_v<TnArcSegment, TnBoltSegment>);
  // Eight floats in a row: a fills 0 to 2, b fills 3 to 5, then come width and brightness.
  // Reordering the members would break any reader of the raw floats.
  const TnArcSegment arc{{1.0f, 2.0f, 3.0f}, {4.0f, 5.0f, 6.0f}, 0.08f, 0.9f};
  float raw[8];
  std::memcpy(raw, &arc, sizeof(raw));
  EXPECT_EQ(raw[0], 1.0f);
  EXPECT_EQ(raw[5], 6.0f);
  EXPECT_EQ(raw[6], 0.08f);
  EXPECT_EQ(raw[7], 0.9f);
}

}  // namespace
