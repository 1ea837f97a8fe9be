// Births of the steady stream and of the debris bursts, launched on hand-made pools.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "vortex/VortexModel.h"
#include "sim/kernels/SimKernels.h"
#include "tests/sim/kernels/SimFixture.h"

namespace {

using simtest::Particle;
using simtest::SimTest;

// Each test fills an EmitD through Emit, and Run launches it on a fresh pool and reads the pool
// back. Slot ringStart + i, modulo the capacity, then belongs to thread i, so the tests check
// births by their slot. Roofs supplies a collider for the tests that need one.
class Emission : public SimTest {
 protected:
  // The three counts divide the threads in this order: dust first, then debris, then condensation.
  // The lifetimes set below are repeated as literals in the range test, so change both together.
  tn::EmitD Emit(int capacity, int dust, int debris, int condensation, int ringStart = 0,
                 uint64_t emitted = 0) {
    tn::EmitD e{};
    e.ringStart = ringStart;
    e.capacity = capacity;
    e.count[0] = dust;
    e.count[1] = debris;
    e.count[2] = condensation;
    e.emitted = emitted;
    e.life[0] = 14.0f;
    e.life[1] = 30.0f;
    e.life[2] = 6.0f;
    e.pickupRadius = 3.0f;
    e.funnelWidth = 0.55f;
    e.groundZ = 0.0f;
    return e;
  }
  std::vector<Particle> Run(int capacity, const tn::EmitD& e, const tn::VortexParams& p,
                            const tn::HFD& field = {}) {
    const tn::PartD d = Pool(capacity);
    tn::LaunchEmit(d, e, p, field);
    // The read below needs the finished kernel. This is an EXPECT because the ASSERT macros only
    // work in functions returning void.
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    return Read(d);
  }
  // Without this reset the context would live until the fixture's destructor, after
  // SimTest::TearDown has already run.
  void TearDown() override {
    context_.reset();
    SimTest::TearDown();
  }
  // A 300 m square field around the origin, every cell at `height`.
  tn::HFD Roofs(float height) {
    const int n = 150;
    std::vector<float> heights(n * n, height);
    TnHeightField f;
    f.columns = f.rows = n;
    f.originX = f.originY = -150.0f;
    f.cellSize = 2.0f;
    f.heights = heights.data();
    // The returned field is used after this function ends, so its context is kept in a member. A
    // second call replaces that context, and a field from an earlier call must not be used
    // afterwards.
    context_ = Create(1024);
    std::string error;
    EXPECT_TRUE(TnSetHeightField(context_.get(), &f, &error)) << error;
    return context_->field;
  }

