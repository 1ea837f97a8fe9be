/*
 * Pins down the arithmetic that plans a simulation step: how many substeps a frame gets, how many
 * particles are born in each, and how many queued burst particles are released. The cases pass
 * plain values and need no solver context. Births run through a carry owned by the caller, which
 * keeps the unborn fraction from one call to the next. Burst cases build their queue with Of and
 * read back a total and start offsets. NaN, infinite and negative inputs must still give counts in
 * range.
 */
#include "sim/kernels/StepPlan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using tn::Burst;
using tn::VortexParams;

Burst Of(float count) {
  Burst b;
  b.count = count;
  return b;
}

TEST(StepPlan, SubstepsFollowTheFastestWind) {
  VortexParams p;  // maxWind 70, updraft 45, turbLarge 8, turbMedium 5: S = 128
  struct Case {
    float coreRadius;
    float dt;
    int suction;
    int expected;
  };
  // The limit is a quarter of the core radius but at least 0.5 m, and the count is S x dt / limit
  // rounded up and held between 1 and 12. In the fourth row 128 x 0.5 / 10 = 6.4 gives 7.
  const Case cases[] = {
      {40.0f, 1.0f / 24, 0, 1},  // limit 10: 0.533 substeps
      {1.0f, 1.0f / 24, 0, 11},  // limit 0.5: 10.67
      {1.0f, 1.0f / 6, 0, 12},   // 42.7, clamped
      {40.0f, 1.0f / 2, 0, 7},   // 6.4
      {40.0f, 1.0f / 2, 2, 8},   // the suction wind counts: 7.9
  };
  for (const Case& c : cases) {
    p.coreRadius = c.coreRadius;
    p.suctionCount = c.suction;
    EXPECT_EQ(tn::SubstepCount(p, c.dt), c.expected) << c.coreRadius << " " << c.dt;
  }
  p.suctionCount = 0;
  p.coreRadius = 40.0f;
  p.turbSmall = 1000.0f;  // not counted
  EXPECT_EQ(tn::SubstepCount(p, 1.0f / 24), 1);
}

TEST(StepPlan, DegenerateSubstepInputsStayInRange) {
  VortexParams p;
  p.maxWind = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(tn::SubstepCount(p, 1.0f / 24), 1);
  p.maxWind = std::numeric_limits<float>::infinity();
  EXPECT_EQ(tn::SubstepCount(p, 1.0f / 24), 12);
  p.maxWind = -1e9f;
  EXPECT_EQ(tn::SubstepCount(p, 1.0f / 24), 1);
}

TEST(StepPlan, BirthsCarryTheirFraction) {
  float carry = 0.0f;
  EXPECT_EQ(tn::TakeBirths(400000.0f, 1.0f / 24, &carry, 1 << 30), 16666);
  EXPECT_NEAR(carry, 0.667f, 0.002f);
  // Quarter births add up over four substeps.
  carry = 0.0f;
  // 0.25 is exact in binary, so the carry reaches 1 without rounding and must end at exactly 0.
  int total = 0;
  for (int i = 0; i < 4; ++i) total += tn::TakeBirths(1.0f, 0.25f, &carry, 1000);
  EXPECT_EQ(total, 1);
  EXPECT_EQ(carry, 0.0f);
}

TEST(StepPlan, BirthsOfBadRatesAreNone) {
  for (float rate : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()}) {
    float carry = 0.25f;
    EXPECT_EQ(tn::TakeBirths(rate, 1.0f, &carry, 1000), 0) << rate;
  }
  float carry = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(tn::TakeBirths(10.0f, 1.0f, &carry, 1000), 0);
  EXPECT_EQ(carry, 0.0f) << "a poisoned carry is dropped";
  carry = 0.0f;
  EXPECT_EQ(tn::TakeBirths(std::numeric_limits<float>::infinity(), 1.0f, &carry, 1000), 1000);
  EXPECT_EQ(tn::TakeBirths(1e20f, 1.0f, &carry, 1000), 1000);
}

