/*
 * Renders small particle clouds on the device and compares them with a CPU reference image of the
 * same settings, or with numbers worked out by hand. Blob makes repeatable particles, Render
 * uploads them and runs InkRenderImage, and ImagesNear compares the result within a relative
 * tolerance. Full renders go through the fixture's state_, whose buffers carry over between
 * renders of one test, so the capacity checks depend on the order of the renders. The depth grid
 * and compositing tests skip that path and call the ink functions directly on device buffers they
 * allocate and free themselves.
 */
#include "render/InkRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/render/InkReference.h"

namespace {

using inktest::DeviceParticles;
using inktest::ImagesNear;
using inktest::InkTest;
using inktest::Particles;
using inktest::ReferenceImage;
using inktest::TestSettings;

// A blob of coloured particles inside the 4 m grid, one with a black and one with a white
// channel, seen from 6 m away.
Particles Blob(int count) {
  // A fixed seed gives the same blob on each call. The 32-bit state wraps on overflow, and
  // dropping its low 8 bits leaves 24, which a float holds exactly, so next() lies in [0, 1) and
  // never rounds up to 1.
  Particles p;
  unsigned int seed = 12345u;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;
  };
  for (int i = 0; i < count; ++i) {
    // x and y span -1.5 to 1.5 and z -1.2 to 1.2. The braces fix the order of the three draws.
    const ixo::Vec pos{3.0f * next() - 1.5f, 3.0f * next() - 1.5f, 2.4f * next() - 1.2f};
    p.Add(pos, ixo::Vec{next(), next(), next()}, 0.2f + next());
  }
  // Overwrites the first particle, so count must be at least 1.
  p.colours[0] = ixo::Vec{0.0f, 0.5f, 1.0f};
  return p;
}

// The device copies live only for this call, while the buffers in state stay with the caller. A
// failed render is reported with its error text, and the test goes on with whatever image holds.
std::vector<float> Render(InkRenderState& state, const InkSettings& s, const Particles& parts,
                          float weight, int chunks = 1) {
  DeviceParticles device(parts);
  std::vector<float> image;
  std::string error;
  EXPECT_TRUE(InkRenderImage(state, s, {device.Source(chunks)}, {weight}, image, error)) << error;
  return image;
}

// Works on its own copy, so the caller's settings keep their lights. Both directions have unit
// length: 0.6 squared plus 0.8 squared is 1.
InkSettings TwoLights(InkSettings s) {
  s.lightCount = 2;
  const float d0[3] = {0.0f, -0.6f, 0.8f}, c0[3] = {1.2f, 1.0f, 0.8f};
  const float d1[3] = {0.6f, 0.0f, 0.8f}, c1[3] = {0.3f, 0.4f, 0.9f};
  std::memcpy(s.lights[0].dir, d0, sizeof d0);
  std::memcpy(s.lights[0].colour, c0, sizeof c0);
  std::memcpy(s.lights[1].dir, d1, sizeof d1);
  std::memcpy(s.lights[1].colour, c1, sizeof c1);
  return s;
}

// Adds only a suite name; gtest builds a new fixture, and so a new state_, for each test.
class InkRender : public InkTest {};

// The particles arrive in 3 chunks, which the reference knows nothing of, so this also shows that
// splitting a source does not change the image.
TEST_F(InkRender, MatchesTheReferenceForDiscAndBilinearSplats) {
  const Particles parts = Blob(40);
  for (const float pointSize : {1.5f, 1.6f, 5.0f}) {
    for (const int lights : {0, 2}) {
      InkSettings s = TestSettings(48, 32);
      if (lights) s = TwoLights(s);
      s.pointSize = pointSize;
      SCOPED_TRACE(::testing::Message() << "pointSize " << pointSize << ", lights " << lights);
      EXPECT_TRUE(
          ImagesNear(Render(state_, s, parts, 0.004f, 3), ReferenceImage(s, parts, 0.004f), 1e-5));
    }
  }
}

TEST_F(InkRender, OddSizedImagesMatchTheReference) {
  const Particles parts = Blob(24);
  // One state_ serves all four sizes. The largest comes last, so its capacity must have reached 4
  // x 48 x 32 = 6144 by the check below.
  for (const auto& [w, h] :
       {std::pair{1, 1}, std::pair{1, 7}, std::pair{7, 1}, std::pair{48, 32}}) {
    InkSettings s = TestSettings(w, h);
    s.pointSize = 3.0f;
    SCOPED_TRACE(::testing::Message() << w << " x " << h);
    EXPECT_TRUE(ImagesNear(Render(state_, s, parts, 0.01f), ReferenceImage(s, parts, 0.01f), 1e-5));
  }
  EXPECT_GE(state_.imageCapacity, 4u * 48 * 32) << "a smaller image reuses the larger buffers";
}