 private:
  simtest::Context context_;
};

// The top byte of the tag is the kind: 0 dust, 1 debris, 2 condensation.
uint32_t Kind(const Particle& p) {
  return p.tag >> 24;
}
// The low 24 bits hold red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7.
uint32_t Colour(const Particle& p) {
  return p.tag & 0xffffffu;
}

TEST_F(Emission, OneOfEachKindFillsConsecutiveRingSlots) {
  // Starting at 1022 in a pool of 1024, the three births take 1022, 1023 and, after the wrap, 0.
  const std::vector<Particle> out = Run(1024, Emit(1024, 1, 1, 1, 1022), tn::VortexParams{});
  EXPECT_EQ(Kind(out[1022]), 0u);
  EXPECT_EQ(Kind(out[1023]), 1u);
  EXPECT_EQ(Kind(out[0]), 2u);
  for (int slot : {1022, 1023, 0}) EXPECT_EQ(out[slot].age, 0.0f) << slot;
  for (int slot = 1; slot < 1022; ++slot) ASSERT_LT(out[slot].age, 0.0f) << slot;
}

TEST_F(Emission, KindsAreBornWhereAndAsTheyShould) {
  tn::VortexParams p;
  p.x = 50.0f;
  p.y = -20.0f;
  p.z = 0.0f;
  p.leanX = 100.0f;
  // The 1000 births fit into 1024 slots from ring start 0, so slot i is thread i and nothing
  // wraps.
  const int dust = 300, debris = 300, cloud = 400;
  const std::vector<Particle> out = Run(1024, Emit(1024, dust, debris, cloud), p);
  const float r0 = p.coreRadius;
  int funnel = 0;
  for (int i = 0; i < dust + debris + cloud; ++i) {
    const Particle& q = out[i];
    const uint32_t kind = Kind(q);
    // The life is the setting times a factor from 0.6 up to 1.4, so dust with 14 lives between 8.4
    // and 19.6.
    const float lifeSetting = kind == 0 ? 14.0f : (kind == 1 ? 30.0f : 6.0f);
    EXPECT_GE(q.life, 0.6f * lifeSetting) << i;
    EXPECT_LT(q.life, 1.4f * lifeSetting) << i;
    EXPECT_EQ(q.vx, 0.0f);
    EXPECT_EQ(q.vy, 0.0f);
    if (kind == 2) {
      EXPECT_EQ(Colour(q), 0xC8C4BEu);
      EXPECT_EQ(q.vz, 0.0f);
      EXPECT_GE(q.z, 0.0f);
      EXPECT_LT(q.z, 1.1f * p.cloudBase);
      // The lowered cloud base lies almost wholly above 0.8 of its height, so a lower birth counts
      // as funnel. By the formula in FormulaTest.cpp about 180 of the 400 are expected here, well
      // inside the two bounds at the end.
      if (q.z < 0.8f * p.cloudBase) ++funnel;
      continue;
    }
    // Ground kinds: an annulus around the funnel's foot (the lean does not move the foot).
    const float r = std::hypot(q.x - p.x, q.y - p.y);
    // The 0.1 % of slack on both radii covers the rounding of a radius recomputed from the rounded
    // position.
    EXPECT_GE(r, 0.25f * r0 * 0.999f) << i;
    EXPECT_LE(r, (kind == 0 ? 3.0f : 1.6f) * r0 * 1.001f) << i;
    EXPECT_GE(q.z, 0.5f);
    EXPECT_LT(q.z, 2.5f);
    if (kind == 0) {
      EXPECT_EQ(i < dust, true);
      EXPECT_EQ(Colour(q), 0x86704Fu);
      EXPECT_EQ(q.vz, 0.0f);
    } else {
      EXPECT_EQ(i >= dust && i < dust + debris, true);
      EXPECT_GE(q.vz, 5.0f);
      EXPECT_LT(q.vz, 15.0f);
      // Green is the base brightness, between 0.18 and 0.43 of 255, which truncates to 45 to 109.
      // Red is raised from it and blue lowered, hence the fixed order of the channels.
      const uint32_t red = Colour(q) >> 16, green = (Colour(q) >> 8) & 255, blue = Colour(q) & 255;
      EXPECT_GE(red, green);
      EXPECT_GE(green, blue);
      EXPECT_GE(green, 45u);
      EXPECT_LE(green, 110u);
    }
  }
  EXPECT_GT(funnel, 120) << "most condensation fills the funnel";
  EXPECT_LT(funnel, 350) << "some forms the lowered cloud base";
}

TEST_F(Emission, RoofsPushTheSourceOffThemUnlessEveryAttemptLandsOnOne) {
  tn::VortexParams p;
  // All 8 attempts land on 10 m roofs: the eighth point is used, on its roof.
  const std::vector<Particle> roofed = Run(1024, Emit(1024, 200, 0, 0), p, Roofs(10.0f));
  // The height above the surface is 0.5 to 2.5, so on a 10 m roof z runs from 10.5 to 12.5.
  for (int i = 0; i < 200; ++i) {
    EXPECT_GE(roofed[i].z, 10.5f) << i;
    EXPECT_LT(roofed[i].z, 12.5f) << i;
  }
  // Ground 2 m high counts as ground (less than 3 m): born above it.
  const std::vector<Particle> low = Run(1024, Emit(1024, 200, 0, 0), p, Roofs(2.0f));
  for (int i = 0; i < 200; ++i) EXPECT_GE(low[i].z, 2.5f) << i;
}

TEST_F(Emission, TheSameHistoryGivesTheSameParticles) {
  const tn::VortexParams p;
  // Comparing raw bytes covers the whole pool, unborn slots included, and also tells apart values
  // that compare equal as floats, such as 0 and -0.
  const auto bytes = [](const std::vector<Particle>& v) {
    return std::vector<unsigned char>(reinterpret_cast<const unsigned char*>(v.data()),
                                      reinterpret_cast<const unsigned char*>(v.data() + v.size()));
  };
  const auto a = Run(1024, Emit(1024, 50, 20, 30, 5, 12345), p);
  const auto b = Run(1024, Emit(1024, 50, 20, 30, 5, 12345), p);
  EXPECT_EQ(bytes(a), bytes(b));
  // Slot 5 is the ring start and so holds thread 0. With the total one higher, that thread draws
  // from the stream that thread 1 had before.
  const auto later = Run(1024, Emit(1024, 50, 20, 30, 5, 12346), p);
  EXPECT_NE(a[5].x, later[5].x) << "another emitted total, other streams";
  tn::VortexParams seeded = p;
  seeded.seed = 2;
  const auto other = Run(1024, Emit(1024, 50, 20, 30, 5, 12345), seeded);
  EXPECT_NE(a[5].x, other[5].x) << "another vortex seed, other streams";
  // The upper word of the serial number takes part too.
  const auto high = Run(1024, Emit(1024, 50, 0, 0, 0, uint64_t{1} << 32), p);
  const auto low = Run(1024, Emit(1024, 50, 0, 0, 0, 0), p);
  EXPECT_NE(high[0].x, low[0].x);
}

class Bursts : public SimTest {
 protected:
  // offsets[b] is the first thread of burst b and n the total over the bursts. The last launch
  // argument, the running total of births, stays 0 here.
  std::vector<Particle> Release(const std::vector<tn::Burst>& bursts,
                                const std::vector<int32_t>& offsets, int n, int ringStart = 0) {
    const tn::PartD d = Pool(1024);
    const tn::Burst* db = Upload(bursts);
    const int32_t* dofs = Upload(offsets);
    tn::LaunchEmitBursts(d, db, dofs, static_cast<int32_t>(bursts.size()), n, ringStart, 0);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    return Read(d);
  }
};

// The three half extents differ so that swapped axes would show. The colour has red in its lowest
// byte, the reverse of the particle's tag.
tn::Burst Box(float x, float count, uint32_t colour) {
  tn::Burst b;
  b.centre[0] = x;
  b.centre[1] = 10.0f;
  b.centre[2] = 5.0f;
  b.halfExtent[0] = 1.0f;
  b.halfExtent[1] = 2.0f;
  b.halfExtent[2] = 3.0f;
  b.count = count;
  b.colour = colour;
  return b;
}

TEST_F(Bursts, ThreadsAreSharedOutByTheOffsets) {
  // Offsets 0 and 2 with 5 threads give threads 0 and 1 to the first box and 2 to 4 to the second.
  // The boxes are 100 apart and 1 in half width, so a particle in the wrong box cannot pass.
  const std::vector<Particle> out =
      Release({Box(0.0f, 2, 0x204080), Box(100.0f, 3, 0x204080)}, {0, 2}, 5, 1020);
  const int slots[] = {1020, 1021, 1022, 1023, 0};
  for (int t = 0; t < 5; ++t) {
    const Particle& q = out[slots[t]];
    const float centre = t < 2 ? 0.0f : 100.0f;
    EXPECT_LE(std::fabs(q.x - centre), 1.0f) << t;
    EXPECT_LE(std::fabs(q.y - 10.0f), 2.0f) << t;
    EXPECT_LE(std::fabs(q.z - 5.0f), 3.0f) << t;
    EXPECT_EQ(q.age, 0.0f);
    EXPECT_LE(std::fabs(q.vx), 1.5f);
    EXPECT_LE(std::fabs(q.vy), 1.5f);
    EXPECT_GE(q.vz, 0.0f);
    EXPECT_LT(q.vz, 2.0f);
    EXPECT_GE(q.life, 18.0f);
    EXPECT_LT(q.life, 42.0f);
    // Burst colour red 0x80, green 0x40, blue 0x20 scaled by one factor in [0.8, 1.2).
    EXPECT_EQ(Kind(q), 1u);
    const uint32_t red = Colour(q) >> 16, green = (Colour(q) >> 8) & 255, blue = Colour(q) & 255;
    // 128 times 0.8 is 102.4 and 128 times 1.2 is 153.6, both truncated.
    EXPECT_GE(red, 102u);
    EXPECT_LE(red, 153u);
    // The factor recovered from the truncated red is low by less than 1/128. That is under half a
    // step of green, which with green's own truncation stays within 1.
    const float f = static_cast<float>(red) / 128.0f;
    EXPECT_NEAR(static_cast<float>(green), f * 64.0f, 1.0f);
    EXPECT_NEAR(static_cast<float>(blue), f * 32.0f, 1.0f);
  }
  // The slots just before and just after the five births must stay unborn.
  EXPECT_LT(out[1019].age, 0.0f);
  EXPECT_LT(out[1].age, 0.0f);
}

TEST_F(Bursts, BrightColoursSaturate) {
  const std::vector<Particle> out = Release({Box(0.0f, 200, 0xFEFFFFFFu)}, {0}, 200);
  int saturated = 0;
  for (int i = 0; i < 200; ++i) {
    const uint32_t red = Colour(out[i]) >> 16;
    EXPECT_LE(red, 255u);
    EXPECT_GE(red, 204u);
    if (red == 255u) ++saturated;
  }
  // A factor of 1 or more saturates, which is half of the range from 0.8 to 1.2, so about 100 of
  // the 200 are expected.
  EXPECT_GT(saturated, 50);
}

}  // namespace
