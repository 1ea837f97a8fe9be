#pragma once
// The volume look's per-point and per-pixel math, shared by its kernels and by host code that
// runs the same march without the GPU layer.
#include <cstdint>
#include <cstring>

#include "gpu/Cuda.h"
#include "render/VolumeKernels.h"

namespace tn {

TN_HDI V3 VolumeAdd(V3 a, V3 b, float s) {
  return V3{a.x + s * b.x, a.y + s * b.y, a.z + s * b.z};
}
TN_HDI float VolumeDot(V3 a, V3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

/// The eight cells around a point for cell-centred trilinear sampling, found once and read from
/// every grid: a corner outside the grid gets weight 0 (and index 0, so that reads stay inside).
struct VolumeCorners {
  std::int64_t at[8];
  float w[8];
};

TN_HDI void VolumeFindCorners(Grid g, V3 p, VolumeCorners& c) {
  const float inv = 1.0f / g.cell;
  const float u[3] = {(p.x - g.origin) * inv - 0.5f, (p.y - g.origin) * inv - 0.5f,
                      (p.z - g.origin) * inv - 0.5f};
  const float nf = static_cast<float>(g.n);
  // Beyond (-1, n) no corner is inside; written so that NaN falls outside too and every floor
  // below fits an int.
  if (!(u[0] > -1.0f && u[0] < nf && u[1] > -1.0f && u[1] < nf && u[2] > -1.0f && u[2] < nf)) {
    for (int k = 0; k < 8; ++k) {
      c.at[k] = 0;
      c.w[k] = 0.0f;
    }
    return;
  }
  int i0[3];
  float f[3];
  for (int a = 0; a < 3; ++a) {
    const float b = floorf(u[a]);
    i0[a] = static_cast<int>(b);
    f[a] = u[a] - b;
  }
  const std::int64_t n = g.n;
  if (i0[0] >= 0 && i0[0] < g.n - 1 && i0[1] >= 0 && i0[1] < g.n - 1 && i0[2] >= 0 &&
      i0[2] < g.n - 1) {
    // All eight inside, the common case: no test per corner.
    const std::int64_t base = (i0[2] * n + i0[1]) * n + i0[0];
    const float wx[2] = {1.0f - f[0], f[0]}, wy[2] = {1.0f - f[1], f[1]},
                wz[2] = {1.0f - f[2], f[2]};
    for (int k = 0; k < 8; ++k) {
      const int dx = k & 1, dy = (k >> 1) & 1, dz = k >> 2;
      c.at[k] = base + dx + dy * n + dz * n * n;
      c.w[k] = wx[dx] * wy[dy] * wz[dz];
    }
    return;
  }
  for (int k = 0; k < 8; ++k) {
    const int x = i0[0] + (k & 1), y = i0[1] + ((k >> 1) & 1), z = i0[2] + (k >> 2);
    const bool inside = x >= 0 && x < g.n && y >= 0 && y < g.n && z >= 0 && z < g.n;
    const float w = ((k & 1) ? f[0] : 1.0f - f[0]) * (((k >> 1) & 1) ? f[1] : 1.0f - f[1]) *
                    ((k >> 2) ? f[2] : 1.0f - f[2]);
    c.at[k] = inside ? (z * n + y) * n + x : 0;
    c.w[k] = inside ? w : 0.0f;
  }
}

TN_HDI float VolumeRead(const float* grid, const VolumeCorners& c) {
  float sum = 0.0f;
  for (int k = 0; k < 8; ++k) sum += c.w[k] * grid[c.at[k]];
  return sum;
}

TN_HDI float VolumeSample(const float* grid, Grid g, V3 p) {
  VolumeCorners c;
  VolumeFindCorners(g, p, c);
  return VolumeRead(grid, c);
}

/// The particle's weight near the cube's faces: 1 inside 72 % of the half extent (Chebyshev
/// distance from the centre), falling linearly to 0 at the faces.
TN_HDI float VolumeEdgeFade(Grid g, V3 p) {
  const float half = 0.5f * static_cast<float>(g.n) * g.cell;
  const float m = g.origin + half;
  const float r = fmaxf(fabsf(p.x - m), fmaxf(fabsf(p.y - m), fabsf(p.z - m))) / half;
  return r < 0.72f ? 1.0f : fmaxf(0.0f, (1.0f - r) / 0.28f);
}

/// Henyey-Greenstein lobe.
TN_HDI float VolumeHG(float g, float mu) {
  const float d = 1.0f + g * g - 2.0f * g * mu;
  return (1.0f - g * g) / (4.0f * 3.14159265358979f * d * sqrtf(d));
}

/// The part [t0, t1) of the ray from `cam` along unit `d` inside the grid's cube and before
/// `far`; false when that part is empty.
TN_HDI bool VolumeRaySpan(Grid g, V3 cam, V3 d, float far, float& t0, float& t1) {
  const float lo = g.origin, hi = g.origin + static_cast<float>(g.n) * g.cell;
  const float o[3] = {cam.x, cam.y, cam.z}, dir[3] = {d.x, d.y, d.z};
  t0 = 0.0f;
  t1 = fminf(1e30f, far);
  for (int a = 0; a < 3; ++a) {
    if (fabsf(dir[a]) < 1e-9f) {
      if (o[a] < lo || o[a] > hi) return false;
      continue;
    }
    const float ta = (lo - o[a]) / dir[a], tb = (hi - o[a]) / dir[a];
    t0 = fmaxf(t0, fminf(ta, tb));
    t1 = fminf(t1, fmaxf(ta, tb));
  }
  return t1 > t0;
}

/// One pixel of the march: single scattering toward the light and the sky through the blurred
/// grids, over the background (or transparent black without one).
TN_HDI void VolumeMarchPixel(const float* density, const float* sumR, const float* sumG,
                             const float* sumB, const float* lightDepth, const float* skyDepth,
                             Grid g, V3 cam, V3 right, V3 up, V3 forward, float tanHalfFov,
                             float tanVertical, int width, int height, const std::uint32_t* matte,
                             V3 lightDir, V3 lightColour, V3 ambient, float albedo,
                             const float* background, float* image, int px, int py) {
  const std::int64_t pixel = static_cast<std::int64_t>(py) * width + px;
  const float a =
      ((static_cast<float>(px) + 0.5f) / static_cast<float>(width) * 2.0f - 1.0f) * tanHalfFov;
  const float b =
      (1.0f - 2.0f * (static_cast<float>(py) + 0.5f) / static_cast<float>(height)) * tanVertical;
  const V3 rayD = VolumeAdd(VolumeAdd(forward, right, a), up, b);
  const float l = sqrtf(VolumeDot(rayD, rayD));
  const V3 d = V3{rayD.x / l, rayD.y / l, rayD.z / l};
  float far = 1e30f;
  if (matte != nullptr) {
    float depth;  // float bits; memcpy serves host and device alike
    memcpy(&depth, &matte[pixel], sizeof depth);
    far = l * depth;
  }
  float T = 1.0f;
  float C[3] = {0.0f, 0.0f, 0.0f};
  float t0 = 0.0f, t1 = 0.0f;
  if (VolumeRaySpan(g, cam, d, far, t0, t1)) {
    const float s = 0.6f * g.cell;
    const float mu = VolumeDot(lightDir, d);
    const float phase =
        4.0f * 3.14159265358979f * (0.7f * VolumeHG(0.6f, mu) + 0.3f * VolumeHG(-0.25f, mu));
    const unsigned jitter =
        (static_cast<unsigned>(px) * 1973u + static_cast<unsigned>(py) * 9277u) & 1023u;
    const float start = t0 + s * (static_cast<float>(jitter) / 1024.0f);
    const float amb[3] = {ambient.x, ambient.y, ambient.z};
    const float sun[3] = {lightColour.x, lightColour.y, lightColour.z};
    // Steps are counted rather than added up, so that a far camera, whose t would not move by
    // a small step, still ends the march.
    for (int k = 0;; ++k) {
      const float t = start + s * static_cast<float>(k);
      if (!(t < t1)) break;
      VolumeCorners c;
      VolumeFindCorners(g, VolumeAdd(cam, d, t), c);
      const float rho = VolumeRead(density, c);
      if (!(rho >= 1e-5f)) continue;
      const float colour[3] = {VolumeRead(sumR, c) / rho, VolumeRead(sumG, c) / rho,
                               VolumeRead(sumB, c) / rho};
      const float sky = expf(-0.6f * VolumeRead(skyDepth, c));
      const float lit = phase * expf(-VolumeRead(lightDepth, c)) *
                        (0.35f + 0.65f * (1.0f - expf(-2.0f * rho * g.cell)));
      const float alpha = 1.0f - expf(-rho * s);
      for (int ch = 0; ch < 3; ++ch)
        C[ch] += T * alpha * albedo * colour[ch] * (amb[ch] * sky + sun[ch] * lit);
      T *= 1.0f - alpha;
      if (T < 0.004f) {
        T = 0.0f;
        break;
      }
    }
  }
  float* out = image + 4 * pixel;
  if (background != nullptr) {
    const float* bg = background + 4 * pixel;
    for (int ch = 0; ch < 3; ++ch) out[ch] = T * bg[ch] + C[ch];
    out[3] = T * bg[3] + (1.0f - T);
  } else {
    for (int ch = 0; ch < 3; ++ch) out[ch] = C[ch];
    out[3] = 1.0f - T;
  }
}

}  // namespace tn