TEST_F(InkRender, TransparentAndBackgroundImagesMatchTheReference) {
  const Particles parts = Blob(30);
  InkSettings s = TestSettings(48, 32);
  s.transparent = 1;
  EXPECT_TRUE(ImagesNear(Render(state_, s, parts, 0.004f), ReferenceImage(s, parts, 0.004f), 1e-5));
  // The pattern covers alpha as well as colour and runs from 0.1 to 0.9. It starts 0.1, 0.42, 0.74
  // and repeats after 11 floats, out of step with the 4 floats of a pixel, so a shifted or swapped
  // read shows up.
  std::vector<float> background(4 * 48 * 32);
  for (size_t i = 0; i < background.size(); ++i)
    background[i] = 0.1f + 0.8f * ((i * 37) % 11) / 10.0f;
  // The settings hold a bare pointer, so the vector must outlive the render. transparent is still
  // 1 here, which tests both options together.
  s.backgroundPixels = background.data();
  EXPECT_TRUE(ImagesNear(Render(state_, s, parts, 0.004f), ReferenceImage(s, parts, 0.004f), 1e-5));
}

TEST_F(InkRender, NoSceneLightMeansTheDefaultLight) {
  const Particles parts = Blob(20);
  InkSettings none = TestSettings(48, 32);
  InkSettings one = none;
  one.lightCount = 1;
  // Spells the default light out as a scene light: the direction scaled to unit length and 1.6 in
  // each channel. Both images come from the same renderer, hence the tighter tolerance of 1e-6.
  const float len = std::sqrt(0.35f * 0.35f + 0.45f * 0.45f + 0.82f * 0.82f);
  const float dir[3] = {-0.35f / len, -0.45f / len, 0.82f / len};
  std::memcpy(one.lights[0].dir, dir, sizeof dir);
  for (float& c : one.lights[0].colour) c = 1.6f;
  EXPECT_TRUE(
      ImagesNear(Render(state_, none, parts, 0.01f), Render(state_, one, parts, 0.01f), 1e-6));
}

TEST_F(InkRender, GridCellsAreClampedTo32Through512) {
  for (const auto& [setting, cells] :
       {std::pair{16, 32}, std::pair{32, 32}, std::pair{192, 192}, std::pair{512, 512},
        std::pair{1000, 512}, std::pair{-5, 32}})
    EXPECT_EQ(InkGridCells(setting), cells) << setting;
  InkSettings s = TestSettings(8, 8);
  // 16 is raised to 32 cells a side, so the capacity checked below is 32 x 32 x 32 = 32768 cells.
  s.shadowGrid = 16;
  Render(state_, s, Blob(3), 0.01f);
  EXPECT_EQ(state_.gridCapacity, 32 * 32 * 32);
  EXPECT_EQ(state_.lightCapacity, 1) << "light grids only for the lights in use";
  Render(state_, TwoLights(s), Blob(3), 0.01f);
  EXPECT_EQ(state_.lightCapacity, 2);
  // Back to one light on the same state_: the room for two must remain.
  Render(state_, s, Blob(3), 0.01f);
  EXPECT_EQ(state_.lightCapacity, 2) << "never shrunk";
}

// Screen x of a point at depth 6 straight ahead of the test camera, offset sideways by `right`.
float ScreenX(float right) {
  // Half the view is 6 x 0.5 = 3 wide at this depth, and pixel centres lie on whole numbers. A
  // point straight ahead gives 0.5 x 48 - 0.5 = 23.5, between columns 23 and 24.
  return ((right / (6.0f * 0.5f)) * 0.5f + 0.5f) * 48.0f - 0.5f;
}

TEST_F(InkRender, ParticlesJustOffTheImageEdgeAreSplattedPartly) {
  InkSettings s = TestSettings(48, 32);
  s.pointSize = 1.0f;
  // Solved for x = -0.9 and x = -1.1 on the 48-pixel row.
  const float in = (((-0.9f + 0.5f) / 48.0f) - 0.5f) * 2.0f * 3.0f;
  // The inverse of ScreenX: x = -0.9 gives right = -3.05 and x = -1.1 gives -3.075. The asserts
  // below stop the test if the two formulas ever drift apart.
  const float out = (((-1.1f + 0.5f) / 48.0f) - 0.5f) * 2.0f * 3.0f;
  ASSERT_NEAR(ScreenX(in), -0.9f, 1e-4f);
  ASSERT_NEAR(ScreenX(out), -1.1f, 1e-4f);
  const std::vector<float> empty = ReferenceImage(s, Particles{}, 0.0f);
  // At -0.9 the point lies between columns -1 and 0, so part of it must land in the image. At -1.1
  // it lies between -2 and -1, and the image must equal the empty one exactly.
  for (const auto& [right, seen] : {std::pair{in, true}, std::pair{out, false}}) {
    Particles p;
    p.Add(ixo::Vec{right, 0.0f, 0.5f}, ixo::Vec{0.2f, 0.2f, 0.2f}, 1.0f);
    const std::vector<float> image = Render(state_, s, p, 0.05f);
    EXPECT_EQ(image != empty, seen) << right;
    EXPECT_TRUE(ImagesNear(image, ReferenceImage(s, p, 0.05f), 1e-5));
  }
}

