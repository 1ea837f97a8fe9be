// The volume look against a plain CPU computation of the same stages, an analytic slab, its
// tables and its failures.
#include "render/TnVolume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/Cuda.h"
#include "gpu/TestHooks.h"
#include "render/VolumeKernels.h"
#include "tests/render/VolumeReference.h"
#include "tests/render/VolumeScene.h"

namespace {

using volumetest::Cloud;
using volumetest::LookAt;
using volumetest::VolumeTest;

// A few coloured particles near the centre of a 10 m cube, seen from the side.
Cloud FewParticles() {
  // The arguments are the position in metres, the colour and the weight. Colours and weights all
  // differ, so a mixed-up channel or particle would change the image.
  Cloud c;
  c.Add(0.0f, 0.0f, 0.0f, 0.9f, 0.5f, 0.2f, 2.0f);
  c.Add(0.7f, -0.3f, 0.4f, 0.2f, 0.6f, 0.9f, 1.5f);
  c.Add(-0.8f, 0.5f, -0.6f, 0.5f, 0.5f, 0.5f, 3.0f);
  c.Add(0.25f, 0.9f, 1.1f, 1.0f, 1.0f, 0.3f, 1.0f);
  c.Add(-0.4f, -0.9f, 0.8f, 0.3f, 0.9f, 0.4f, 2.5f);
  c.Add(3.2f, 0.1f, -0.2f, 0.8f, 0.2f, 0.2f, 1.0f);  // in the edge fade
  return c;
}

// The settings point to the particle arrays instead of owning them, so the cloud passed in must
// outlive the settings returned; a temporary cloud would not.
TnVolumeSettings SmallRender(const Cloud& c) {
  TnVolumeSettings s;
  c.Use(s);
  s.halfExtent = 5.0f;
  s.cells = 64;
  s.density = 0.02f;
  s.width = 40;
  s.height = 30;
  // The eye stands at y = -9, outside the cube that ends at -5, so the rays enter the volume
  // through a face.
  LookAt(s, 1.0f, -9.0f, 2.0f, 0.0f, 0.0f, 0.0f);
  return s;
}

void ExpectImagesNear(const std::vector<float>& got, const std::vector<float>& want,
                      float tolerance) {
  ASSERT_EQ(got.size(), want.size());
  int bad = 0;
  // The comparison is written as "not within tolerance" so that a NaN counts as bad; a plain
  // "greater than" would let it pass. All bad floats are counted, but only the first five are
  // printed.
  for (size_t i = 0; i < got.size(); ++i)
    if (!(std::fabs(got[i] - want[i]) <= tolerance) && ++bad <= 5)
      ADD_FAILURE() << "float " << i << " (pixel " << i / 4 << "): " << got[i] << " vs " << want[i];
  EXPECT_EQ(bad, 0);
}

TEST(TnVolumeSettings, NewRecordHoldsTheDefaults) {
  const TnVolumeSettings s;
  EXPECT_EQ(s.positions, nullptr);
  EXPECT_EQ(s.colours, nullptr);
  EXPECT_EQ(s.weights, nullptr);
  EXPECT_EQ(s.count, 0);
  // A new record can't be rendered as it stands: a half extent of 0 is refused, and the camera
  // axes below are all zero until they are set.
  EXPECT_EQ(s.halfExtent, 0.0f);
  EXPECT_EQ(s.cells, 320);
  EXPECT_EQ(s.blurRadius, 1);
  EXPECT_EQ(s.density, 1.0f);
  EXPECT_EQ(s.albedo, 0.85f);
  const float light[3] = {0.3f, -0.4f, 0.86f}, colour[3] = {3.0f, 2.8f, 2.6f},
              ambient[3] = {0.25f, 0.28f, 0.32f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(s.lightDir[i], light[i]);
    EXPECT_EQ(s.lightColour[i], colour[i]);
    EXPECT_EQ(s.ambient[i], ambient[i]);
    EXPECT_EQ(s.camPos[i], 0.0f);
    EXPECT_EQ(s.camRight[i], 0.0f);
    EXPECT_EQ(s.camUp[i], 0.0f);
    EXPECT_EQ(s.camForward[i], 0.0f);
  }
  EXPECT_EQ(s.tanHalfFov, 0.4f);
  EXPECT_EQ(s.width, 960);
  EXPECT_EQ(s.height, 540);
  EXPECT_EQ(s.mattes, nullptr);
  EXPECT_EQ(s.matteCount, 0);
  EXPECT_EQ(s.background, nullptr);
}

TEST_F(VolumeTest, RenderMatchesTheStageByStageReference) {
  const Cloud c = FewParticles();
  std::vector<float> background(4 * 40 * 30);
  // The values run from 0.1 to about 0.83 in a pattern of 11, which doesn't line up with the 4
  // channels, so a shifted pixel or swapped channel shows.
  for (size_t i = 0; i < background.size(); ++i)
    background[i] = 0.1f + 0.8f * ((i * 37) % 11) / 11.0f;
  // The background plays no part in splatting or lighting the grids, so one set of reference grids
  // serves both passes of the loop.
  const volumetest::RefVolume grids = volumetest::RefGrids(SmallRender(c));
  for (const bool withBackground : {false, true}) {
    SCOPED_TRACE(withBackground ? "over a background" : "transparent");
    TnVolumeSettings s = SmallRender(c);
    if (withBackground) s.background = background.data();
    std::vector<float> image;
    std::string error;
    ASSERT_TRUE(TnVolumeRender(s, image, error)) << error;
    const std::vector<float> want = volumetest::RefMarch(s, grids, {});
    ExpectImagesNear(image, want, 1e-4f);
    // Two empty images would also agree with each other. The largest gain in alpha over the
    // background shows that the particles were really drawn.
    float most = 0.0f;
    for (size_t i = 3; i < image.size(); i += 4)
      most = std::max(most, image[i] - (withBackground ? background[i] : 0.0f));
    EXPECT_GT(most, 0.05f) << "the particles must show";
  }
}

TEST_F(VolumeTest, GridMatchesTheReferenceSplatAndBlur) {
  const Cloud c = FewParticles();
  for (const int radius : {0, 1, 3}) {
    SCOPED_TRACE(radius);
    TnVolumeSettings s = SmallRender(c);
    s.blurRadius = radius;
    std::vector<float> density, colour;
    std::string error;
    ASSERT_TRUE(TnVolumeGrid(s, density, &colour, error)) << error;
    volumetest::RefGrid g = volumetest::RefSplat(s);
    // RefBlur works in place, and the colour means below need the density from before the blur, so
    // a copy is kept.
    const std::vector<float> unblurred = g.density;
    volumetest::RefBlur(g.density, g.n, radius);
    ASSERT_EQ(density.size(), g.Cells());
    ASSERT_EQ(colour.size(), 3 * g.Cells());
    double total = 0.0, refTotal = 0.0;
    for (size_t j = 0; j < g.Cells(); ++j) {
      // The tolerance is absolute for cells near 0 and relative for dense ones.
      ASSERT_NEAR(density[j], g.density[j], 1e-5f * (1.0f + g.density[j])) << j;
      total += density[j];
      refTotal += unblurred[j];
      for (int ch = 0; ch < 3; ++ch) {
        // The reference holds weighted colour sums, so dividing by the unblurred density gives the
        // mean. Cells with next to nothing in them are 0, which also avoids the division by zero.
        const float want = unblurred[j] > 1e-12f ? g.sum[ch][j] / unblurred[j] : 0.0f;
        ASSERT_NEAR(colour[3 * j + ch], want, 1e-5f) << j;
      }
    }
    // The particle nearest a face, at x = 3.2, is about 11 cells of 0.156 m away from it, well
    // beyond the largest radius of 3, so no blur window is cut off here.
    EXPECT_NEAR(total, refTotal, 1e-4 * refTotal) << "away from the faces the blur keeps the mass";
  }
}

// Particles at cell centres each fill exactly one cell: the colour grid is the weighted mean of
// the colours in a cell, unblurred, 0 in empty cells; the density is blurred.
TEST_F(VolumeTest, ColourGridIsTheExactMeanAndUnblurred) {
  TnVolumeSettings s;
  s.halfExtent = 6.4f;
  s.cells = 64;  // cell 0.2 m; centres at -6.3 + 0.2 i
  s.blurRadius = 1;
  Cloud c;
  const float x = -6.3f + 0.2f * 30, y = -6.3f + 0.2f * 31, z = -6.3f + 0.2f * 32;
  c.Add(x, y, z, 1.0f, 0.0f, 0.0f, 1.0f);
  c.Add(x, y, z, 0.0f, 0.0f, 1.0f, 3.0f);
  c.Add(x + 0.2f * 5, y, z, 0.2f, 0.4f, 0.6f, 2.0f);
  c.Use(s);
  std::vector<float> density, colour;
  std::string error;
  ASSERT_TRUE(TnVolumeGrid(s, density, &colour, error)) << error;
  // Cells are stored with x running fastest, then y, then z, so a is the cell (30, 31, 32) and b
  // lies five cells further along x.
  const size_t n = 64, a = (32 * n + 31) * n + 30, b = a + 5;
  // Red with weight 1 and blue with weight 3 share the cell, giving 1/4 red and 3/4 blue.
  EXPECT_NEAR(colour[3 * a + 0], 0.25f, 1e-6f);
  EXPECT_NEAR(colour[3 * a + 1], 0.0f, 1e-6f);
  EXPECT_NEAR(colour[3 * a + 2], 0.75f, 1e-6f);
  EXPECT_NEAR(colour[3 * b + 0], 0.2f, 1e-6f);
  EXPECT_NEAR(colour[3 * b + 1], 0.4f, 1e-6f);
  EXPECT_NEAR(colour[3 * b + 2], 0.6f, 1e-6f);
  EXPECT_EQ(colour[3 * (a + 1) + 0], 0.0f) << "a neighbour, full of blurred density, is empty";
  EXPECT_EQ(colour[3 * (a + 1) + 2], 0.0f);
  const float cell3 = 0.2f * 0.2f * 0.2f;
  // A weight of 4 in a cell of 0.008 cubic metres is 500, and a 27th of that is about 18.5. The
  // diagonal neighbour checked next has the same window count, so it has the same value.
  EXPECT_NEAR(density[a], 4.0f / cell3 / 27.0f, 1e-3f) << "blurred over 27 cells";
  EXPECT_NEAR(density[a + n + 1], 4.0f / cell3 / 27.0f, 1e-3f);
  // This cell is two from a and three from b, outside both one-cell windows, so it has to be
  // exactly 0.
  EXPECT_EQ(density[a + 2], 0.0f);
  EXPECT_EQ(density[0], 0.0f);
}

// One particle of weight 1 at density scale cell^3 puts its fade squared into the grid.
TEST_F(VolumeTest, EdgeFadeTable) {
  struct Case {
    float x;
    float mass;
  };
  const float h = 6.4f;
  // At 0.86 of the half extent the fade is one half, and its square leaves 0.25 of the mass; at
  // the face itself nothing is left.
  for (const Case k :
       {Case{0.0f, 1.0f}, Case{0.86f * h, 0.25f}, Case{h, 0.0f}, Case{-0.5f * h, 1.0f}}) {
    SCOPED_TRACE(k.x);
    TnVolumeSettings s;
    s.halfExtent = h;
    s.cells = 64;
    s.blurRadius = 0;
    s.density = 0.2f * 0.2f * 0.2f;
    Cloud c;
    // The y and z values lie off the cell centres, so the weight is spread over several cells. The
    // test therefore adds up the whole grid instead of reading one cell.
    c.Add(k.x, 0.05f, -0.03f, 1.0f, 1.0f, 1.0f, 1.0f);
    c.Use(s);
    std::vector<float> density;
    std::string error;
    ASSERT_TRUE(TnVolumeGrid(s, density, nullptr, error)) << error;
    double total = 0.0;
    for (float v : density) total += v;
    EXPECT_NEAR(total, k.mass, 1e-4);
  }
}

// One blur pass on a hand-made grid: radius 0 is the identity bit for bit; a spike spreads over
// the cells of the window that lie inside the grid, each dividing by that count.
TEST_F(VolumeTest, BlurPassTable) {
  const int n = 5;
  std::vector<float> grid(n * n * n);
  for (size_t i = 0; i < grid.size(); ++i) grid[i] = 0.1f * static_cast<float>((i * 7919) % 13);
  std::vector<float> spike(n * n * n, 0.0f);
  spike[(2 * n + 1) * n + 0] = 6.0f;  // x 0, y 1, z 2
  struct Case {
    int axis, radius;
    const std::vector<float>* in;
  };
  float *src = nullptr, *dst = nullptr;
  ASSERT_EQ(cudaMalloc(&src, grid.size() * 4), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&dst, grid.size() * 4), cudaSuccess);
  // Uploads a grid, blurs it along one axis only, and reads back the result. The source and target
  // are separate buffers, so no cell reads a neighbour that is already blurred.
  const auto pass = [&](const std::vector<float>& in, int axis, int radius) {
    EXPECT_EQ(cudaMemcpy(src, in.data(), in.size() * 4, cudaMemcpyHostToDevice), cudaSuccess);
    EXPECT_EQ(tn::LaunchBlur(src, dst, n, axis, radius), cudaSuccess);
    std::vector<float> out(in.size());
    EXPECT_EQ(cudaMemcpy(out.data(), dst, out.size() * 4, cudaMemcpyDeviceToHost), cudaSuccess);
    return out;
  };
  for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(pass(grid, axis, 0), grid);
  const auto at = [n](int x, int y, int z) { return (static_cast<size_t>(z) * n + y) * n + x; };
  // Along x with radius 1, the cell at 0 averages cells 0 and 1, so 6 / 2 = 3, while the cell at 1
  // averages three cells, so 6 / 3 = 2.
  std::vector<float> x1 = pass(spike, 0, 1);
  EXPECT_FLOAT_EQ(x1[at(0, 1, 2)], 3.0f) << "the edge cell's window holds two cells";
  EXPECT_FLOAT_EQ(x1[at(1, 1, 2)], 2.0f);
  EXPECT_EQ(x1[at(2, 1, 2)], 0.0f);
  EXPECT_EQ(x1[at(0, 2, 2)], 0.0f);
  // The spike is at y = 1. The cell y = 0 sees 0 to 2 and gets 6 / 3, y = 3 sees 1 to 4 and gets 6
  // / 4, and y = 4 sees only 2 to 4 and misses it.
  std::vector<float> y2 = pass(spike, 1, 2);
  EXPECT_FLOAT_EQ(y2[at(0, 0, 2)], 2.0f);
  EXPECT_FLOAT_EQ(y2[at(0, 3, 2)], 1.5f);
  EXPECT_EQ(y2[at(0, 4, 2)], 0.0f);
  // A radius far beyond the grid must be cut to its faces, so each cell averages the whole column
  // of 5 and gets 1.2.
  std::vector<float> zHuge = pass(spike, 2, 1 << 30);
  for (int z = 0; z < n; ++z) EXPECT_FLOAT_EQ(zHuge[at(0, 1, z)], 6.0f / n);
  cudaFree(src);
  cudaFree(dst);
}

