/*
 * Turns weighted, coloured particles into a cube of density and then into a float RGBA image whose
 * colour is already scaled by coverage. RefGrids splats and blurs, and its result goes to
 * RefMarch, which reads colour and density along each pixel's ray and works out shadow depths from
 * the blurred density as it needs them. The stages share one grid layout: x runs fastest, and
 * values sit at cell centres. RefMatteDepth stands apart and finds triangle depths per pixel in
 * view space, the same kind of depth that RefMarch takes to end its rays.
 */
#pragma once
// The volume look computed plainly on the CPU, one stage at a time as the renderer describes
// it: splat, box blur, shadow marches and the ray march. Independent of the renderer's code.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "render/VolumeSettings.h"

namespace volumetest {

// The cube spans `origin` to `origin + n * cell` on all three axes. `sum` holds density times
// colour per channel, so a colour is read back as `sum / density`.
struct RefGrid {
  int n = 0;
  float origin = 0.0f, cell = 0.0f;
  std::vector<float> density, sum[3];

  size_t At(int x, int y, int z) const { return (static_cast<size_t>(z) * n + y) * n + x; }
  size_t Cells() const { return static_cast<size_t>(n) * n * n; }

  // Cell-centred trilinear sample of the cell values `at(x, y, z, index)`; cells outside
  // contribute nothing.
  template <class ValueAt>
  float Trilinear(const float p[3], ValueAt at) const {
    int i0[3];
    float f[3];
    for (int a = 0; a < 3; ++a) {
      // Cell i has its centre at u = i. With origin -1 and cell 0.5, p = -0.9 gives u = -0.3;
      // floor picks cell -1 with f = 0.7, where a plain cast would pick cell 0 and a negative
      // fraction.
      const float u = (p[a] - origin) / cell - 0.5f;
      i0[a] = static_cast<int>(std::floor(u));
      f[a] = u - std::floor(u);
    }
    float v = 0.0f;
    for (int dz = 0; dz < 2; ++dz)
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const int x = i0[0] + dx, y = i0[1] + dy, z = i0[2] + dz;
          // The weights of skipped cells are not shared out among the rest, so a sample on the
          // cube's face gets half the border cell's value and the volume fades out there.
          if (x < 0 || y < 0 || z < 0 || x >= n || y >= n || z >= n) continue;
          v += (dx ? f[0] : 1 - f[0]) * (dy ? f[1] : 1 - f[1]) * (dz ? f[2] : 1 - f[2]) *
               at(x, y, z, At(x, y, z));
        }
    return v;
  }
  float Sample(const std::vector<float>& g, const float p[3]) const {
    return Trilinear(p, [&g](int, int, int, size_t i) { return g[i]; });
  }
};

inline RefGrid RefSplat(const TnVolumeSettings& s) {
  RefGrid g;
  g.n = std::clamp(static_cast<int>(s.cells), 64, 512);
  g.origin = -s.halfExtent;
  g.cell = 2.0f * s.halfExtent / static_cast<float>(g.n);
  g.density.assign(g.Cells(), 0.0f);
  for (auto& c : g.sum) c.assign(g.Cells(), 0.0f);
  const float half = g.n * g.cell / 2.0f, m = g.origin + half;
  // Dividing by the cell's volume makes the deposit a density, so a finer grid changes the detail
  // but not the optical depth through a cloud.
  const float scale = s.density / (g.cell * g.cell * g.cell);
  for (int64_t i = 0; i < s.count; ++i) {
    const float* p = s.positions + 3 * i;
    const float r =
        std::max({std::fabs(p[0] - m), std::fabs(p[1] - m), std::fabs(p[2] - m)}) / half;
    // Fades particles out over the outer 28% of the half width, measured on the farthest axis, so
    // the cube's faces don't show. At r = 0.86 the ramp is 0.5, and squaring it below leaves a
    // quarter of the weight.
    const float fade = r < 0.72f ? 1.0f : std::max(0.0f, (1.0f - r) / 0.28f);
    // Drops particles on or beyond a face, which also keeps the float to int casts below within
    // the grid's range.
    if (fade <= 0.0f) continue;
    const float v = fade * fade * s.weights[i] * scale;
    int i0[3];
    float f[3];
    for (int a = 0; a < 3; ++a) {
      const float u = (p[a] - g.origin) / g.cell - 0.5f;
      i0[a] = static_cast<int>(std::floor(u));
      f[a] = u - std::floor(u);
    }
    for (int dz = 0; dz < 2; ++dz)
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const int x = i0[0] + dx, y = i0[1] + dy, z = i0[2] + dz;
          if (x < 0 || y < 0 || z < 0 || x >= g.n || y >= g.n || z >= g.n) continue;
          const float w = (dx ? f[0] : 1 - f[0]) * (dy ? f[1] : 1 - f[1]) * (dz ? f[2] : 1 - f[2]);
          g.density[g.At(x, y, z)] += v * w;
          // Uses the same weights as the density, so the ratio is a weighted mean: deposits of 1
          // with red 1 and 3 with red 0 give 1 / 4 = 0.25.
          for (int c = 0; c < 3; ++c) g.sum[c][g.At(x, y, z)] += v * w * s.colours[3 * i + c];
        }
  }
  return g;
}

