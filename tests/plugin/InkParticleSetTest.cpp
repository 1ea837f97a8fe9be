// The render cube of the ink render and the particles and storm points it keeps.
#include "plugin/InkParticleSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

tn::VortexParams Vortex() {
  tn::VortexParams v;
  v.x = 100.0f, v.y = -50.0f, v.z = 10.0f;
  v.leanX = 40.0f, v.leanY = -20.0f;
  v.cloudBase = 600.0f;
  v.coreRadius = 40.0f;
  return v;
}

TEST(InkParticleSet, CubeCentreExtentAndKeepDistance) {
  const tn::VortexParams v = Vortex();
  // Without a particle beyond I the keep distance is 1.1 I; one far particle raises it up to
  // 6 I at most.
  struct Row {
    float dx;
    float keep;
  } rows[] = {{0.0f, 440.0f}, {1000.0f, 1100.0f}, {-5000.0f, 2400.0f}};
  for (const Row& r : rows) {
    const float p[6] = {120.0f, -60.0f, 280.0f, 120.0f + r.dx, -60.0f, 280.0f};
    const InkRenderCube cube = InkRenderCubeOf(v, p, 2);
    EXPECT_FLOAT_EQ(cube.centre[0], 120.0f);
    EXPECT_FLOAT_EQ(cube.centre[1], -60.0f);
    EXPECT_FLOAT_EQ(cube.centre[2], 280.0f);
    EXPECT_FLOAT_EQ(cube.halfExtent, 400.0f);  // 10 x 40 over 0.62 x 600
    EXPECT_FLOAT_EQ(cube.keep, r.keep) << r.dx;
  }
  tn::VortexParams tall = v;
  tall.cloudBase = 1000.0f;
  EXPECT_FLOAT_EQ(InkRenderCubeOf(tall, nullptr, 0).halfExtent, 620.0f);
}

TEST(InkParticleSet, ParticlesAtExactlyRStayAndKindsSetWeightAndSpread) {
  InkRenderCube cube;
  cube.centre[0] = 1.0f, cube.centre[1] = 2.0f, cube.centre[2] = 3.0f;
  cube.halfExtent = 50.0f;
  cube.keep = 64.0f;
  const float beyond = std::nextafter(67.0f, 100.0f);  // just over R from z = 3
  const std::vector<float> p = {65.0f,  2.0f, 3.0f, 1.0f, -62.0f, 3.0f, 1.0f, 2.0f,
                                beyond, 1.0f, 2.0f, 3.0f, 1.0f,   2.0f, 3.0f};
  const std::vector<uint8_t> kinds = {0, 1, 0, 2, 7};
  const std::vector<uint32_t> colours = {0xFF8000u, 0x00FF00u, 0u, 0x0000FFu, 0x808080u};
  InkParticleArrays out;
  AppendInkParticles(cube, p.data(), kinds.data(), colours.data(), 5, 2.0f, out);
  ASSERT_EQ(out.Count(), 4);
  EXPECT_EQ(out.positions[0], 64.0f);
  EXPECT_EQ(out.positions[4], -64.0f);
  EXPECT_EQ(out.weights, (std::vector<float>{1.0f, 0.35f, 1.8f, 1.8f}));
  EXPECT_EQ(out.spreads, (std::vector<float>{-2.0f, -0.6f, 1.2f, 1.2f}));
  // 0xRRGGBB squared into linear.
  EXPECT_FLOAT_EQ(out.colours[0], 1.0f);
  EXPECT_NEAR(out.colours[1], (128.0f / 255) * (128.0f / 255), 1e-6f);
  EXPECT_FLOAT_EQ(out.colours[2], 0.0f);
  EXPECT_FLOAT_EQ(out.colours[8], 1.0f);  // blue of the third kept
}

TEST(InkParticleSet, StormPointsFadeTowardsTheSides) {
  InkRenderCube cube;
  cube.halfExtent = 100.0f;
  cube.keep = 100.0f;
  // r = 0.5, 0.9 (weight 2.5 x 0.4^2 = 0.4), 1.0 (dropped), and z beyond R (dropped).
  const std::vector<float> xyz = {50, 0, 0, 0, -90, 10, 100, 0, 0, 0, 0, 101};
  const std::vector<uint32_t> colours = {0x0000FFu, 0xFF0000u, 0u, 0u};
  InkParticleArrays out;
  AppendInkStormPoints(cube, xyz, colours, 200.0f, out);
  ASSERT_EQ(out.Count(), 2);
  EXPECT_FLOAT_EQ(out.weights[0], 2.5f);
  EXPECT_NEAR(out.weights[1], 0.4f, 1e-5f);
  EXPECT_EQ(out.spreads, (std::vector<float>{-10.0f, -10.0f}));
  // Storm colour words hold red in the low byte.
  EXPECT_FLOAT_EQ(out.colours[0], 1.0f);
  EXPECT_FLOAT_EQ(out.colours[5], 1.0f);
  InkParticleArrays fine;
  AppendInkStormPoints(cube, xyz, colours, 20.0f, fine);
  EXPECT_EQ(fine.spreads[0], -4.0f);
}

}  // namespace