TEST_F(InkRender, ColourChannelsOfZeroAndOneSetTheExtinction) {
  // With a single pixel the particle straight ahead falls on the pixel's centre, so its whole
  // splat lands there.
  InkSettings s = TestSettings(1, 1);
  s.transparent = 1;
  s.pointSize = 1.0f;
  Particles p;
  p.Add(ixo::Vec{0.0f, 0.0f, 0.5f}, ixo::Vec{0.0f, 1.0f, 0.3f}, 1.0f);
  const std::vector<float> image = Render(state_, s, p, 0.001f);
  // RGB over the transparent background is the scattered colour alone: nothing in the red
  // channel (black), alpha from the red and blue extinction only.
  EXPECT_EQ(image[0], 0.0f);
  EXPECT_GT(image[1], 0.0f);
  // The pixel is 6 wide at depth 6, so the weight is spread over 36: w is about 2.78e-5.
  const double w = 0.001 / std::pow(2.0 * 6.0 * 0.5 / 1.0, 2.0);
  // Black counts as 0.01, since the log of 0 is infinite, and white adds nothing because log 1 is
  // 0. k is about 2.95, and alpha uses the mean of the three channels, about 2.7e-5.
  const double k = -0.508 * std::log(0.01) - 0.508 * std::log(0.3);
  EXPECT_NEAR(image[3], 1.0 - std::exp(-w * k / 3.0), 1e-6);
}

TEST_F(InkRender, DepthGridOnAHandMadeGrid) {
  // 4 cells of 1 m; cells (2, 1, 1) and (3, 1, 1) hold 3 and 5.
  const ink::GridInfo g{4, 2.0f, 1.0f};
  // Cells are indexed (z * 4 + y) * 4 + x. Their centres lie at -1.5, -0.5, 0.5 and 1.5 on each
  // axis.
  std::vector<float> density(64, 0.0f);
  density[(1 * 4 + 1) * 4 + 2] = 3.0f;
  density[(1 * 4 + 1) * 4 + 3] = 5.0f;
  float* d = nullptr;
  float* out = nullptr;
  ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&d), 64 * 4), cudaSuccess);
  ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&out), 64 * 4), cudaSuccess);
  cudaMemcpy(d, density.data(), 64 * 4, cudaMemcpyHostToDevice);
  struct Case {
    ixo::Vec dir, point;
    int towardPoint;
    int cellX;
    float tau;
  };
  // A cell counts half of its own density, then each further cell in full. From cell 2 along +x
  // that is 1.5 + 5 = 6.5; from cell 3 along -x it is 2.5 + 3 = 5.5. Toward the point at x = 1,
  // cell 0 steps 1 m and 2 m, and the third step would pass the 2.5 m distance, so only the 3
  // counts.
  const Case cases[] = {
      {{1, 0, 0}, {}, 0, 0, 8.0f},             // through both cells
      {{1, 0, 0}, {}, 0, 2, 6.5f},             // half its own cell, then the next
      {{-1, 0, 0}, {}, 0, 3, 5.5f},            // backwards to the grid's edge
      {{0, 0, 1}, {}, 0, 2, 1.5f},             // straight up: nothing above
      {{}, {1.0f, -0.5f, -0.5f}, 1, 0, 3.0f},  // stops before the point at 2.5 m
      {{}, {0.5f, -0.5f, -0.5f}, 1, 2, 1.5f},  // the point at the cell centre
      {{}, {5.0f, -0.5f, -0.5f}, 1, 0, 8.0f},  // the point beyond the grid
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ink::DepthGrid(g, d, out, c.dir, c.point, c.towardPoint), cudaSuccess);
    std::vector<float> got(64);
    cudaMemcpy(got.data(), out, 64 * 4, cudaMemcpyDeviceToHost);
    // Exact comparison works because the sums are whole or half numbers, which floats hold without
    // rounding.
    EXPECT_EQ(got[(1 * 4 + 1) * 4 + c.cellX], c.tau)
        << "cell " << c.cellX << " toward point " << c.towardPoint;
    EXPECT_EQ(got, inktest::ReferenceDepth(4, 2.0f, density, c.dir, c.point, c.towardPoint != 0));
  }
  cudaFree(d);
  cudaFree(out);
}

