// The device unit of the volume look: the particle splat, the separable box blur, the shadow
// marches toward the light and the sky, the matte raster and the per-pixel ray march.
#include "gpu/Cuda.h"
#include "render/VolumeKernels.h"
#include "render/VolumeMarch.h"

namespace tn {

__global__ void splatK(const float* positions, const float* colours, const float* weights,
                       std::int64_t count, Grid g, float scale, float* density, float* sumR,
                       float* sumG, float* sumB) {
  const std::int64_t i = static_cast<std::int64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
  if (i >= count) return;
  const V3 p{positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]};
  const float f = VolumeEdgeFade(g, p);
  if (!(f > 0.0f)) return;
  const float v = f * f * weights[i] * scale;
  const float c[3] = {colours[3 * i], colours[3 * i + 1], colours[3 * i + 2]};
  VolumeCorners corners;
  VolumeFindCorners(g, p, corners);
  for (int k = 0; k < 8; ++k) {
    if (corners.w[k] == 0.0f) continue;
    const float share = v * corners.w[k];
    const std::int64_t at = corners.at[k];
    atomicAdd(&density[at], share);
    atomicAdd(&sumR[at], share * c[0]);
    atomicAdd(&sumG[at], share * c[1]);
    atomicAdd(&sumB[at], share * c[2]);
  }
}

__global__ void blurK(const float* source, float* destination, int n, int axis, int radius) {
  const std::int64_t cells = static_cast<std::int64_t>(n) * n * n;
  const std::int64_t i = static_cast<std::int64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
  if (i >= cells) return;
  const std::int64_t stride = axis == 0 ? 1 : axis == 1 ? n : static_cast<std::int64_t>(n) * n;
  const int along = static_cast<int>((i / stride) % n);
  // Clamped first, so that a huge radius costs no more than the grid is long.
  const int lo = along - min(radius, along), hi = along + min(radius, n - 1 - along);
  float sum = 0.0f;
  for (int k = lo; k <= hi; ++k) sum += source[i + (k - along) * stride];
  destination[i] = hi >= lo ? sum / static_cast<float>(hi - lo + 1) : 0.0f;
}

__global__ void shadowK(const float* density, float* depth, Grid g, V3 direction) {
  const std::int64_t n = g.n;
  const std::int64_t i = static_cast<std::int64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
  if (i >= n * n * n) return;
  const float lo = g.origin, hi = g.origin + static_cast<float>(g.n) * g.cell;
  V3 q{g.origin + g.cell * (static_cast<float>(i % n) + 0.5f),
       g.origin + g.cell * (static_cast<float>((i / n) % n) + 0.5f),
       g.origin + g.cell * (static_cast<float>(i / (n * n)) + 0.5f)};
  const float s = 1.5f * g.cell;
  float tau = 0.0f;
  for (std::int64_t step = 0; step < 4 * n && tau <= 30.0f; ++step) {
    q = VolumeAdd(q, direction, s);
    if (q.x < lo || q.x > hi || q.y < lo || q.y > hi || q.z < lo || q.z > hi) break;
    tau += s * VolumeSample(density, g, q);
  }
  depth[i] = tau;
}

