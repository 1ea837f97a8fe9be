// The device wind against the host's, the turbulence term and the grid blend.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vortex/VortexModel.h"
#include "sim/kernels/SimKernels.h"
#include "sim/kernels/TurbulenceNoise.h"
#include "tests/sim/kernels/SimFixture.h"

namespace {

using simtest::Context;
using simtest::SimTest;
using tn::V3f;

// Runs the wind kernel on the device and compares it with VortexWindAt on the host, then checks
// what turbulence and a velocity grid add to it. The tests pass points, parameters, a turbulence
// texture (0 for none) and an optional grid to Winds, which uploads, launches and downloads.
// Subtracting the host's wind from the result isolates the turbulence term. GridBlend reuses Winds
// with a uniform grid in still air, and the TurbulenceNoise tests check the noise function
// directly on the host.
class DeviceWind : public SimTest {
 protected:
  std::vector<V3f> Winds(const std::vector<V3f>& points, const tn::VortexParams& p,
                         cudaTextureObject_t turbulence, const tn::GridRef& grid = {}) {
    std::vector<float> flat;
    for (const V3f& q : points) flat.insert(flat.end(), {q.x, q.y, q.z});
    const float* in = Upload(flat);
    float* out = Alloc<float>(flat.size());
    tn::LaunchWindAt(in, out, static_cast<int>(points.size()), p, turbulence, grid);
    // A CUDA kernel launch returns before the kernel has run, so the results may be read only
    // after this wait, which also reports errors from the run.
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    const std::vector<float> w = Download(out, flat.size());
    std::vector<V3f> winds;
    for (size_t i = 0; i < points.size(); ++i)
      winds.push_back(V3f{w[3 * i], w[3 * i + 1], w[3 * i + 2]});
    return winds;
  }
};

// Gives 6 x 7 x 3 = 126 points on rings around (5, -3), from the axis out to 3000. Heights of -20
// and -4 lie on either side of the level 5 below the base where turbulence begins.
std::vector<V3f> SamplePoints() {
  std::vector<V3f> points;
  for (float r : {0.0f, 12.0f, 40.0f, 95.0f, 400.0f, 3000.0f})
    for (float z : {-20.0f, -4.0f, 0.0f, 3.0f, 150.0f, 590.0f, 900.0f})
      for (float a : {0.0f, 2.1f, 4.4f})
        points.push_back(V3f{r * std::cos(a) + 5, r * std::sin(a) - 3, z});
  return points;
}

TEST_F(DeviceWind, WithoutTurbulenceItIsTheHostWind) {
  tn::VortexParams p;
  p.suctionCount = 3;
  p.ropeAmount = 12.0f;
  p.leanX = 80.0f;
  p.time = 4.5f;
  // Puts the vortex at the centre of the sample rings, so the radius 0 samples stand over its
  // base.
  p.x = 5.0f;
  p.y = -3.0f;
  const std::vector<V3f> points = SamplePoints();
  const std::vector<V3f> device = Winds(points, p, 0);
  for (size_t i = 0; i < points.size(); ++i) {
    const V3f host = VortexWindAt(p, points[i].x, points[i].y, points[i].z);
    EXPECT_FLOAT_EQ(device[i].x, host.x) << i;
    EXPECT_FLOAT_EQ(device[i].y, host.y) << i;
    EXPECT_FLOAT_EQ(device[i].z, host.z) << i;
  }
}

TEST_F(DeviceWind, TurbulenceActsAboveFiveMetresBelowTheBase) {
  Context c = Create(1024);
  tn::VortexParams p;
  p.time = 2.0f;
  const std::vector<V3f> points = SamplePoints();
  const std::vector<V3f> device = Winds(points, p, c->turbulence);
  double largest = 0.0;
  for (size_t i = 0; i < points.size(); ++i) {
    const V3f host = VortexWindAt(p, points[i].x, points[i].y, points[i].z);
    const V3f d = device[i] - host;
    const double size = tn::Length(d);
    if (points[i].z - p.z <= -5.0f) {
      // Exactly zero is expected here, not merely a small value: turbulence must add nothing, and
      // device and host must agree to the last bit.
      EXPECT_EQ(size, 0.0) << "below the base: " << i;
    } else {
      EXPECT_LT(size, 60.0) << i;
      largest = std::max(largest, size);
    }
  }
  // Without this check, a texture that returned only zeros would pass the upper limit above.
  EXPECT_GT(largest, 1.0) << "the turbulence adds something";

  tn::VortexParams calm = p;
  // With the three strengths at zero the bound texture must have no effect, and the host's wind
  // comes back exactly.
  calm.turbLarge = calm.turbMedium = calm.turbSmall = 0.0f;
  const std::vector<V3f> smooth = Winds(points, calm, c->turbulence);
  for (size_t i = 0; i < points.size(); ++i) {
    const V3f host = VortexWindAt(calm, points[i].x, points[i].y, points[i].z);
    EXPECT_EQ(smooth[i].x, host.x) << i;
    EXPECT_EQ(smooth[i].z, host.z) << i;
  }
}

TEST_F(DeviceWind, TurbulenceCrossFadesWithoutJumps) {
  Context c = Create(1024);
  tn::VortexParams p;
  const std::vector<V3f> at = {V3f{30.0f, 10.0f, 60.0f}};
  // Steps of 1/100 of a period over two periods: the term changes smoothly, also where a phase
  // wraps and its lattice offset jumps.
  double largestStep = 0.0, largest = 0.0;
  V3f previous{0, 0, 0};
  for (int i = 0; i <= 200; ++i) {
    p.time = 4.0f * static_cast<float>(i) / 100.0f;  // period 4 s at turbSpeed 1
    // The host's wind is taken at the same time value, so any change of the vortex itself cancels
    // and only the turbulence is left.
    const V3f t = Winds(at, p, c->turbulence)[0] - VortexWindAt(p, at[0].x, at[0].y, at[0].z);
    if (i > 0) largestStep = std::max(largestStep, static_cast<double>(tn::Length(t - previous)));
    largest = std::max(largest, static_cast<double>(tn::Length(t)));
    previous = t;
  }
  EXPECT_GT(largest, 0.5);
  // Samples are 0.04 s apart. A jump at a wrap would be about as large as the term itself, so a
  // quarter of the largest value separates smooth change from a jump.
  EXPECT_LT(largestStep, 0.25 * largest);
}

TEST(TurbulenceNoise, TilesEverySixtyFourTexels) {
  for (int i : {0, 7, 31, 63})
    for (int j : {0, 40}) {
      const V3f a = tn::TurbulenceTexel(i, j, 5, 1);
      // The shifts go forward, backward and by two periods at once, so negative indices have to
      // wrap as well.
      const V3f b = tn::TurbulenceTexel(i + 64, j - 64, 5 + 128, 1);
      EXPECT_NEAR(a.x, b.x, 1e-4f);
      EXPECT_NEAR(a.y, b.y, 1e-4f);
      EXPECT_NEAR(a.z, b.z, 1e-4f);
    }
  const V3f other = tn::TurbulenceTexel(7, 40, 5, 2);
  EXPECT_NE(other.x, tn::TurbulenceTexel(7, 40, 5, 1).x) << "the seed picks the noise";
}

TEST(TurbulenceNoise, IsNearlyDivergenceFree) {
  // Central differences of the stored curl: its divergence is far below its other derivatives.
  double divergence = 0.0, shear = 0.0;
  // Indices stay within 1 to 62, so the neighbours one step away remain inside a single 64-texel
  // tile.
  for (int i = 1; i < 63; i += 5)
    for (int j = 1; j < 63; j += 7)
      for (int k = 1; k < 63; k += 9) {
        const auto t = [](int a, int b, int c) { return tn::TurbulenceTexel(a, b, c, 1); };
        const double div =
            0.5 * ((t(i + 1, j, k).x - t(i - 1, j, k).x) + (t(i, j + 1, k).y - t(i, j - 1, k).y) +
                   (t(i, j, k + 1).z - t(i, j, k - 1).z));
        const double s = 0.5 * (t(i, j + 1, k).x - t(i, j - 1, k).x);
        divergence += div * div;
        shear += s * s;
      }
  // These are sums of squares: a ratio of 0.05 lets the divergence reach about 0.22 of the shear
  // in root mean square. It is not exactly zero because differences between texels only
  // approximate derivatives.
  EXPECT_LT(divergence, 0.05 * shear);
  EXPECT_GT(shear, 0.0);
}

// A uniform grid velocity blended into still air.
class GridBlend : public DeviceWind {
 protected:
  // Builds a box reaching from -16 to 16 in x and y and from 0 to 24 in z. invCell must remain 1 /
  // cell. Each field is constant, so interpolation cannot change its value, and the three values
  // differ, so swapped components would show.
  tn::GridRef Grid(float analyticShare) {
    tn::GridRef g{};
    tn::DomD& d = g.dom;
    d.nx = d.ny = 16;
    d.nz = 12;
    d.cell = 2.0f;
    d.invCell = 0.5f;
    d.originX = -16.0f;
    d.originY = -16.0f;
    d.originZ = 0.0f;
    const size_t cells = 16 * 16 * 12;
    g.u = Upload(std::vector<float>(cells, 3.0f));
    g.v = Upload(std::vector<float>(cells, -2.0f));
    g.w = Upload(std::vector<float>(cells, 1.0f));
    g.on = 1;
    g.analyticShare = analyticShare;
    return g;
  }
};

TEST_F(GridBlend, DeepInsideTheGridFollowsIt) {
  // Still air makes the analytic wind zero, so whatever comes back is the grid's share alone.
  const tn::VortexParams still = simtest::StillAir();
  const std::vector<V3f> points = {
      V3f{0.0f, 0.0f, 8.0f},    // deep inside
      V3f{0.0f, 0.0f, 1.5f},    // near the floor: no fade toward the ground
      V3f{-14.0f, 0.0f, 8.0f},  // half a cell from the x side: gx 0.5, fade 0.125
      V3f{0.0f, 0.0f, 22.0f},   // gz 10.5, 0.5 from the top: fade 0.125
      V3f{40.0f, 0.0f, 8.0f},   // outside
      V3f{0.0f, 0.0f, -1.0f},   // below the floor
  };
  const std::vector<V3f> full = Winds(points, still, 0, Grid(0.0f));
  EXPECT_FLOAT_EQ(full[0].x, 3.0f);
  EXPECT_FLOAT_EQ(full[0].y, -2.0f);
  EXPECT_FLOAT_EQ(full[0].z, 1.0f);
  EXPECT_FLOAT_EQ(full[1].x, 3.0f);
  // Grid coordinates count from cell centres: (-14 + 16) x 0.5 - 0.5 = 0.5, and the fade leaves 3
  // x 0.125 = 0.375.
  EXPECT_FLOAT_EQ(full[2].x, 3.0f * 0.125f);
  EXPECT_FLOAT_EQ(full[3].z, 0.125f);
  EXPECT_EQ(full[4].x, 0.0f);
  EXPECT_EQ(full[5].x, 0.0f);

  const std::vector<V3f> half = Winds(points, still, 0, Grid(0.5f));
  // Half of the grid's 3 plus half of the analytic 0 gives 1.5; a share of 1 leaves only the
  // analytic wind.
  EXPECT_FLOAT_EQ(half[0].x, 1.5f);
  const std::vector<V3f> none = Winds(points, still, 0, Grid(1.0f));
  for (const V3f& w : none) EXPECT_EQ(tn::Length(w), 0.0f);
  tn::GridRef off = Grid(0.0f);
  // The fields stay filled in, so a zero result shows that the switch alone turns the grid off.
  off.on = 0;
  EXPECT_EQ(tn::Length(Winds(points, still, 0, off)[0]), 0.0f);
}

}  // namespace
