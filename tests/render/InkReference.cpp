/*
 * Computes on the host, in plain loops, the image the device renderer is compared with, and holds
 * the helpers the ink tests share. ReferenceImage sorts particles into a density grid, has March
 * turn it into optical depth toward the lights and the camera, splats lit colour and absorption
 * into an accumulation buffer, and blends that over the background. DeviceParticles uploads
 * particles and hands them out in chunks. InkTest notes the device bytes in use before a test and
 * checks them afterwards, leaving out the process-wide state that StateBytes measures.
 */
#include "tests/render/InkReference.h"

#include <algorithm>
#include <cmath>

#include "render/InkExpand.h"

namespace inktest {
namespace {

// A cube of n cells a side over [-h, h] on each axis, with cell edge e. Whoever builds one must
// keep e = 2h / n: 32 cells over a half extent of 2 give 0.125.
struct Grid {
  int n;
  float h, e;
};

// Truncation toward zero; -1 outside.
int Cell(const Grid& g, float p) {
  const float u = (g.h + p) / g.e;
  // Values between -1 and 0 pass and truncate to cell 0, so the lowest cell reaches one edge
  // beyond the face. With h = 2 and e = 0.125, p = -2.1 gives u = -0.8 and cell 0, while p = 2
  // gives u = 32 and -1. The negated test also turns NaN away before the cast.
  if (!(u > -1.0f && u < static_cast<float>(g.n))) return -1;
  const int i = static_cast<int>(u);
  return i < g.n ? i : -1;
}

// x runs fastest, then y, then z: with n = 32, cell (1, 2, 3) is 3 * 1024 + 2 * 32 + 1 = 3137.
size_t Index(const Grid& g, int x, int y, int z) {
  return (static_cast<size_t>(z) * g.n + y) * g.n + x;
}

float At(const Grid& g, const std::vector<float>& grid, float x, float y, float z) {
  const int ix = Cell(g, x), iy = Cell(g, y), iz = Cell(g, z);
  return ix < 0 || iy < 0 || iz < 0 ? 0.0f : grid[Index(g, ix, iy, iz)];
}

// Trilinear interpolation between cell centres; the shift by 0.5 makes u whole at a centre.
// Corners outside the grid are dropped without rescaling the other weights, so values fade toward
// the border: on a face, half the weight is lost.
double Sample(const Grid& g, const std::vector<float>& grid, ixo::Vec p) {
  const float u[3] = {(g.h + p.x) / g.e - 0.5f, (g.h + p.y) / g.e - 0.5f, (g.h + p.z) / g.e - 0.5f};
  double sum = 0.0;
  for (int c = 0; c < 8; ++c) {
    int idx[3];
    double w = 1.0;
    for (int a = 0; a < 3; ++a) {
      // Bits 0, 1 and 2 of c choose the lower or upper neighbour in x, y and z: c = 5 is upper x,
      // lower y, upper z.
      const int bit = (c >> a) & 1;
      const float i0 = std::floor(u[a]);
      idx[a] = static_cast<int>(i0) + bit;
      const double f = u[a] - i0;
      w *= bit ? f : 1.0 - f;
    }
    if (idx[0] < 0 || idx[1] < 0 || idx[2] < 0 || idx[0] >= g.n || idx[1] >= g.n || idx[2] >= g.n)
      continue;
    sum += w * grid[Index(g, idx[0], idx[1], idx[2])];
  }
  return sum;
}

// Walks from each cell's centre in steps of one cell edge and sums density times edge. With
// towardPoint the walk aims at point and stops short of it; otherwise it follows direction, which
// must have unit length for a step to be one edge long.
std::vector<float> March(const Grid& g, const std::vector<float>& density, ixo::Vec direction,
                         ixo::Vec point, bool towardPoint) {
  std::vector<float> out(density.size());
  for (int z = 0; z < g.n; ++z)
    for (int y = 0; y < g.n; ++y)
      for (int x = 0; x < g.n; ++x) {
        float q[3] = {g.e * (x + 0.5f) - g.h, g.e * (y + 0.5f) - g.h, g.e * (z + 0.5f) - g.h};
        float dir[3] = {direction.x, direction.y, direction.z};
        float limit = INFINITY;
        if (towardPoint) {
          const float v[3] = {point.x - q[0], point.y - q[1], point.z - q[2]};
          limit = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
          // The floor avoids dividing by zero when a cell's centre is the point itself. The limit
          // is then 0 and no step is taken.
          for (int a = 0; a < 3; ++a) dir[a] = v[a] / std::max(1e-6f, limit);
        }
        // The ray starts in the middle of its own cell, so that cell counts for half an edge.
        double tau = 0.5 * g.e * density[Index(g, x, y, z)];
        int steps = 0;
        // covered is the distance of the sample about to be taken. With an edge of 0.125 and a
        // limit of 0.3, samples fall at 0.125 and 0.25. The cap of 4n steps ends the walk for a
        // zero direction, which would never leave the grid.
        for (float covered = g.e; covered < limit && steps < 4 * g.n; covered += g.e, ++steps) {
          for (int a = 0; a < 3; ++a) q[a] += g.e * dir[a];
          if (std::fabs(q[0]) > g.h || std::fabs(q[1]) > g.h || std::fabs(q[2]) > g.h) break;
          tau += g.e * At(g, density, q[0], q[1], q[2]);
        }
        out[Index(g, x, y, z)] = static_cast<float>(tau);
      }
  return out;
}

float Dot(const float* a, float x, float y, float z) {
  return a[0] * x + a[1] * y + a[2] * z;
}

}  // namespace

std::vector<float> ReferenceDepth(int n, float h, const std::vector<float>& density,
                                  ixo::Vec direction, ixo::Vec point, bool towardPoint) {
  return March(Grid{n, h, 2.0f * h / static_cast<float>(n)}, density, direction, point,
               towardPoint);
}

std::vector<float> ReferenceImage(const InkSettings& s, const Particles& parts, float weight) {
  const int W = s.width, H = s.height;
  const int n = std::max(32, std::min(512, s.shadowGrid));
  const float h = std::max(s.gridHalfExtent, s.halfExtent);
  const Grid g{n, h, 2.0f * h / static_cast<float>(n)};

  std::vector<std::vector<float>> lightDir, lightColour;
  // The floor on the length leaves a zero direction at zero and avoids a division by zero.
  const auto addLight = [&](const float* d, const float* c) {
    const float len = std::max(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 1e-12f);
    lightDir.push_back({d[0] / len, d[1] / len, d[2] / len});
    lightColour.push_back({c[0], c[1], c[2]});
  };
  if (s.lightCount < 1) {
    const float c[3] = {s.lightIntensity, s.lightIntensity, s.lightIntensity};
    addLight(s.defaultLightDir, c);
  } else {
    for (int j = 0; j < std::min(s.lightCount, 8); ++j)
      addLight(s.lights[j].dir, s.lights[j].colour);
  }

  std::vector<float> density(static_cast<size_t>(n) * n * n, 0.0f);
  // Dividing by the cell's volume turns weight into density: an edge of 0.125 multiplies it by
  // 512.
  const float gridWeight = weight / (g.e * g.e * g.e);
  for (size_t i = 0; i < parts.positions.size(); ++i) {
    const ixo::Vec p = parts.positions[i];
    const int x = Cell(g, p.x), y = Cell(g, p.y), z = Cell(g, p.z);
    if (x >= 0 && y >= 0 && z >= 0) density[Index(g, x, y, z)] += parts.densities[i] * gridWeight;
  }
  std::vector<std::vector<float>> lightTau;
  for (const auto& d : lightDir)
    lightTau.push_back(March(g, density, ixo::Vec{d[0], d[1], d[2]}, {}, false));
  const std::vector<float> viewTau =
      March(g, density, {}, ixo::Vec{s.camPos[0], s.camPos[1], s.camPos[2]}, true);

  // Six sums per pixel: scattered light in three channels, then absorption in three.
  std::vector<double> acc(6 * static_cast<size_t>(W) * H, 0.0);
  const float tanV = static_cast<float>(H) * s.tanHalfFov / static_cast<float>(W);
  const double meanAbsorb = (s.absorb[0] + s.absorb[1] + s.absorb[2]) / 3.0;
  for (size_t i = 0; i < parts.positions.size(); ++i) {
    const float d = parts.densities[i];
    // Very faint particles are left out of the image, though they have already been counted in the
    // density grid.
    if (d <= 1e-5f) continue;
    const ixo::Vec p = parts.positions[i];
    const float v[3] = {p.x - s.camPos[0], p.y - s.camPos[1], p.z - s.camPos[2]};
    const float z = Dot(s.camForward, v[0], v[1], v[2]);
    // Drops what is behind or almost at the camera, before the divisions by z below.
    if (z < 0.001f) continue;
    const float x =
        ((Dot(s.camRight, v[0], v[1], v[2]) / (z * s.tanHalfFov)) * 0.5f + 0.5f) * W - 0.5f;
    const float y = (0.5f - (Dot(s.camUp, v[0], v[1], v[2]) / (z * tanV)) * 0.5f) * H - 0.5f;
    // Whole coordinates are pixel centres, so x = -1 is one pixel left of the first column. A
    // centre beyond this margin drops the particle, whatever its footprint.
    if (x < -1.0f || y < -1.0f || x > W || y > H) continue;
    // The width of a pixel at this depth. With W = 8, tanHalfFov = 0.5 and z = 2 it is 0.25, so
    // the weight is spread by a factor of 16.
    const double px = 2.0 * z * s.tanHalfFov / W;
    const double w = d * static_cast<double>(weight) / (px * px);
    const double c[3] = {parts.colours[i].x, parts.colours[i].y, parts.colours[i].z};
    double L[3] = {s.ambient, s.ambient, s.ambient};
    for (size_t j = 0; j < lightDir.size(); ++j) {
      // Light is dimmed by the mean absorption, equally in all channels. The dimming toward the
      // camera below is per channel.
      const double t = std::exp(-s.selfShadow * meanAbsorb * Sample(g, lightTau[j], p));
      for (int ch = 0; ch < 3; ++ch) L[ch] += lightColour[j][ch] * t;
    }
    const double tauV = Sample(g, viewTau, p);
    double add[6];
    for (int ch = 0; ch < 3; ++ch) {
      // The clamp keeps the logarithm finite: a black channel absorbs with about 2.34, a channel
      // at 1 or above with nothing.
      const double k = -0.508 * std::log(std::clamp(c[ch], 0.01, 1.0));
      add[ch] = w * c[ch] * L[ch] * s.scatterAmount * std::exp(-k * tauV);
      add[3 + ch] = w * k;
    }
    // A share that falls outside the image is lost and not passed on to other pixels.
    const auto put = [&](int qx, int qy, double share) {
      if (qx < 0 || qy < 0 || qx >= W || qy >= H) return;
      for (int k = 0; k < 6; ++k) acc[6 * (static_cast<size_t>(qy) * W + qx) + k] += add[k] * share;
    };
    const double r = s.pointSize / 2.0;
    // Point sizes above 1.5 get a round footprint about the nearest pixel; smaller ones are shared
    // bilinearly by four pixels.
    if (r > 0.75) {
      const int R = std::min(static_cast<int>(std::ceil(r)), 32);
      const int cx = static_cast<int>(std::round(x)), cy = static_cast<int>(std::round(y));
      const auto kernel = [&](int dx, int dy) {
        const double q = (dx * dx + dy * dy) / (r * r);
        return q <= 1.0 ? s.footprintPeak * std::exp(-3.0 * q) + (1.0 - s.footprintPeak) : 0.0;
      };
      // The sum covers the whole footprint, including pixels off the image, so a particle at the
      // edge is not brightened to make up for its lost part.
      double S = 0.0;
      for (int dy = -R; dy <= R; ++dy)
        for (int dx = -R; dx <= R; ++dx) S += kernel(dx, dy);
      for (int dy = -R; dy <= R; ++dy)
        for (int dx = -R; dx <= R; ++dx) put(cx + dx, cy + dy, kernel(dx, dy) / std::max(S, 1e-6));
    } else {
      // floor and not a cast, because x and y may be as low as -1. x = 3.25 gives 0.75 to column 3
      // and 0.25 to column 4.
      const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
      const double fx = x - std::floor(x), fy = y - std::floor(y);
      put(x0, y0, (1 - fx) * (1 - fy));
      put(x0 + 1, y0, fx * (1 - fy));
      put(x0, y0 + 1, (1 - fx) * fy);
      put(x0 + 1, y0 + 1, fx * fy);
    }
  }

  std::vector<float> image(4 * static_cast<size_t>(W) * H);
  for (int py = 0; py < H; ++py)
    for (int px = 0; px < W; ++px) {
      // The last column and row blend 0.1 % of their neighbour; a one-pixel side only itself.
      const float sx = std::max(std::min(static_cast<float>(px), W - 1.001f), 0.0f);
      const float sy = std::max(std::min(static_cast<float>(py), H - 1.001f), 0.0f);
      const int x0 = static_cast<int>(sx), y0 = static_cast<int>(sy);
      // For a side of one pixel both neighbours are pixel 0, which keeps the reads inside the
      // buffer.
      const int x1 = std::min(x0 + 1, W - 1), y1 = std::min(y0 + 1, H - 1);
      const double fx = sx - x0, fy = sy - y0;
      double a[6];
      for (int k = 0; k < 6; ++k) {
        const auto v = [&](int qx, int qy) {
          return acc[6 * (static_cast<size_t>(qy) * W + qx) + k];
        };
        a[k] = (v(x0, y0) * (1 - fx) + v(x1, y0) * fx) * (1 - fy) +
               (v(x0, y1) * (1 - fx) + v(x1, y1) * fx) * fy;
      }
      const double alpha = 1.0 - std::exp(-(a[3] + a[4] + a[5]) / 3.0);
      const size_t o = 4 * (static_cast<size_t>(py) * W + px);
      double B[3] = {0, 0, 0}, outAlpha = 1.0;
      // Background pixels take precedence over the transparent setting. In the transparent case B
      // stays zero, so the colour is the scattered light alone.
      if (s.backgroundPixels) {
        for (int ch = 0; ch < 3; ++ch) B[ch] = s.backgroundPixels[o + ch];
        outAlpha = std::max(alpha, static_cast<double>(s.backgroundPixels[o + 3]));
      } else if (s.transparent == 1) {
        outAlpha = alpha;
      } else {
        for (int ch = 0; ch < 3; ++ch) B[ch] = s.backgroundColour[ch];
      }
      for (int ch = 0; ch < 3; ++ch)
        image[o + ch] = static_cast<float>(B[ch] * std::exp(-a[3 + ch]) + a[ch]);
      image[o + 3] = static_cast<float>(outAlpha);
    }
  return image;
}

DeviceParticles::DeviceParticles(const Particles& p)
    : count_(static_cast<std::int64_t>(p.positions.size())) {
  const size_t n = p.positions.size();
  void* a = nullptr;
  void* b = nullptr;
  void* c = nullptr;
  // EXPECT is used because ASSERT returns from the function, which a constructor cannot do with a
  // value.
  EXPECT_EQ(cudaMalloc(&a, n * sizeof(ixo::Vec)), cudaSuccess);
  EXPECT_EQ(cudaMalloc(&b, n * sizeof(ixo::Vec)), cudaSuccess);
  EXPECT_EQ(cudaMalloc(&c, n * sizeof(float)), cudaSuccess);
  positions_ = static_cast<ixo::Vec*>(a);
  colours_ = static_cast<ixo::Vec*>(b);
  densities_ = static_cast<float*>(c);
  EXPECT_EQ(cudaMemcpy(a, p.positions.data(), n * sizeof(ixo::Vec), cudaMemcpyHostToDevice),
            cudaSuccess);
  EXPECT_EQ(cudaMemcpy(b, p.colours.data(), n * sizeof(ixo::Vec), cudaMemcpyHostToDevice),
            cudaSuccess);
  EXPECT_EQ(cudaMemcpy(c, p.densities.data(), n * sizeof(float), cudaMemcpyHostToDevice),
            cudaSuccess);
}

DeviceParticles::~DeviceParticles() {
  cudaFree(positions_);
  cudaFree(colours_);
  cudaFree(densities_);
}

// The chunk size is rounded up: 10 particles in 3 chunks give 4, 4 and 2, and there may be fewer
// chunks than asked for. chunks must not be 0. The source keeps no position between calls, so each
// pass sees all particles again, but it reads this object's buffers and must not outlive it.
InkChunkSource DeviceParticles::Source(int chunks) const {
  return [this, chunks](const InkChunkConsumer& consume, std::string&) {
    const std::int64_t per = std::max<std::int64_t>(1, (count_ + chunks - 1) / chunks);
    for (std::int64_t first = 0; first < count_; first += per) {
      const std::int64_t b = std::min(per, count_ - first);
      if (!consume(ink::Chunk{positions_ + first, densities_ + first, b, first, colours_ + first}))
        return false;
    }
    return true;
  };
}

// Grid capacities count cells, with one light grid for each light of the light capacity. The other
// capacities count 4-byte elements, and a buffer that exists counts as at least one. This has to
// agree with how the renderer allocates, or the leak checks built on it go wrong.
size_t StateBytes(const InkRenderState& s) {
  const auto bytes = [](const void* p, size_t capacity) {
    return p ? std::max<size_t>(capacity, 1) * 4 : 0;
  };
  size_t total = 0;
  if (s.densityGrid) total += s.gridCapacity * 4;
  if (s.viewDepth) total += s.gridCapacity * 4;
  if (s.lightDepth) total += s.gridCapacity * s.lightCapacity * 4;
  total += bytes(s.image, s.imageCapacity) + bytes(s.accumulation, s.accumulationCapacity) +
           bytes(s.background, s.backgroundCapacity) + bytes(s.matteDepth, s.matteDepthCapacity) +
           bytes(s.matteTriangles, s.matteTriangleCapacity);
  return total;
}

// cudaFree accepts null, so a partly filled state is fine. The reset clears pointers and
// capacities together, which makes a second call harmless.
void FreeState(InkRenderState& s) {
  for (void* p : {static_cast<void*>(s.densityGrid), static_cast<void*>(s.lightDepth),
                  static_cast<void*>(s.viewDepth), static_cast<void*>(s.image),
                  static_cast<void*>(s.accumulation), static_cast<void*>(s.background),
                  static_cast<void*>(s.matteDepth), static_cast<void*>(s.matteTriangles)})
    cudaFree(p);
  s = InkRenderState{};
}

// Only the unit component of each camera axis is set here; the others keep their defaults. With
// tanHalfFov = 0.5 the view is 4 wide at depth 4.
InkSettings TestSettings(int width, int height, ixo::Vec pos) {
  InkSettings s;
  InkSettingsDefaults(s);
  s.width = width;
  s.height = height;
  s.camPos[0] = pos.x;
  s.camPos[1] = pos.y;
  s.camPos[2] = pos.z;
  s.camRight[0] = 1.0f;
  s.camUp[2] = 1.0f;
  s.camForward[1] = 1.0f;
  s.tanHalfFov = 0.5f;
  s.shadowGrid = 32;
  s.halfExtent = 2.0f;
  return s;
}

// Disarms leftover hooks and reads away a pending error, so an earlier test cannot fail this one.
// The process-wide state outlives tests and may grow during one, so its bytes are left out of the
// base.
void InkTest::SetUp() {
  gpu::test::Reset();
  cudaGetLastError();
  base_ = gpu::test::LiveBytes() - StateBytes(InkProcessState());
}

// state_ is freed before the bytes are compared, or its buffers would count as left behind.
void InkTest::TearDown() {
  FreeState(state_);
  gpu::test::Reset();
  EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "an error was left pending";
  EXPECT_EQ(gpu::test::LiveBytes() - StateBytes(InkProcessState()), base_)
      << "device memory left behind";
}

::testing::AssertionResult ImagesNear(const std::vector<float>& got, const std::vector<float>& want,
                                      double rel) {
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << got.size() << " floats, want " << want.size();
  for (size_t i = 0; i < got.size(); ++i) {
    const double a = got[i], b = want[i];
    // The tolerance scales with the larger value, 5e-6 at 0.5 for rel = 1e-5, and the tiny
    // constant serves values near zero. The negated comparison makes NaN fail.
    if (!(std::fabs(a - b) <= rel * std::max(std::fabs(a), std::fabs(b)) + 1e-12))
      return ::testing::AssertionFailure()
             << "pixel " << i / 4 << " channel " << i % 4 << ": " << a << ", want " << b;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace inktest