TEST_F(VolumeTest, CellsAreClampedTo64Through512) {
  EXPECT_EQ(TnVolumeCells(32), 64);
  EXPECT_EQ(TnVolumeCells(-5), 64);
  EXPECT_EQ(TnVolumeCells(64), 64);
  EXPECT_EQ(TnVolumeCells(200), 200);
  EXPECT_EQ(TnVolumeCells(512), 512);
  EXPECT_EQ(TnVolumeCells(1000), 512);
  // No particles are given: a count of 0 is valid and still yields a full grid, whose size shows
  // that the clamp is used.
  TnVolumeSettings s;
  s.halfExtent = 1.0f;
  s.cells = 32;
  std::vector<float> density;
  std::string error;
  ASSERT_TRUE(TnVolumeGrid(s, density, nullptr, error)) << error;
  EXPECT_EQ(density.size(), 64u * 64u * 64u);
}

// A slab of particles on the cell lattice, away from the edge fade: every ray through it sees
// alpha = 1 - exp(-rho L) with L its path through the slab, to within the march's step; rays
// beside it see the background unchanged, or nothing.
TEST_F(VolumeTest, AnalyticSlab) {
  const int n = 64;
  const float h = 6.4f, cell = 2 * h / n;  // 0.2 m
  const float weight = 0.5f, scale = 0.006f;
  Cloud c;
  // Cells 24..39 in x and y, 26..37 in z: the slab |x|, |y| < 1.6, |z| < 1.2 (L = 2.4 m).
  for (int k = 26; k <= 37; ++k)
    for (int j = 24; j <= 39; ++j)
      for (int i = 24; i <= 39; ++i)
        c.Add(-h + cell * (i + 0.5f), -h + cell * (j + 0.5f), -h + cell * (k + 0.5f), 0.6f, 0.6f,
              0.6f, weight);
  // The density is 0.5 * 0.006 / 0.008 = 0.375 per metre over 2.4 m, so a ray straight down sees
  // an optical depth of 0.9 and an alpha of about 0.59. One march step is 0.12 m.
  const float rho = weight * scale / (cell * cell * cell), L = 12 * cell, step = 0.6f * cell;
  // Density is interpolated and blurred near the slab's sides, so rays within two cells of an edge
  // are put in neither group.
  const float X = 1.6f, margin = 2 * cell, eye = 6.0f;
  std::vector<float> background(4 * 48 * 36);
  for (size_t i = 0; i < background.size(); ++i) background[i] = (i % 4 == 3) ? 0.7f : 0.3f;
  for (const bool withBackground : {false, true}) {
    SCOPED_TRACE(withBackground ? "background" : "none");
    TnVolumeSettings s;
    c.Use(s);
    s.halfExtent = h;
    s.cells = n;
    s.density = scale;
    s.width = 48;
    s.height = 36;
    s.tanHalfFov = 0.8f;
    if (withBackground) s.background = background.data();
    LookAt(s, 0.0f, 0.0f, eye, 0.0f, 0.0f, 0.0f);
    std::vector<float> image;
    std::string error;
    ASSERT_TRUE(TnVolumeRender(s, image, error)) << error;
    // The field of view is given for the width; with square pixels the vertical tangent is 0.8 *
    // 36 / 48 = 0.6.
    const float tv = s.height * s.tanHalfFov / s.width;
    int inside = 0, beside = 0;
    for (int py = 0; py < s.height; ++py)
      for (int px = 0; px < s.width; ++px) {
        // The ray is (a, b, -1) per metre of descent from the eye: across the slab it spans
        // x from (eye - 1.2) a to (eye + 1.2) a.
        const float a = std::fabs(((px + 0.5f) / s.width * 2 - 1) * s.tanHalfFov);
        const float b = std::fabs((1 - 2 * (py + 0.5f) / s.height) * tv);
        const float l = std::sqrt(1 + a * a + b * b);
        const size_t at = 4 * (static_cast<size_t>(py) * s.width + px);
        const float* out = &image[at];
        const float* bg = &background[at];
        // A ray strays furthest from the axis at the slab's lower face, 7.2 m below the eye. If it
        // is still well inside there, it crosses the full thickness.
        if (std::max(a, b) * (eye + 1.2f) < X - margin) {
          const float tau = rho * L * l;
          // Undoes the blend over the background: out = alpha + (1 - alpha) * bg. This needs a
          // background alpha below 1, and 0.7 is used.
          const float alpha = withBackground ? (out[3] - bg[3]) / (1 - bg[3]) : out[3];
          // The allowed error is that of a path wrong by two steps: the change of exp(-tau) for a
          // small change of length, plus a little for rounding.
          EXPECT_NEAR(alpha, 1 - std::exp(-tau), 2 * rho * step * l * std::exp(-tau) + 1e-4f)
              << px << "," << py;
          ++inside;
        } else if (std::max(a, b) * (eye - 1.2f - margin) > X + margin) {
          // The comparison is exact, because a ray that meets no density must hand the background
          // through without any rounding.
          for (int ch = 0; ch < 4; ++ch)
            EXPECT_EQ(out[ch], withBackground ? bg[ch] : 0.0f) << px << "," << py;
          ++beside;
        }
      }
    // Guards against a camera or margin change that leaves one of the groups empty, which would
    // make the checks above pass without testing anything.
    EXPECT_GT(inside, 20);
    EXPECT_GT(beside, 100);
  }
}