TEST(StepPlan, BirthsOfOneSubstepFitTheRing) {
  // Space is granted in index order, so the last entry takes the cut: 600 + 300 leaves 100 of the
  // 1000.
  int32_t births[3] = {600, 300, 300};
  tn::FitBirths(births, 1000);
  EXPECT_EQ(births[0], 600);
  EXPECT_EQ(births[1], 300);
  EXPECT_EQ(births[2], 100);
  int32_t small[3] = {1, 2, 3};
  tn::FitBirths(small, 1000);
  EXPECT_EQ(small[2], 3);
}

TEST(StepPlan, RatesScaleToNinetyFivePercentOfThePool) {
  TnParticleSettings s;  // default rates and lives
  EXPECT_NEAR(tn::EmissionRateScale(s, 4000000), 3800000.0 / 10990000.0, 1e-12);
  s.dustRate = 10.0f;
  s.debrisRate = 0.0f;
  s.cloudRate = 0.0f;
  // A demand below the limit leaves the rates alone; the scale does not rise above 1 to fill the
  // pool.
  EXPECT_EQ(tn::EmissionRateScale(s, 4000000), 1.0);
}

TEST(StepPlan, BurstCountsAreTruncatedAndBounded) {
  EXPECT_EQ(tn::BurstCount(Of(2.9f), 1000), 2);
  EXPECT_EQ(tn::BurstCount(Of(0.9f), 1000), 0);
  EXPECT_EQ(tn::BurstCount(Of(-4.0f), 1000), 0);
  EXPECT_EQ(tn::BurstCount(Of(std::numeric_limits<float>::quiet_NaN()), 1000), 0);
  EXPECT_EQ(tn::BurstCount(Of(std::numeric_limits<float>::infinity()), 1000), 1000);
  EXPECT_EQ(tn::BurstCount(Of(3e9f), 1000), 1000);
}

TEST(StepPlan, BurstReleaseTakesAQuarterInQueueOrder) {
  const std::vector<Burst> three = {Of(1000000.0f), Of(1500000.0f), Of(500000.0f)};
  const tn::BurstRelease r = tn::PlanBurstRelease(three, 4000000);
  EXPECT_EQ(r.count, 1000000);
  EXPECT_EQ(r.offsets, std::vector<int32_t>({0})) << "only the first burst takes part";

  const tn::BurstRelease small = tn::PlanBurstRelease({Of(2.0f), Of(3.0f)}, 4000);
  EXPECT_EQ(small.count, 5);
  EXPECT_EQ(small.offsets, std::vector<int32_t>({0, 2}));

  // The quarter is 256. The negative and NaN bursts count 0 but keep an offset entry, so offsets
  // still match queue positions; the last burst gets 256 - 100 = 156 of its 300.
  const tn::BurstRelease mixed =
      tn::PlanBurstRelease({Of(-1.0f), Of(100.0f), Of(std::nanf("")), Of(300.0f)}, 1024);
  EXPECT_EQ(mixed.count, 256);
  EXPECT_EQ(mixed.offsets, std::vector<int32_t>({0, 0, 100, 100}));
}

TEST(StepPlan, ManyHugeBurstsSumWithoutOverflow) {
  // A single count of 3e9 already exceeds a 32-bit int, so each must be bounded before it is
  // added.
  std::vector<Burst> many(5000, Of(3e9f));
  const tn::BurstRelease r = tn::PlanBurstRelease(many, 2000000000);
  EXPECT_EQ(r.count, 500000000);
  EXPECT_EQ(r.offsets.size(), 1u);
  EXPECT_EQ(tn::PlanBurstRelease({}, 1024).count, 0);
  EXPECT_EQ(tn::PlanBurstRelease({Of(5.0f)}, 3).count, 0) << "a pool below 4 releases nothing";
}

}  // namespace