// Three passes along one axis each equal a box of (2 * radius + 1) cells cubed, at a far lower
// cost per cell.
inline void RefBlur(std::vector<float>& grid, int n, int radius) {
  std::vector<float> out(grid.size());
  for (int axis = 0; axis < 3; ++axis) {
    for (int z = 0; z < n; ++z)
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
          int c[3] = {x, y, z};
          const int along = c[axis];
          float sum = 0.0f;
          int count = 0;
          for (int k = along - radius; k <= along + radius; ++k) {
            // Near a face the mean is taken over the cells that exist: at x = 0 with radius 2 it
            // covers three cells, not five, so borders don't darken.
            if (k < 0 || k >= n) continue;
            c[axis] = k;
            sum += grid[(static_cast<size_t>(c[2]) * n + c[1]) * n + c[0]];
            ++count;
          }
          out[(static_cast<size_t>(z) * n + y) * n + x] = count > 0 ? sum / count : 0.0f;
        }
    // The next axis must read this pass's result. What is left in `out` doesn't matter, as each
    // pass writes every cell.
    grid.swap(out);
  }
}

// Optical depth from cell (x, y, z) toward `dir`.
inline float RefShadowCell(const RefGrid& g, const float dir[3], int x, int y, int z) {
  const float lo = g.origin, hi = g.origin + g.n * g.cell, s = 1.5f * g.cell;
  float q[3] = {g.origin + g.cell * (x + 0.5f), g.origin + g.cell * (y + 0.5f),
                g.origin + g.cell * (z + 0.5f)};
  float tau = 0.0f;
  int steps = 0;
  // Past a depth of 30 the light left is about 1e-13, so the march can stop. The step limit ends
  // marches along a zero or very short `dir`; a unit one leaves the cube well before it.
  while (tau <= 30.0f && steps < 4 * g.n) {
    // Moves before sampling, so the first sample lies one step away from the cell's own centre.
    for (int a = 0; a < 3; ++a) q[a] += s * dir[a];
    ++steps;
    bool outside = false;
    for (int a = 0; a < 3; ++a) outside = outside || q[a] < lo || q[a] > hi;
    if (outside) break;
    tau += s * g.Sample(g.density, q);
  }
  return tau;
}

// A shadow grid filled on first read of each cell: the march reads few of them.
struct RefShadowGrid {
  const RefGrid* g = nullptr;
  float dir[3] = {0, 0, 0};
  // Filled from the const Sample, so one object must not be read by several threads at once. The
  // values hold only for the `g` and `dir` they were computed with.
  mutable std::vector<float> tau;
  mutable std::vector<bool> known;

  float Sample(const float p[3]) const {
    if (tau.empty()) tau.assign(g->Cells(), 0.0f), known.assign(g->Cells(), false);
    return g->Trilinear(p, [this](int x, int y, int z, size_t i) {
      // A separate flag is needed because a depth of 0 is a valid result and can't mark an
      // unfilled cell.
      if (!known[i]) tau[i] = RefShadowCell(*g, dir, x, y, z), known[i] = true;
      return tau[i];
    });
  }
};

/// The blurred grids and both shadow grids of a render.
struct RefVolume {
  RefGrid g;
  // RefGrids leaves their grid pointers null. A pointer to `g` stored here would still name the
  // old object after the struct is copied, so RefMarch sets it on its own copies.
  RefShadowGrid lightDepth, skyDepth;
};

inline RefVolume RefGrids(const TnVolumeSettings& s) {
  RefVolume v;
  v.g = RefSplat(s);
  RefBlur(v.g.density, v.g.n, s.blurRadius);
  // Colour sums need the same radius as the density, or their ratio would no longer be a mean
  // colour.
  for (auto& c : v.g.sum) RefBlur(c, v.g.n, s.blurRadius);
  return v;
}