// One triangle in view space (x right, y up, z forward), already in front of the near plane.
__device__ inline void RasterTriangle(const float (&v)[3][3], float tanHalfFov, float tanVertical,
                                      int width, int height, std::uint32_t* depth) {
  float sx[3], sy[3], z[3];
  for (int k = 0; k < 3; ++k) {
    z[k] = v[k][2];
    sx[k] = (v[k][0] / (z[k] * tanHalfFov) * 0.5f + 0.5f) * static_cast<float>(width);
    sy[k] = (0.5f - v[k][1] / (z[k] * tanVertical) * 0.5f) * static_cast<float>(height);
  }
  // The range is clamped as floats, so that far-off corners never overflow an int.
  const float xLo = fmaxf(floorf(fminf(sx[0], fminf(sx[1], sx[2]))), 0.0f);
  const float xHi = fminf(static_cast<float>(width - 1), ceilf(fmaxf(sx[0], fmaxf(sx[1], sx[2]))));
  const float yLo = fmaxf(floorf(fminf(sy[0], fminf(sy[1], sy[2]))), 0.0f);
  const float yHi = fminf(static_cast<float>(height - 1), ceilf(fmaxf(sy[0], fmaxf(sy[1], sy[2]))));
  if (!(xLo <= xHi && yLo <= yHi)) return;
  const float a = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
  if (!(fabsf(a) >= 1e-8f)) return;
  const int x0 = static_cast<int>(xLo), x1 = static_cast<int>(xHi);
  const int y0 = static_cast<int>(yLo), y1 = static_cast<int>(yHi);
  for (int py = y0; py <= y1; ++py) {
    const float cy = static_cast<float>(py) + 0.5f;
    for (int px = x0; px <= x1; ++px) {
      const float cx = static_cast<float>(px) + 0.5f;
      const float b0 = ((sx[1] - cx) * (sy[2] - cy) - (sx[2] - cx) * (sy[1] - cy)) / a;
      const float b1 = ((sx[2] - cx) * (sy[0] - cy) - (sx[0] - cx) * (sy[2] - cy)) / a;
      const float b2 = 1.0f - b0 - b1;
      if (b0 < 0.0f || b1 < 0.0f || b2 < 0.0f) continue;
      // 1/z is linear on screen: the depth of the plane through the corners, as the ink
      // renderer's raster stores it.
      const float zp = 1.0f / (b0 / z[0] + b1 / z[1] + b2 / z[2]);
      atomicMin(&depth[static_cast<std::int64_t>(py) * width + px], __float_as_uint(zp));
    }
  }
}

__global__ void matteK(const float* triangles, std::int64_t count, V3 camPos, V3 right, V3 up,
                       V3 forward, float tanHalfFov, float tanVertical, int width, int height,
                       std::uint32_t* depth) {
  const std::int64_t i = static_cast<std::int64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
  if (i >= count) return;
  const float* t = triangles + 10 * i;
  float view[3][3];
  for (int k = 0; k < 3; ++k) {
    const V3 d{t[3 * k] - camPos.x, t[3 * k + 1] - camPos.y, t[3 * k + 2] - camPos.z};
    view[k][0] = VolumeDot(d, right);
    view[k][1] = VolumeDot(d, up);
    view[k][2] = VolumeDot(d, forward);
    for (int a = 0; a < 3; ++a)
      if (!(fabsf(view[k][a]) <= 1e30f)) return;  // NaN or beyond any scene
  }
  // Clipped at the near plane (Sutherland-Hodgman against one plane: at most four corners), so
  // that a ground plane reaching under the camera still hides what lies beyond it.
  float poly[4][3];
  int corners = 0;
  for (int k = 0; k < 3; ++k) {
    const float* p = view[k];
    const float* q = view[(k + 1) % 3];
    const bool pIn = p[2] >= kVolumeNear, qIn = q[2] >= kVolumeNear;
    if (pIn) {
      for (int a = 0; a < 3; ++a) poly[corners][a] = p[a];
      ++corners;
    }
    if (pIn != qIn) {
      const float s = (kVolumeNear - p[2]) / (q[2] - p[2]);
      for (int a = 0; a < 2; ++a) poly[corners][a] = p[a] + s * (q[a] - p[a]);
      poly[corners][2] = kVolumeNear;
      ++corners;
    }
  }
  for (int k = 2; k < corners; ++k) {
    const float tri[3][3] = {{poly[0][0], poly[0][1], poly[0][2]},
                             {poly[k - 1][0], poly[k - 1][1], poly[k - 1][2]},
                             {poly[k][0], poly[k][1], poly[k][2]}};
    RasterTriangle(tri, tanHalfFov, tanVertical, width, height, depth);
  }
}

