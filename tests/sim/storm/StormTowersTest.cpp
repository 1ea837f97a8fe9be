/*
 * Checks that the tower values of a storm do not depend on how they are computed: with the
 * coverage memo on or off, with two models taking turns, or from several threads at once. Probes
 * draws a repeatable set of samples, Evaluate sends them through StormTowersAt in order, and the
 * tests compare the results float for float, with no tolerance. Other tests check the range of the
 * values, the memo against the direct coverage function, and which fields change the model tag.
 */
#include "sim/storm/StormTowers.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/sim/storm/StormTestScenes.h"

namespace {

using tn::V3f;

struct Probe {
  float x, y, c, A;
};

// Positions fall within span of the origin on both axes, c in [0, 1) and A from 2000 up to 3000.
// Braced initialisers are evaluated left to right, so the four draws reach the same fields on each
// run and a seed names one fixed set.
std::vector<Probe> Probes(float span, int count, uint32_t seed) {
  stormtest::Lcg g{seed};
  std::vector<Probe> out;
  for (int i = 0; i < count; ++i) {
    out.push_back(Probe{(2.0f * g.Next() - 1.0f) * span, (2.0f * g.Next() - 1.0f) * span, g.Next(),
                        2000.0f + 1000.0f * g.Next()});
  }
  return out;
}

std::vector<float> Evaluate(const TnStormModel& m, const std::vector<Probe>& probes) {
  std::vector<float> v;
  for (const Probe& p : probes) v.push_back(StormTowersAt(p.x, p.y, p.c, m, p.A));
  return v;
}

class StormTowers : public ::testing::Test {
 protected:
  // The switch outlives a test, and TearDown also runs when an ASSERT ends the test early, so the
  // next test starts with the memo on.
  void TearDown() override { SetStormCoverageMemoEnabled(true); }
};

TEST_F(StormTowers, MemoChangesNothingEvenWithTwoModelsAlternating) {
  stormtest::Scene a = stormtest::SmallStorm(), b = stormtest::SmallStorm();
  b.storm.seed = 12;
  b.storm.radius = 900.0f;  // another lattice spacing: the same cells hold other values
  const TnStormModel ma = MakeStormModel(a.vortex, a.storm);
  const TnStormModel mb = MakeStormModel(b.vortex, b.storm);
  // The memo is handed this tag along with the cell, so alternating the models proves something
  // only if their tags differ.
  ASSERT_NE(StormModelTag(ma), StormModelTag(mb));
  const std::vector<Probe> probes = Probes(30000.0f, 4000, 77u);

  SetStormCoverageMemoEnabled(false);
  const std::vector<float> refA = Evaluate(ma, probes), refB = Evaluate(mb, probes);
  SetStormCoverageMemoEnabled(true);
  int present = 0;
  for (size_t i = 0; i < probes.size(); ++i) {
    const Probe& p = probes[i];
    EXPECT_EQ(StormTowersAt(p.x, p.y, p.c, ma, p.A), refA[i]);
    EXPECT_EQ(StormTowersAt(p.x, p.y, p.c, mb, p.A), refB[i]);
    if (refA[i] > 0.0f) ++present;
  }
  // Guards against an empty comparison: if nearly all probes missed the towers, the checks above
  // would only compare zeros.
  EXPECT_GT(present, 100);
  // A second pass hits the memo filled by the first.
  EXPECT_EQ(Evaluate(ma, probes), refA);
  EXPECT_EQ(Evaluate(mb, probes), refB);
}

TEST_F(StormTowers, EveryThreadGetsTheSameValues) {
  const stormtest::Scene s = stormtest::SmallStorm();
  const TnStormModel m = MakeStormModel(s.vortex, s.storm);
  const std::vector<Probe> probes = Probes(20000.0f, 1500, 5u);
  const std::vector<float> ref = Evaluate(m, probes);
  std::vector<std::vector<float>> got(4);
  std::vector<std::thread> threads;
  // got has its full size before the first thread starts, so each thread assigns its own element
  // and nothing is reallocated. The index is captured by value because the loop goes on changing
  // it.
  for (size_t t = 0; t < got.size(); ++t) {
    threads.emplace_back([&, t] { got[t] = Evaluate(m, probes); });
  }
  for (std::thread& t : threads) t.join();
  for (const std::vector<float>& g : got) EXPECT_EQ(g, ref);
}

TEST_F(StormTowers, ValuesLieInTheUnitIntervalAndCoverageZeroHasNoTowers) {
  stormtest::Scene s = stormtest::SmallStorm();
  TnStormModel m = MakeStormModel(s.vortex, s.storm);
  const std::vector<Probe> probes = Probes(20000.0f, 2000, 9u);
  int inside = 0;
  for (float v : Evaluate(m, probes)) {
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
    if (v == 1.0f) ++inside;
  }
  EXPECT_GT(inside, 0);
  // Set on the finished model rather than in the settings, so nothing else in the model changes
  // between the two passes.
  m.coverage = 0.0f;
  for (float v : Evaluate(m, probes)) EXPECT_EQ(v, 0.0f);
}

TEST_F(StormTowers, CoverageMemoReturnsTheCoverageOfCellCentres) {
  const stormtest::Scene s = stormtest::SmallStorm();
  const TnStormModel m = MakeStormModel(s.vortex, s.storm);
  const uint32_t tag = StormModelTag(m);
  // Cells on both sides of the origin and one far out. The centre lies half a cell in, so i = -3
  // is sampled at -2.5 spacings.
  for (int32_t i : {-3, 0, 7}) {
    for (int32_t j : {-1, 0, 40000}) {
      const float expect =
          StormCoverageAt((float(i) + 0.5f) * m.spacing, (float(j) + 0.5f) * m.spacing, m).first;
      EXPECT_EQ(StormCoverageMemo(i, j, m, tag), expect);  // miss
      EXPECT_EQ(StormCoverageMemo(i, j, m, tag), expect);  // hit
    }
  }
}

TEST_F(StormTowers, ModelTagSeesTheCoverageFields) {
  const TnStormModel base;
  const uint32_t t0 = StormModelTag(base);
  EXPECT_NE(t0, 0u);
  // Each case starts again from base, so a changed tag can be put down to one field.
  TnStormModel m = base;
  m.coverageAmount = 0.6f;
  EXPECT_NE(StormModelTag(m), t0);
  m = base;
  m.coverageScale = 30000.0f;
  EXPECT_NE(StormModelTag(m), t0);
  m = base;
  m.spacing = 1000.0f;
  EXPECT_NE(StormModelTag(m), t0);
  m = base;
  m.seed = 8;
  EXPECT_NE(StormModelTag(m), t0);
  m = base;
  m.thickness = 3.0f;  // not a coverage field
  EXPECT_EQ(StormModelTag(m), t0);
}

}  // namespace