TEST_F(InkRender, FinishComposites) {
  // acc holds three channels of scattered colour, then three of optical depth.
  struct Case {
    float acc[6];
    int transparent;
    bool withBackground;
    float want[4];
  };
  const float bg[4] = {0.5f, 0.25f, 1.0f, 0.3f};
  const float e = std::exp(-0.3f), e6 = std::exp(-0.6f);
  // The background is dimmed by exp(-depth) before the scattered colour is added. Over a
  // background image the alpha is the larger of the ink's and the image's: 1 - exp(-0.6) = 0.45
  // beats 0.3, but 1 - exp(-0.1) = 0.095 does not.
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0}, 1, false, {0, 0, 0, 0}},                        // transparent
      {{0, 0, 0, 0, 0, 0}, 0, false, {0.2f, 0.4f, 0.6f, 1.0f}},            // flat colour
      {{0.1f, 0, 0, 0.3f, 0.3f, 0.3f}, 1, false, {0.1f, 0, 0, 1.0f - e}},  // own alpha
      {{0.1f, 0, 0, 0.6f, 0.6f, 0.6f}, 0, true, {0.5f * e6 + 0.1f, 0.25f * e6, e6, 1.0f - e6}},
      {{0, 0, 0, 0.1f, 0.1f, 0.1f},
       0,
       true,
       {0.5f * std::exp(-0.1f), 0.25f * std::exp(-0.1f), std::exp(-0.1f),
        0.3f}},  // background alpha
  };
  float* acc = nullptr;
  float* img = nullptr;
  float* back = nullptr;
  ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&acc), 6 * 4), cudaSuccess);
  ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&img), 4 * 4), cudaSuccess);
  ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&back), 4 * 4), cudaSuccess);
  cudaMemcpy(back, bg, sizeof bg, cudaMemcpyHostToDevice);
  // The background stays uploaded throughout; a null pointer in the arguments selects the flat
  // colour instead.
  for (const Case& c : cases) {
    cudaMemcpy(acc, c.acc, sizeof c.acc, cudaMemcpyHostToDevice);
    const ink::FinishArgs args{
        1, 1, {0.2f, 0.4f, 0.6f}, c.withBackground ? back : nullptr, c.transparent};
    ASSERT_EQ(ink::FinishImage(args, acc, img), cudaSuccess);
    float got[4];
    cudaMemcpy(got, img, sizeof got, cudaMemcpyDeviceToHost);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.want[k], 1e-6f) << k;
  }
  cudaFree(acc);
  cudaFree(img);
  cudaFree(back);
}

TEST_F(InkRender, LastColumnTakesATenthPercentOfItsNeighbour) {
  float* acc = nullptr;
  float* img = nullptr;
  ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&acc), 12 * 4), cudaSuccess);
  ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&img), 8 * 4), cudaSuccess);
  // Two pixels of 6 floats each, with red 1 in the first only. Whatever red the second shows, at
  // got[4], must come from its neighbour.
  const float a[12] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  cudaMemcpy(acc, a, sizeof a, cudaMemcpyHostToDevice);
  ASSERT_EQ(ink::FinishImage(ink::FinishArgs{2, 1, {0, 0, 0}, nullptr, 1}, acc, img), cudaSuccess);
  float got[8];
  cudaMemcpy(got, img, sizeof got, cudaMemcpyDeviceToHost);
  EXPECT_FLOAT_EQ(got[0], 1.0f);
  EXPECT_NEAR(got[4], 0.001f, 1e-6f);
  cudaFree(acc);
  cudaFree(img);
}

TEST_F(InkRender, RefusesSizesBelowOneAndImagesThatCannotFit) {
  const Particles parts = Blob(3);
  // Uploaded before the count is taken, so the particles' own buffers do not disturb the
  // comparison at the end.
  DeviceParticles device(parts);
  const size_t before = gpu::test::LiveAllocations();
  // The last pair has about 4.6e18 pixels, which still fits 64 bits, but at 16 bytes a pixel the
  // byte count does not, so a check on the wrapped product could miss it.
  for (const auto& [w, h] :
       {std::pair{0, 5}, std::pair{5, 0}, std::pair{-3, 4}, std::pair{2147483647, 2147483647}}) {
    InkSettings s = TestSettings(w, h);
    std::vector<float> image;
    std::string error;
    EXPECT_FALSE(InkRenderImage(state_, s, {device.Source()}, {0.01f}, image, error));
    EXPECT_EQ(error,
              "image size " + std::to_string(w) + " x " + std::to_string(h) + " out of range");
  }
  EXPECT_EQ(gpu::test::LiveAllocations(), before) << "refused before allocating";
}

}  // namespace