/// The march over the grids; `matteDepth` (view depth per pixel, or empty) comes from the
/// caller.
inline std::vector<float> RefMarch(const TnVolumeSettings& s, const RefVolume& v,
                                   const std::vector<float>& matteDepth) {
  const RefGrid& g = v.g;
  RefShadowGrid lightDepth = v.lightDepth, skyDepth = v.skyDepth;
  lightDepth.g = skyDepth.g = &g;
  for (int a = 0; a < 3; ++a) lightDepth.dir[a] = s.lightDir[a];
  skyDepth.dir[2] = 1.0f;
  const int w = s.width, h = s.height;
  // `tanHalfFov` is horizontal; the vertical one follows from square pixels, so 0.5 at 1920 x 1080
  // gives 0.28125.
  const float tv = h * s.tanHalfFov / w;
  const double pi = 3.14159265358979323846;
  // Henyey-Greenstein phase function, which integrates to 1 over the sphere. The 4 pi factor where
  // it is used makes even scattering come out as 1.
  const auto hg = [pi](double gg, double mu) {
    return (1 - gg * gg) / (4 * pi * std::pow(1 + gg * gg - 2 * gg * mu, 1.5));
  };
  std::vector<float> image(4 * static_cast<size_t>(w) * h);
  const float lo = g.origin, hi = g.origin + g.n * g.cell;
  for (int py = 0; py < h; ++py)
    for (int px = 0; px < w; ++px) {
      const float a = ((px + 0.5f) / w * 2 - 1) * s.tanHalfFov;
      const float b = (1 - 2 * (py + 0.5f) / h) * tv;
      float d[3];
      for (int i = 0; i < 3; ++i) d[i] = s.camForward[i] + a * s.camRight[i] + b * s.camUp[i];
      const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      for (float& c : d) c /= l;
      const size_t pixel = static_cast<size_t>(py) * w + px;
      // Matte depth is measured along the forward axis, while t is distance along the ray. `l`
      // converts: at a = 1, b = 0 it is 1.414, so depth 10 becomes 14.14.
      const float far = matteDepth.empty() ? 1e30f : l * matteDepth[pixel];
      float t0 = 0.0f, t1 = std::min(1e30f, far);
      bool miss = false;
      for (int i = 0; i < 3; ++i) {
        // A ray parallel to a pair of faces can't be divided by d[i]; it misses if the camera is
        // outside that pair and is otherwise not limited by it.
        if (std::fabs(d[i]) < 1e-9f) {
          miss = miss || s.camPos[i] < lo || s.camPos[i] > hi;
          continue;
        }
        const float ta = (lo - s.camPos[i]) / d[i], tb = (hi - s.camPos[i]) / d[i];
        t0 = std::max(t0, std::min(ta, tb));
        t1 = std::min(t1, std::max(ta, tb));
      }
      float T = 1.0f, C[3] = {0, 0, 0};
      if (!miss && t1 > t0) {
        const float step = 0.6f * g.cell;
        const double mu = s.lightDir[0] * d[0] + s.lightDir[1] * d[1] + s.lightDir[2] * d[2];
        const float phase = static_cast<float>(4 * pi * (0.7 * hg(0.6, mu) + 0.3 * hg(-0.25, mu)));
        // Shifts each pixel's start by a fixed fraction of a step to break up banding, yet
        // repeatably: px = 1, py = 0 gives 949 / 1024.
        float t = t0 + step * (((px * 1973 + py * 9277) & 1023) / 1024.0f);
        while (t < t1) {
          const float x[3] = {s.camPos[0] + t * d[0], s.camPos[1] + t * d[1],
                              s.camPos[2] + t * d[2]};
          const float rho = g.Sample(g.density, x);
          // Skips near-empty samples and keeps the division by `rho` below away from zero.
          if (rho >= 1e-5f) {
            const float skyT = std::exp(-0.6f * skyDepth.Sample(x));
            // The last factor dims thin regions: it is 0.35 as rho * cell nears 0, about 0.76 at
            // 0.5, and tends to 1 in dense ones.
            const float sun = phase * std::exp(-lightDepth.Sample(x)) *
                              (0.35f + 0.65f * (1 - std::exp(-2 * rho * g.cell)));
            const float alpha = 1 - std::exp(-rho * step);
            for (int c = 0; c < 3; ++c) {
              const float colour = g.Sample(g.sum[c], x) / rho;
              // Front to back: each sample is weighted by the light that still gets through what
              // lies before it, so T must be reduced after this line.
              C[c] +=
                  T * alpha * s.albedo * colour * (s.ambient[c] * skyT + s.lightColour[c] * sun);
            }
            T *= 1 - alpha;
            if (T < 0.004f) {
              // Exactly zero, so a dense pixel gets alpha 1 and nothing of the background.
              T = 0;
              break;
            }
          }
          t += step;
        }
      }
      float* out = &image[4 * pixel];
      if (s.background != nullptr) {
        const float* bg = s.background + 4 * pixel;
        for (int c = 0; c < 3; ++c) out[c] = T * bg[c] + C[c];
        out[3] = T * bg[3] + (1 - T);
      } else {
        for (int c = 0; c < 3; ++c) out[c] = C[c];
        out[3] = 1 - T;
      }
    }
  return image;
}