__global__ void marchK(const float* density, const float* sumR, const float* sumG,
                       const float* sumB, const float* lightDepth, const float* skyDepth, Grid g,
                       V3 camPos, V3 right, V3 up, V3 forward, float tanHalfFov, float tanVertical,
                       int width, int height, const std::uint32_t* matte, V3 lightDir,
                       V3 lightColour, V3 ambient, float albedo, const float* background,
                       float* image) {
  const int px = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  const int py = static_cast<int>(blockIdx.y * blockDim.y + threadIdx.y);
  if (px >= width || py >= height) return;
  VolumeMarchPixel(density, sumR, sumG, sumB, lightDepth, skyDepth, g, camPos, right, up, forward,
                   tanHalfFov, tanVertical, width, height, matte, lightDir, lightColour, ambient,
                   albedo, background, image, px, py);
}

namespace {
unsigned Blocks(std::int64_t items, int threads) {
  return static_cast<unsigned>((items + threads - 1) / threads);
}
}  // namespace

cudaError_t LaunchSplat(const float* positions, const float* colours, const float* weights,
                        std::int64_t count, Grid grid, float scale, float* density, float* sumR,
                        float* sumG, float* sumB) {
  if (count <= 0) return cudaSuccess;
  TN_LAUNCH(splatK, Blocks(count, kVolumeThreads), kVolumeThreads, positions, colours, weights,
            count, grid, scale, density, sumR, sumG, sumB);
  return cudaGetLastError();
}

cudaError_t LaunchBlur(const float* source, float* destination, int n, int axis, int radius) {
  const std::int64_t cells = static_cast<std::int64_t>(n) * n * n;
  TN_LAUNCH(blurK, Blocks(cells, kVolumeThreads), kVolumeThreads, source, destination, n, axis,
            radius);
  return cudaGetLastError();
}

cudaError_t LaunchShadow(const float* density, float* depth, Grid grid, V3 direction) {
  const std::int64_t cells = static_cast<std::int64_t>(grid.n) * grid.n * grid.n;
  TN_LAUNCH(shadowK, Blocks(cells, kVolumeThreads), kVolumeThreads, density, depth, grid,
            direction);
  return cudaGetLastError();
}

cudaError_t LaunchMatte(const float* triangles, std::int64_t count, V3 camPos, V3 right, V3 up,
                        V3 forward, float tanHalfFov, float tanVertical, int width, int height,
                        std::uint32_t* depth) {
  if (count <= 0) return cudaSuccess;
  TN_LAUNCH(matteK, Blocks(count, kVolumeMatteThreads), kVolumeMatteThreads, triangles, count,
            camPos, right, up, forward, tanHalfFov, tanVertical, width, height, depth);
  return cudaGetLastError();
}

cudaError_t LaunchMarch(const float* density, const float* sumR, const float* sumG,
                        const float* sumB, const float* lightDepth, const float* skyDepth,
                        Grid grid, V3 camPos, V3 right, V3 up, V3 forward, float tanHalfFov,
                        float tanVertical, int width, int height, const std::uint32_t* matte,
                        V3 lightDir, V3 lightColour, V3 ambient, float albedo,
                        const float* background, float* image) {
  const dim3 block(kVolumeMarchTile, kVolumeMarchTile);
  const dim3 blocks(Blocks(width, kVolumeMarchTile), Blocks(height, kVolumeMarchTile));
  TN_LAUNCH(marchK, blocks, block, density, sumR, sumG, sumB, lightDepth, skyDepth, grid, camPos,
            right, up, forward, tanHalfFov, tanVertical, width, height, matte, lightDir,
            lightColour, ambient, albedo, background, image);
  return cudaGetLastError();
}

}  // namespace tn

TN_KERNEL_MODULE(TnVolume, TN_KERNEL(tn::splatK), TN_KERNEL(tn::blurK), TN_KERNEL(tn::shadowK),
                 TN_KERNEL(tn::matteK), TN_KERNEL(tn::marchK));