TEST_F(VolumeTest, BadSettingsAreRefusedWithAText) {
  const Cloud c = FewParticles();
  struct Case {
    const char* what;
    void (*change)(TnVolumeSettings&);
    const char* text;
  };
  // Each case spoils one value of a setting that otherwise renders. The 60000 x 60000 image has
  // sides that are each valid, but its 3.6 billion pixels exceed a 32-bit int.
  const Case cases[] = {
      {"no width", [](TnVolumeSettings& s) { s.width = 0; },
       "volume: image size 0 x 30 below 1 pixel"},
      {"no height", [](TnVolumeSettings& s) { s.height = -3; },
       "volume: image size 40 x -3 below 1 pixel"},
      {"too big", [](TnVolumeSettings& s) { s.width = s.height = 60000; },
       "volume: a 60000 x 60000 image does not fit"},
      {"half extent", [](TnVolumeSettings& s) { s.halfExtent = 0.0f; },
       "volume: half extent not above 0"},
      {"NaN extent", [](TnVolumeSettings& s) { s.halfExtent = NAN; },
       "volume: half extent not above 0"},
      {"count", [](TnVolumeSettings& s) { s.count = -1; }, "volume: particle count below 0"},
      {"arrays", [](TnVolumeSettings& s) { s.weights = nullptr; },
       "volume: particle arrays missing"},
      {"blur", [](TnVolumeSettings& s) { s.blurRadius = -1; }, "volume: blur radius below 0"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TnVolumeSettings s = SmallRender(c);
    k.change(s);
    // The value 7 is a marker: a refused call must leave the caller's output as it was, neither
    // cleared nor resized.
    std::vector<float> image = {7.0f};
    std::string error;
    EXPECT_FALSE(TnVolumeRender(s, image, error));
    EXPECT_EQ(error, k.text);
    EXPECT_EQ(image, std::vector<float>{7.0f});
    std::vector<float> density = {7.0f};
    error.clear();
    // The grid function has no use for the image size, so it must succeed in exactly the cases
    // whose text speaks of the image.
    const bool gridOk = TnVolumeGrid(s, density, nullptr, error);
    const bool imageOnly = std::strstr(k.text, "image") != nullptr;
    EXPECT_EQ(gridOk, imageOnly) << error;
    if (!imageOnly) {
      // Both functions give the same reason and differ only in the opening words, so the prefix is
      // swapped and the rest compared.
      EXPECT_EQ(error, std::string("volume grid: ") + (k.text + std::strlen("volume: ")));
      EXPECT_EQ(density, std::vector<float>{7.0f});
    }
  }
}

TEST_F(VolumeTest, CudaErrorTextReadsAndClearsTheLastError) {
  void* p = nullptr;
  // A request for half the address space can't be met on any device, so it leaves a pending CUDA
  // error for the next line to read.
  ASSERT_NE(cudaMalloc(&p, ~size_t{0} >> 1), cudaSuccess);
  std::string error;
  VolumeCudaError(error, "GPU");
  EXPECT_EQ(error, std::string("volume: GPU: ") + cudaGetErrorString(cudaErrorMemoryAllocation));
  // cudaGetLastError would return the allocation error if it were still pending, so success here
  // shows that the text function has consumed it.
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

TEST_F(VolumeTest, StaleErrorOfAnotherCallDoesNotFailTheRender) {
  void* p = nullptr;
  // The failed allocation leaves its error pending on purpose. The render must not take it for one
  // of its own, so it can't simply ask for the last error at the end.
  ASSERT_NE(cudaMalloc(&p, ~size_t{0} >> 1), cudaSuccess);
  const Cloud c = FewParticles();
  std::vector<float> image;
  std::string error;
  EXPECT_TRUE(TnVolumeRender(SmallRender(c), image, error)) << error;
}

}  // namespace