/// View depth of the nearest triangle part beyond the near plane hit by each pixel's centre
/// ray, or infinity: perspective-correct by construction (a ray against a plane). `edge` is
/// set where a centre lies within a hair of a triangle's edge, where rasters may differ.
inline void RefMatteDepth(const TnVolumeSettings& s, float nearPlane, std::vector<double>& depth,
                          std::vector<bool>& edge) {
  const int w = s.width, h = s.height;
  const double tv = static_cast<double>(h) * s.tanHalfFov / w;
  depth.assign(static_cast<size_t>(w) * h, INFINITY);
  edge.assign(depth.size(), false);
  for (int64_t k = 0; k < s.matteCount; ++k) {
    const InkMatteTriangle& t = s.mattes[k];
    const float* c[3] = {t.p0, t.p1, t.p2};
    double v[3][3];  // view space: right, up, forward
    for (int i = 0; i < 3; ++i) {
      double d[3];
      // Subtracts the camera in double before the change of axes, which keeps precision when both
      // are far from the origin.
      for (int a = 0; a < 3; ++a) d[a] = static_cast<double>(c[i][a]) - s.camPos[a];
      const float* axes[3] = {s.camRight, s.camUp, s.camForward};
      for (int a = 0; a < 3; ++a)
        v[i][a] = d[0] * axes[a][0] + d[1] * axes[a][1] + d[2] * axes[a][2];
    }
    for (int py = 0; py < h; ++py)
      for (int px = 0; px < w; ++px) {
        // The ray (a, b, 1) t in view space, t the view depth.
        const double ray[3] = {((px + 0.5) / w * 2 - 1) * s.tanHalfFov,
                               (1 - 2 * (py + 0.5) / h) * tv, 1.0};
        double e1[3], e2[3], pv[3], tvec[3], qv[3];
        for (int a = 0; a < 3; ++a) e1[a] = v[1][a] - v[0][a], e2[a] = v[2][a] - v[0][a];
        pv[0] = ray[1] * e2[2] - ray[2] * e2[1];
        pv[1] = ray[2] * e2[0] - ray[0] * e2[2];
        pv[2] = ray[0] * e2[1] - ray[1] * e2[0];
        const double det = e1[0] * pv[0] + e1[1] * pv[1] + e1[2] * pv[2];
        // The ray runs along the triangle's plane, or the triangle has no area. The sign of `det`
        // is kept, so both facings count as hits.
        if (std::fabs(det) < 1e-15) continue;
        for (int a = 0; a < 3; ++a) tvec[a] = -v[0][a];
        const double u = (tvec[0] * pv[0] + tvec[1] * pv[1] + tvec[2] * pv[2]) / det;
        qv[0] = tvec[1] * e1[2] - tvec[2] * e1[1];
        qv[1] = tvec[2] * e1[0] - tvec[0] * e1[2];
        qv[2] = tvec[0] * e1[1] - tvec[1] * e1[0];
        const double vv = (ray[0] * qv[0] + ray[1] * qv[1] + ray[2] * qv[2]) / det;
        // The ray's forward part is 1, so its parameter at the hit is the view depth itself, not a
        // distance.
        const double z = (e2[0] * qv[0] + e2[1] * qv[1] + e2[2] * qv[2]) / det;
        const double margin = 1e-4;
        const size_t pixel = static_cast<size_t>(py) * w + px;
        // The near plane is tested at the hit, so a triangle that crosses it keeps its far part
        // without clipping.
        const bool inside = u >= 0 && vv >= 0 && u + vv <= 1 && z >= nearPlane;
        const bool near = std::fabs(u) < margin || std::fabs(vv) < margin ||
                          std::fabs(1 - u - vv) < margin || std::fabs(z - nearPlane) < 1e-4;
        // Also set just outside the triangle and behind nearer ones, and never cleared by a later
        // triangle.
        if (near && u > -margin && vv > -margin && u + vv < 1 + margin) edge[pixel] = true;
        if (inside) depth[pixel] = std::min(depth[pixel], z);
      }
  }
}

}  // namespace volumetest
