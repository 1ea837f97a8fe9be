// The viewport subsample and the full read-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include <tbb/global_control.h>

#include "sim/kernels/ParticleSolver.h"
#include "sim/kernels/SimKernels.h"
#include "tests/sim/kernels/SimFixture.h"

namespace {

using simtest::Context;
using simtest::Particle;
using simtest::SimTest;
using simtest::Tag;

// Tests here reach the view in two ways: through the kernel with a hand-built ViewD, which fixes
// the shares exactly, or through TnViewParticles, which derives them from the settings and the
// context's live counts.
class View : public SimTest {
 protected:
  // Runs the view kernel; returns the slots shown (each particle's x is its slot) and colours.
  std::set<int> Shown(const tn::PartD& d, const tn::ViewD& view, std::vector<uint32_t>* colours,
                      int* counter = nullptr) {
    float* xyz = Alloc<float>(3 * d.capacity);
    uint32_t* col = Alloc<uint32_t>(d.capacity);
    int32_t* count = Alloc<int32_t>(1);
    tn::LaunchView(d, view, xyz, col, count);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const int taken = Download(count, 1)[0];
    if (counter) *counter = taken;
    // The counter also counts chosen slots that found no room, so it can exceed maxPoints, and
    // only the smaller number of entries was written.
    const int n = std::min(taken, view.maxPoints);
    const std::vector<float> points = Download(xyz, 3 * static_cast<size_t>(n));
    if (colours) *colours = Download(col, static_cast<size_t>(n));
    std::set<int> slots;
    for (int i = 0; i < n; ++i) slots.insert(static_cast<int>(points[3 * i]));
    return slots;
  }
  // Gives the three kinds the same share, with a budget above the pools used with it so that
  // nothing is capped by accident. The remaining fields are zero, which means kind colours without
  // height shading.
  static tn::ViewD Plain(float share) {
    tn::ViewD v{};
    v.share[0] = v.share[1] = v.share[2] = share;
    v.colour[0] = 0xff102030u;
    v.colour[1] = 0xff405060u;
    v.colour[2] = 0xff708090u;
    v.maxPoints = 1 << 20;
    v.cloudBase = 600.0f;
    v.velocityMax = 80.0f;
    return v;
  }
};

// Stores the slot number in x, which a float holds exactly at these sizes, and rotates the kinds,
// so slot % 3 is the kind: 0 dust, 1 debris, 2 condensation.
std::vector<Particle> Numbered(int n) {
  std::vector<Particle> v(n);
  for (int i = 0; i < n; ++i) {
    v[i].x = static_cast<float>(i);
    v[i].tag = Tag(static_cast<uint32_t>(i % 3), 0x123456);
  }
  return v;
}

TEST_F(View, TheShownSlotsStayShownFromFrameToFrame) {
  std::vector<Particle> particles = Numbered(3000);
  const tn::PartD d = Pool(3000, particles);
  const std::set<int> first = Shown(d, Plain(0.3f), nullptr);
  // A share of 0.3 selects about 900 of 3000. The choice is not an exact quota, so the test allows
  // 100 either way.
  EXPECT_GT(first.size(), 800u);
  EXPECT_LT(first.size(), 1000u);
  // The particles move and some die: the survivors among the shown are shown again, no others.
  std::set<int> expected;
  for (int i = 0; i < 3000; ++i) {
    particles[i].y += 40.0f;
    particles[i].z = 7.0f;
    if (i % 4 == 0) particles[i].age = -1.0f;
    // Every fourth slot dies, and those leave the expected set. No other slot may take their
    // place, because a point appearing elsewhere would flicker in the viewport.
    if (i % 4 != 0 && first.count(i)) expected.insert(i);
  }
  Fill(d, particles);
  EXPECT_EQ(Shown(d, Plain(0.3f), nullptr), expected);
  // A larger share shows a superset.
  const std::set<int> more = Shown(d, Plain(0.6f), nullptr);
  EXPECT_TRUE(std::includes(more.begin(), more.end(), expected.begin(), expected.end()));
  tn::ViewD hidden = Plain(1.0f);
  hidden.share[1] = 0.0f;
  // A share of 0 must hide the kind completely, while the other kinds are shown in full.
  for (int slot : Shown(d, hidden, nullptr)) EXPECT_NE(slot % 3, 1) << "debris hidden";
}

TEST_F(View, ThePointBudgetCapsTheOutput) {
  const tn::PartD d = Pool(2000, Numbered(2000));
  tn::ViewD v = Plain(1.0f);
  v.maxPoints = 100;
  int counter = 0;
  EXPECT_EQ(Shown(d, v, nullptr, &counter).size(), 100u);
  // All 2000 slots were chosen although only 100 points were written, so a caller can see from the
  // counter by how much the budget was exceeded.
  EXPECT_EQ(counter, 2000);
}

TEST_F(View, ColoursByModeAndHeight) {
  std::vector<Particle> p(6);
  p[0].tag = Tag(0);  // dust on the ground
  p[1].tag = Tag(2);  // condensation at the cloud base
  p[1].z = 600.0f;
  // The tag holds its colour with red in the high byte, while the view output has red in the low
  // byte and the kind in the top byte. 0xC08040 therefore comes out as 0x4080C0 before shading.
  p[2].tag = Tag(1, 0xC08040);  // debris keeps its own colour
  p[2].z = 300.0f;
  p[3].tag = Tag(0);  // fast
  p[3].vx = 100.0f;
  p[4].tag = Tag(0);  // at rest
  p[5].tag = Tag(2);  // condensation on the ground
  for (int i = 0; i < 6; ++i) p[i].x = static_cast<float>(i);
  const tn::PartD d = Pool(6, p);

  std::vector<uint32_t> c;
  tn::ViewD v = Plain(1.0f);
  v.heightShade = 1;
  // Results are placed by x, which holds the slot, so the checks below do not depend on the order
  // in which the kernel writes its points.
  const auto byX = [&](const tn::ViewD& view) {
    float* xyz = Alloc<float>(18);
    uint32_t* col = Alloc<uint32_t>(6);
    int32_t* count = Alloc<int32_t>(1);
    tn::LaunchView(d, view, xyz, col, count);
    EXPECT_EQ(Download(count, 1)[0], 6);
    const auto points = Download(xyz, 18);
    const auto colours = Download(col, 6);
    std::vector<uint32_t> out(6);
    for (int i = 0; i < 6; ++i) out[static_cast<int>(points[3 * i])] = colours[i];
    return out;
  };
  // Repeats the kernel's rounding to the nearest step of 255: 0x30 is 48, 75 % of it is 36, and
  // the half added keeps a value just below a whole number from being truncated downwards.
  const auto channel = [](float v) { return static_cast<uint32_t>(v * 255.0f + 0.5f); };
  c = byX(v);
  // Dust on the ground keeps 75 % of its kind colour (r 0x30, g 0x20, b 0x10).
  EXPECT_EQ(c[0], channel(0x10 / 255.0f * 0.75f) << 16 | channel(0x20 / 255.0f * 0.75f) << 8 |
                      channel(0x30 / 255.0f * 0.75f));
  EXPECT_EQ(c[1], 2u << 24 | 0x708090u) << "condensation at the cloud base keeps all";
  EXPECT_EQ(c[5] & 0xffu, channel(0x90 / 255.0f * 0.55f)) << "and keeps 55 % on the ground";
  // 300 m is half of the 600 m cloud base, so the factor is 0.925, and the red of 0xC0 becomes 192
  // x 0.925 = 177.6, stored as 178.
  const float t = 0.75f + 0.35f * 0.5f;
  EXPECT_EQ(c[2], 1u << 24 | channel(0x40 / 255.0f * t) << 16 | channel(0x80 / 255.0f * t) << 8 |
                      channel(0xC0 / 255.0f * t));

  v.heightShade = 0;
  v.colourMode = 2;
  c = byX(v);
  // The speed of 100 exceeds velocityMax of 80 and is clamped. Dust has kind 0, so the top byte
  // adds nothing to the expected value.
  EXPECT_EQ(c[3], 0x0000ffu) << "at velocity max or faster pure red";
  EXPECT_EQ(c[4], 0xff0000u) << "at rest pure blue";
  v.colourMode = 1;
  v.custom[0] = 1.0f;
  v.custom[1] = 0.5f;
  v.custom[2] = 0.0f;
  c = byX(v);
  // The custom colour replaces even the debris' own colour. Its green of 0.5 gives 127.5 + 0.5 =
  // 128, or 0x80, and the kind stays in the top byte.
  EXPECT_EQ(c[2], 1u << 24 | 0x0080ffu);
}

TnSimStats Stats(const Context& c) {
  TnSimStats s;
  TnGetStats(&s, c.get());
  return s;
}

TEST_F(View, SharesScaleToTheBudget) {
  TnParticleSettings s = simtest::NoBirths(8192);
  s.dustRate = 24000.0f;
  // Dust and condensation together ask for 1.4 x 4800 = 6720 slots, less than 0.95 x 8192 = 7782,
  // so no birth is scaled away. The life of 0.1 s outlasts the single frame of 0.042 s.
  s.dustLife = 0.1f;  // 1000 a frame of 1/24 s, below the budget limit of the pool
  s.cloudRate = 24000.0f;
  s.cloudLife = 0.1f;
  Context c = Create(s);
  const TnGridSettings g;
  std::string error;
  const tn::VortexParams p;
  ASSERT_TRUE(TnStep(c.get(), &p, &s, &g, 1.0f / 24, &error)) << error;
  const TnSimStats st = Stats(c);
  ASSERT_EQ(st.liveDust, 1000);
  ASSERT_EQ(st.liveCloud, 1000);

  TnViewSettings view;
  view.pointBudget = 500;
  std::vector<float> xyz(3 * 2000);
  std::vector<uint32_t> colours(2000);
  int count = 0;
  ASSERT_TRUE(TnViewParticles(c.get(), &view, xyz.data(), colours.data(), &count, &error));
  EXPECT_LE(count, 500);
  EXPECT_GT(count, 400);
  // The buffers are sized by the budget and not by the number of points shown, and they grow when
  // a later call asks for more.
  EXPECT_EQ(c->viewCapacity, 500);
  int dust = 0;
  for (int i = 0; i < count; ++i) dust += (colours[i] >> 24) == 0;
  // Both kinds are equally numerous, so the budget must be spread over both of them and neither
  // may be starved.
  EXPECT_GT(dust, 150);
  EXPECT_LT(dust, 350);

  view.pointBudget = 5000;
  view.cloudFraction = -1.0f;
  // Fractions outside 0 to 1 are clamped: 3 counts as 1 and -1 as 0. With 5000 points allowed for
  // 1000 dust particles nothing else shrinks the share.
  view.dustFraction = 3.0f;
  ASSERT_TRUE(TnViewParticles(c.get(), &view, xyz.data(), colours.data(), &count, &error));
  EXPECT_EQ(count, 1000) << "all the dust (share at most 1), no condensation";
  for (int i = 0; i < count; ++i) EXPECT_EQ(colours[i] >> 24, 0u);
  EXPECT_EQ(c->viewCapacity, 5000);
  EXPECT_GE(Stats(c).viewMs, 0.0);
}

// The points and their order are the same at any thread count, also where the chosen slots
// outnumber the budget and the shares must shrink.
TEST_F(View, TheSubsampleIsTheSameAtAnyThreadCount) {
  Context c = Create(200000);
  std::vector<Particle> particles(200000);
  // The pair i % 997 and i / 997 is different for each i, so no two points coincide and any swap
  // in the output order shows up in the comparison.
  for (int i = 0; i < 200000; ++i) {
    particles[i].x = static_cast<float>(i % 997);
    particles[i].y = static_cast<float>(i / 997);
    particles[i].z = static_cast<float>(i % 13);
    particles[i].tag = Tag(static_cast<uint32_t>(i % 3), static_cast<uint32_t>(i) & 0xffffffu);
  }
  Fill(c->parts, particles);
  // Fill receives only the particle arrays and cannot update the statistics, so the live counts
  // are set by hand. They are what a share has to be measured against when the budget is too
  // small.
  c->stats.liveDust = c->stats.liveDebris = c->stats.liveCloud = 200000 / 3;
  for (const int budget : {150000, 20000}) {
    TnViewSettings view;
    view.pointBudget = budget;
    view.dustFraction = view.debrisFraction = view.cloudFraction = 1.0f;
    std::vector<float> xyz[2];
    std::vector<uint32_t> colours[2];
    int count[2] = {0, 0};
    for (int run = 0; run < 2; ++run) {
      // The limit on TBB's threads lasts as long as this object, so each pass runs under its own:
      // one thread first, then eight.
      tbb::global_control threads(tbb::global_control::max_allowed_parallelism, run ? 8 : 1);
      // Entries past the count are not written, so both runs start from zeros and the whole
      // vectors can be compared.
      xyz[run].assign(3 * static_cast<size_t>(budget), 0.0f);
      colours[run].assign(static_cast<size_t>(budget), 0u);
      std::string error;
      ASSERT_TRUE(TnViewParticles(c.get(), &view, xyz[run].data(), colours[run].data(), &count[run],
                                  &error))
          << error;
    }
    EXPECT_EQ(count[0], count[1]) << budget;
    // Two runs that showed almost nothing would agree too, so at least half of the budget must be
    // used.
    EXPECT_GT(count[0], budget / 2) << budget;
    EXPECT_LE(count[0], budget) << budget;
    EXPECT_TRUE(xyz[0] == xyz[1]) << budget;
    EXPECT_TRUE(colours[0] == colours[1]) << budget;
  }
}

TEST_F(View, VelocityColoursSwitchHeightShadingOff) {
  Context c = Create(1024);
  std::vector<Particle> p(1);
  p[0].tag = Tag(0);  // at rest on the ground
  tn::PartD d = c->parts;
  Fill(d, p);
  // With a single live particle the view writes one point at most, which is all that the buffers
  // below can hold.
  c->stats.liveDust = 1;
  TnViewSettings view;
  view.colourMode = 2;
  view.heightShade = 1;
  float xyz[3];
  uint32_t colour = 0;
  int count = 0;
  std::string error;
  ASSERT_TRUE(TnViewParticles(c.get(), &view, xyz, &colour, &count, &error)) << error;
  ASSERT_EQ(count, 1);
  // Height shading would dim the ground to 75 % and turn the blue of 255 into 191, so the full
  // value shows that the switch was ignored in this mode.
  EXPECT_EQ(colour, 0xff0000u) << "unshaded blue";
  TnViewSettings natural;
  ASSERT_TRUE(TnViewParticles(c.get(), &natural, xyz, &colour, &count, &error)) << error;
  EXPECT_EQ(count, 1);
  EXPECT_NE(colour & 0xffu, 0x86u);
}

TEST_F(View, FetchCompactsInSlotOrderWithRelativeAges) {
  Context c = Create(1024);
  std::string error;
  int count = -1;
  std::vector<float> positions(3 * 1024), velocities(3 * 1024), ages(1024);
  std::vector<uint8_t> kinds(1024);
  std::vector<uint32_t> colours(1024);
  ASSERT_TRUE(TnFetchParticles(c.get(), positions.data(), nullptr, nullptr, nullptr, nullptr,
                               &count, &error));
  EXPECT_EQ(count, 0) << "a fresh context has no particles";

  std::vector<Particle> p(10);
  for (int i = 0; i < 10; ++i) {
    p[i].x = static_cast<float>(i);
    p[i].vy = static_cast<float>(-i);
    // Slots 1, 4 and 7 are dead. The output must close these gaps and keep the rest in slot order,
    // giving 7 particles.
    p[i].age = i % 3 == 1 ? -1.0f : 7.0f;
    p[i].life = 14.0f;
    p[i].tag = Tag(static_cast<uint32_t>(i % 3), 0xABCDEF);
  }
  // A life of 0 would divide by zero in the relative age. The divisor is held at 0.001 or more, so
  // slot 9 reports 7 / 0.001 = 7000 instead of infinity.
  p[9].life = 0.0f;
  Fill(c->parts, p);
  ASSERT_TRUE(TnFetchParticles(c.get(), positions.data(), velocities.data(), kinds.data(),
                               ages.data(), colours.data(), &count, &error));
  const int alive[] = {0, 2, 3, 5, 6, 8, 9};
  ASSERT_EQ(count, 7);
  for (int n = 0; n < 7; ++n) {
    const int slot = alive[n];
    EXPECT_EQ(positions[3 * n], static_cast<float>(slot));
    EXPECT_EQ(velocities[3 * n + 1], static_cast<float>(-slot));
    EXPECT_EQ(kinds[n], slot % 3);
    EXPECT_EQ(colours[n], 0xABCDEFu) << "the natural colour without the kind";
    EXPECT_FLOAT_EQ(ages[n], slot == 9 ? 7.0f / 0.001f : 0.5f);
  }
  // Each output array is optional, and the count is delivered even when all of them are null.
  ASSERT_TRUE(
      TnFetchParticles(c.get(), nullptr, nullptr, nullptr, nullptr, nullptr, &count, &error));
  EXPECT_EQ(count, 7);
  TnKillAll(c.get());
  ASSERT_TRUE(
      TnFetchParticles(c.get(), nullptr, nullptr, nullptr, ages.data(), nullptr, &count, &error));
  EXPECT_EQ(count, 0) << "a killed context has none";
}

TEST_F(View, SerialsCountBackFromTheRingsNextSlot) {
  Context c = Create(1024);
  std::vector<Particle> p(1024);
  for (Particle& q : p) q.age = -1.0f;
  for (int slot : {0, 2, 3, 1023}) {
    p[size_t(slot)].age = 1.0f;
    p[size_t(slot)].life = 5.0f;
  }
  Fill(c->parts, p);
  // Two whole rounds and three more births: slot 2 holds the newest, slot 3 one of the round
  // before.
  c->ringNext = 3;
  // The next birth would get serial 2051, so slot 2 holds 2050. Going backwards from there, slot 0
  // holds 2048, slot 1023 holds 2047 after the wrap, and slot 3 is a full round behind the next
  // birth: 2051 - 1024 = 1027.
  c->emittedTotal = 2 * 1024 + 3;
  std::vector<uint64_t> serials(1024);
  int count = 0;
  std::string error;
  ASSERT_TRUE(TnFetchParticles(c.get(), nullptr, nullptr, nullptr, nullptr, nullptr, &count, &error,
                               serials.data()));
  ASSERT_EQ(count, 4);
  EXPECT_EQ(serials[0], 2048u);
  EXPECT_EQ(serials[1], 2050u);
  EXPECT_EQ(serials[2], 1027u);
  EXPECT_EQ(serials[3], 2047u);
}

TEST_F(View, NullContextsGiveNothing) {
  int count = 5;
  // The count starts at 5 so that a call which returned without touching it would be caught; a
  // caller may read it even after a failure.
  float xyz[3];
  uint32_t colour;
  std::string error;
  const TnViewSettings view;
  EXPECT_FALSE(TnViewParticles(nullptr, &view, xyz, &colour, &count, &error));
  EXPECT_EQ(count, 0);
  count = 5;
  EXPECT_FALSE(
      TnFetchParticles(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &error));
  EXPECT_EQ(count, 0);
  // A null context is refused quietly, with a false result and no message.
  EXPECT_TRUE(error.empty());
}

TEST_F(View, EveryReadBackStepReportsItsFailure) {
  if (!HooksAvailable()) GTEST_SKIP() << "needs the CPU runtime's hooks";
  Context c = Create(1024);
  std::vector<Particle> p(3);
  for (Particle& q : p) q.tag = Tag(0);
  Fill(c->parts, p);
  c->stats.liveDust = 3;
  const size_t live = gpu::test::LiveAllocations();
  const size_t textures = gpu::test::LiveTextures();
  struct Case {
    const char* what;
    void (*inject)();
    const char* message;
    bool fetch;
  };
  // The allocation failures come first. Once a view has succeeded in allocating, the context keeps
  // its buffers and the same budget needs no new ones, so an allocation fault armed later would
  // not be met.
  const Case cases[] = {
      {"view xyz buffer", [] { gpu::test::FailAllocation(1); }, "view: out of memory", false},
      {"view colour buffer", [] { gpu::test::FailAllocation(2); }, "view: out of memory", false},
      {"view launch", [] { gpu::test::FailNextLaunch(); },
       "view: too many resources requested for launch", false},
      {"view counter", [] { gpu::test::FailNextSync(); }, "view count: unspecified launch failure",
       false},
      {"fetch copy", [] { gpu::test::FailNextSync(); }, "fetch: unspecified launch failure", true},
      {"view points", [] { gpu::test::FailCopy(2); }, "view xyz: unspecified launch failure",
       false},
      {"view colours", [] { gpu::test::FailCopy(3); }, "view col: unspecified launch failure",
       false},
  };
  TnViewSettings view;
  view.pointBudget = 64;
  std::vector<float> xyz(3 * 1024);
  std::vector<uint32_t> colours(1024);
  for (const Case& k : cases) {
    k.inject();
    std::string error;
    // The count starts at a nonzero value, so the check for 0 shows that a failing call resets it.
    int count = 9;
    const bool ok =
        k.fetch ? TnFetchParticles(c.get(), xyz.data(), nullptr, nullptr, nullptr, nullptr, &count,
                                   &error)
                : TnViewParticles(c.get(), &view, xyz.data(), colours.data(), &count, &error);
    gpu::test::Reset();
    EXPECT_FALSE(ok) << k.what;
    EXPECT_EQ(count, 0) << k.what;
    EXPECT_EQ(error, k.message) << k.what;
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << k.what;
    // When the second allocation fails, the first buffer must go as well, and the capacity must
    // return to 0, or the next view would believe that it already had room.
    if (std::string(k.message).rfind("view: out", 0) == 0) {
      EXPECT_EQ(c->viewCapacity, 0) << k.what;
      EXPECT_EQ(c->viewXyz, nullptr) << k.what;
      EXPECT_EQ(gpu::test::LiveAllocations(), live) << k.what;
    }
    // A failed copy leaves the view's two buffers and nothing else.
    if (std::string(k.message).rfind("view xyz", 0) == 0 ||
        std::string(k.message).rfind("view col", 0) == 0) {
      EXPECT_EQ(gpu::test::LiveAllocations(), live + 2) << k.what;
    }
    EXPECT_EQ(gpu::test::LiveTextures(), textures) << k.what;
  }
  // Afterwards the view works and holds its two buffers.
  int count = 0;
  std::string error;
  ASSERT_TRUE(TnViewParticles(c.get(), &view, xyz.data(), colours.data(), &count, &error));
  EXPECT_EQ(count, 3);
  // Only the two view buffers remain after all the failures and one success, so no case left
  // memory behind.
  EXPECT_EQ(gpu::test::LiveAllocations(), live + 2);
}

}  // namespace
