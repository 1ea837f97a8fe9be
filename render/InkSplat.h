/*
 * Adds one particle to the accumulation as six sums per covered pixel, three of scattered light
 * and three of extinction. SplatParticle rejects what cannot be seen before it does the costly
 * work, then reads the light and view depths through SampleGrid and spreads the result over a disc
 * or over four pixels. The depth grids and the matte buffer must be complete beforehand and are
 * only read here. Many particles may hit one pixel at once, hence the atomic additions.
 */
#pragma once
// One render particle's share of the image: projection, matte test, lighting through the optical
// depth grids and the footprint. Written once for the kernel and for plain host loops.
#include <cstdint>

#include "gpu/Cuda.h"
#include "render/IxoInkKernels.h"

namespace ink {

__device__ __forceinline__ float Dot3(const float* a, float x, float y, float z) {
  return a[0] * x + a[1] * y + a[2] * z;
}

// Cell of coordinate p along one axis by truncation; -1 outside the grid (NaN included).
__device__ __forceinline__ int CellOf(float p, const GridInfo& g) {
  const float u = (g.halfExtent + p) / g.cell;
  if (!(u > -1.0f && u < static_cast<float>(g.n))) return -1;
  const int i = static_cast<int>(u);
  return i < g.n ? i : -1;
}

// x runs fastest and z slowest: with n = 192, cell (1, 2, 3) is at (3 * 192 + 2) * 192 + 1 =
// 110977.
__device__ __forceinline__ std::int64_t CellIndex(int x, int y, int z, int n) {
  return (static_cast<std::int64_t>(z) * n + y) * n + x;
}

// Trilinear, cell-centred; cells outside the grid add nothing (no renormalisation).
__device__ __forceinline__ float SampleGrid(const float* grid, const GridInfo& g, ixo::Vec p) {
  // The half cell moves whole numbers onto cell centres. With a half extent of 50 and cells of
  // 0.5, p.x = 0.1 gives 99.7, so cell 99 weighs 0.3 and cell 100 weighs 0.7.
  const float u[3] = {(g.halfExtent + p.x) / g.cell - 0.5f, (g.halfExtent + p.y) / g.cell - 0.5f,
                      (g.halfExtent + p.z) / g.cell - 0.5f};
  int i0[3];
  float f[3];
  for (int a = 0; a < 3; ++a) {
    // Tested before the cast to int, which is undefined for NaN and for values out of range.
    if (!(u[a] > -1.0f && u[a] < static_cast<float>(g.n))) return 0.0f;
    // Floor, not truncation: -0.3 must give cell -1 and fraction 0.7, so that cell 0 gets 0.7 and
    // the missing neighbour is skipped.
    const float fl = floorf(u[a]);
    i0[a] = static_cast<int>(fl);
    f[a] = u[a] - fl;
  }
  float sum = 0.0f;
  for (int dz = 0; dz < 2; ++dz) {
    const int z = i0[2] + dz;
    if (z < 0 || z >= g.n) continue;
    const float wz = dz ? f[2] : 1.0f - f[2];
    for (int dy = 0; dy < 2; ++dy) {
      const int y = i0[1] + dy;
      if (y < 0 || y >= g.n) continue;
      const float wy = dy ? f[1] : 1.0f - f[1];
      for (int dx = 0; dx < 2; ++dx) {
        const int x = i0[0] + dx;
        if (x < 0 || x >= g.n) continue;
        const float wx = dx ? f[0] : 1.0f - f[0];
        sum += wx * wy * wz * grid[CellIndex(x, y, z, g.n)];
      }
    }
  }
  return sum;
}

// Pixel centres fall on integers; y grows downward.
__device__ __forceinline__ void ScreenOf(float right, float up, float z, float tanH, float tanV,
                                         int width, int height, float* outX, float* outY) {
  *outX = ((right / (z * tanH)) * 0.5f + 0.5f) * static_cast<float>(width) - 0.5f;
  *outY = (0.5f - (up / (z * tanV)) * 0.5f) * static_cast<float>(height) - 0.5f;
}

/// Adds a render particle (position p, density d, linear colour c) into the accumulation, six
/// floats a pixel, by atomic additions.
__device__ __forceinline__ void SplatParticle(ixo::Vec p, float d, ixo::Vec c, const GridInfo& g,
                                              const float* lightDepth, const float* viewDepth,
                                              const SplatArgs& a, float* accumulation) {
  // Written as a negated comparison, so a NaN density is dropped as well; the depth and screen
  // tests below do the same.
  if (!(d > 1e-5f)) return;
  const Camera& cam = a.camera;
  const float vx = p.x - cam.pos[0], vy = p.y - cam.pos[1], vz = p.z - cam.pos[2];
  const float z = Dot3(cam.forward, vx, vy, vz);
  if (!(z >= kNearZ)) return;
  float x, y;
  ScreenOf(Dot3(cam.right, vx, vy, vz), Dot3(cam.up, vx, vy, vz), z, cam.tanHalfFov, a.tanVertical,
           a.width, a.height, &x, &y);
  const float w = static_cast<float>(a.width), hgt = static_cast<float>(a.height);
  // The margin of one pixel keeps particles centred just outside whose four-pixel footprint still
  // reaches the border.
  if (!(x >= -1.0f && y >= -1.0f && x <= w && y <= hgt)) return;
  if (a.matteDepth) {
    // Nearest pixel, clamped because the margin above lets x and y lie slightly outside the image.
    const int mx = min(max(static_cast<int>(x + 0.5f), 0), a.width - 1);
    const int my = min(max(static_cast<int>(y + 0.5f), 0), a.height - 1);
    const std::int64_t at = 2 * (static_cast<std::int64_t>(my) * a.width + mx);
    if (z > __int_as_float(a.matteDepth[at])) return;
  }
  // Width of one pixel in metres at depth z: 100 m away with a tangent of 0.5 and 1000 pixels it
  // is 0.1 m. Dividing by its square spreads the particle over the pixel's area, so nearer
  // particles, which cover more pixels, add less to each.
  const float s = 2.0f * z * cam.tanHalfFov / w;
  const float wa = d * a.weight / (s * s);

  const float col[3] = {c.x, c.y, c.z};
  const std::int64_t cells = static_cast<std::int64_t>(g.n) * g.n * g.n;
  // One mean for all channels, so shadows dim the light without tinting it.
  const float meanAbsorb = (a.absorb[0] + a.absorb[1] + a.absorb[2]) / 3.0f;
  float light[3] = {a.ambient[0], a.ambient[1], a.ambient[2]};
  for (int j = 0; j < a.lightCount; ++j) {
    const float tau = SampleGrid(lightDepth + j * cells, g, p);
    const float t = expf(-a.selfShadow * meanAbsorb * tau);
    for (int ch = 0; ch < 3; ++ch) light[ch] += a.lightColour[j][ch] * t;
  }
  const float tauV = SampleGrid(viewDepth, g, p);
  float add[6];
  for (int ch = 0; ch < 3; ++ch) {
    // Extinction follows from the colour: a channel at 1 absorbs nothing, one at 0.5 gets about
    // 0.35. The lower clamp keeps the logarithm finite for black, at about 2.34.
    const float k = -0.508f * logf(fminf(fmaxf(col[ch], 0.01f), 1.0f));
    const float trans = expf(-k * tauV);
    add[ch] = wa * col[ch] * light[ch] * a.scatterAmount * trans;
    add[3 + ch] = wa * k;
  }

  const float r = a.pointSize * 0.5f;
  // Point sizes above 1.5 pixels draw a disc around the nearest pixel; smaller ones fall through
  // to the bilinear splat.
  if (r > 0.75f) {
    const int rr = min(static_cast<int>(ceilf(r)), kMaxFootprintRadius);
    const int cx = static_cast<int>(roundf(x)), cy = static_cast<int>(roundf(y));
    const float invR2 = 1.0f / (r * r);
    // Summed over the whole disc, including pixels off the image, so a disc cut by the border
    // loses that share instead of brightening the rest. A point size of 4 covers 13 pixels.
    float sum = 0.0f;
    for (int dy = -rr; dy <= rr; ++dy)
      for (int dx = -rr; dx <= rr; ++dx) {
        const float q = static_cast<float>(dx * dx + dy * dy) * invR2;
        if (q <= 1.0f) sum += a.footprintPeak * expf(-3.0f * q) + (1.0f - a.footprintPeak);
      }
    const float norm = a.footprintGain / fmaxf(sum, 1e-6f);
    for (int dy = -rr; dy <= rr; ++dy) {
      const int py = cy + dy;
      if (py < 0 || py >= a.height) continue;
      for (int dx = -rr; dx <= rr; ++dx) {
        const int px = cx + dx;
        if (px < 0 || px >= a.width) continue;
        const float q = static_cast<float>(dx * dx + dy * dy) * invR2;
        if (q > 1.0f) continue;
        // The profile falls from 1 at the centre to about 0.525 at the rim for a peak of 0.5; norm
        // makes the full disc add up to footprintGain.
        const float k = (a.footprintPeak * expf(-3.0f * q) + (1.0f - a.footprintPeak)) * norm;
        float* acc = accumulation + 6 * (static_cast<std::int64_t>(py) * a.width + px);
        for (int v = 0; v < 6; ++v) atomicAdd(&acc[v], add[v] * k);
      }
    }
    return;
  }
  // Splits the particle over four pixels by its fractional position, so it moves smoothly between
  // them. At x = 10.25, y = 5.5, pixel 10 gets 0.375 and pixel 11 gets 0.125 in both rows 5 and 6.
  const float fx0 = floorf(x), fy0 = floorf(y);
  const int x0 = static_cast<int>(fx0), y0 = static_cast<int>(fy0);
  const float fx = x - fx0, fy = y - fy0;
  for (int j = 0; j < 2; ++j) {
    const int py = y0 + j;
    if (py < 0 || py >= a.height) continue;
    const float wy = j ? fy : 1.0f - fy;
    for (int k = 0; k < 2; ++k) {
      const int px = x0 + k;
      if (px < 0 || px >= a.width) continue;
      const float wgt = (k ? fx : 1.0f - fx) * wy;
      float* acc = accumulation + 6 * (static_cast<std::int64_t>(py) * a.width + px);
      for (int v = 0; v < 6; ++v) atomicAdd(&acc[v], add[v] * wgt);
    }
  }
}

}  // namespace ink
