// The ink renderer's kernels: matte raster, density grid, optical depth marches, the image splat
// and the composite. Grids and the accumulation take atomic float additions, so sums differ
// between runs only in their last bits.
#include "render/IxoInkKernels.h"

#include "render/InkSplat.h"

namespace ink {
namespace {

__device__ __forceinline__ std::int64_t GlobalIndex() {
  return static_cast<std::int64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
}

__device__ __forceinline__ float DensityAt(const float* grid, const GridInfo& g, float x, float y,
                                           float z) {
  const int ix = CellOf(x, g), iy = CellOf(y, g), iz = CellOf(z, g);
  if (ix < 0 || iy < 0 || iz < 0) return 0.0f;
  return grid[CellIndex(ix, iy, iz, g.n)];
}

struct ViewVertex {
  float x, y, z;  // camera right, up, forward, m
};

__device__ void RasterTriangle(const ViewVertex* v, const Camera& cam, float tanV, int width,
                               int height, bool layered, std::int32_t* matteDepth) {
  float sx[3], sy[3];
  for (int k = 0; k < 3; ++k) {
    ScreenOf(v[k].x, v[k].y, v[k].z, cam.tanHalfFov, tanV, width, height, &sx[k], &sy[k]);
    if (!isfinite(sx[k]) || !isfinite(sy[k])) return;
  }
  const float a = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
  if (!(fabsf(a) >= 1e-12f)) return;
  // Bounds clamped as floats: a vertex clipped at the near plane may project far off screen.
  const float minX = fminf(fminf(sx[0], sx[1]), sx[2]), maxX = fmaxf(fmaxf(sx[0], sx[1]), sx[2]);
  const float minY = fminf(fminf(sy[0], sy[1]), sy[2]), maxY = fmaxf(fmaxf(sy[0], sy[1]), sy[2]);
  const int x0 = static_cast<int>(fmaxf(floorf(minX), 0.0f));
  const int x1 = static_cast<int>(fminf(ceilf(maxX), static_cast<float>(width - 1)));
  const int y0 = static_cast<int>(fmaxf(floorf(minY), 0.0f));
  const int y1 = static_cast<int>(fminf(ceilf(maxY), static_cast<float>(height - 1)));
  for (int py = y0; py <= y1; ++py) {
    const float fy = static_cast<float>(py);
    for (int px = x0; px <= x1; ++px) {
      const float fx = static_cast<float>(px);
      const float b0 = ((sx[1] - fx) * (sy[2] - fy) - (sx[2] - fx) * (sy[1] - fy)) / a;
      const float b1 = ((sx[2] - fx) * (sy[0] - fy) - (sx[0] - fx) * (sy[2] - fy)) / a;
      const float b2 = 1.0f - b0 - b1;
      if (b0 < 0.0f || b1 < 0.0f || b2 < 0.0f) continue;
      const float depth = 1.0f / (b0 / v[0].z + b1 / v[1].z + b2 / v[2].z);
      if (!(depth > 0.0f)) continue;
      // Positive floats order as their bits do.
      const std::int64_t at = 2 * (static_cast<std::int64_t>(py) * width + px);
      atomicMin(&matteDepth[at], __float_as_int(depth));
      if (layered) atomicMin(&matteDepth[at + 1], __float_as_int(depth));
    }
  }
}

}  // namespace

__global__ void fillMatte(std::int32_t* matteDepth, std::int64_t words) {
  const std::int64_t i = GlobalIndex();
  if (i < words) matteDepth[i] = __float_as_int(kNoMatte);
}

__global__ void matteRaster(const float* triangles, std::int64_t count, Camera cam, float tanV,
                            int width, int height, std::int32_t* matteDepth) {
  const std::int64_t t = GlobalIndex();
  if (t >= count) return;
  const float* tri = triangles + 10 * t;
  ViewVertex in[3];
  for (int k = 0; k < 3; ++k) {
    const float dx = tri[3 * k] - cam.pos[0], dy = tri[3 * k + 1] - cam.pos[1],
                dz = tri[3 * k + 2] - cam.pos[2];
    in[k] = ViewVertex{Dot3(cam.right, dx, dy, dz), Dot3(cam.up, dx, dy, dz),
                       Dot3(cam.forward, dx, dy, dz)};
  }
  const bool layered = tri[9] > 0.5f;
  // Clipped at the near plane rather than dropped, so that a ground plane reaching behind the
  // camera still hides what lies beyond it. A plane cut keeps the triangle's plane, so the
  // perspective-correct depth of the pieces is the triangle's own.
  ViewVertex poly[4];
  int m = 0;
  for (int k = 0; k < 3; ++k) {
    const ViewVertex& a = in[k];
    const ViewVertex& b = in[(k + 1) % 3];
    const bool aIn = a.z >= kNearZ, bIn = b.z >= kNearZ;
    if (aIn) poly[m++] = a;
    if (aIn != bIn) {
      const float s = (kNearZ - a.z) / (b.z - a.z);
      poly[m++] = ViewVertex{a.x + s * (b.x - a.x), a.y + s * (b.y - a.y), kNearZ};
    }
  }
  for (int k = 1; k + 1 < m; ++k) {
    const ViewVertex fan[3] = {poly[0], poly[k], poly[k + 1]};
    RasterTriangle(fan, cam, tanV, width, height, layered, matteDepth);
  }
}

__global__ void splatGrid(const ixo::Vec* positions, const float* densities, std::int64_t count,
                          GridInfo g, float* grid, float weight) {
  const std::int64_t i = GlobalIndex();
  if (i >= count) return;
  const ixo::Vec p = positions[i];
  const int x = CellOf(p.x, g), y = CellOf(p.y, g), z = CellOf(p.z, g);
  if (x < 0 || y < 0 || z < 0) return;
  atomicAdd(&grid[CellIndex(x, y, z, g.n)], densities[i] * weight);
}

__global__ void depthGrid(GridInfo g, const float* density, float* depthOut, ixo::Vec direction,
                          ixo::Vec point, int towardPoint) {
  const std::int64_t i = GlobalIndex();
  const std::int64_t n = g.n;
  if (i >= n * n * n) return;
  const float e = g.cell, h = g.halfExtent;
  float qx = e * (static_cast<float>(i % n) + 0.5f) - h;
  float qy = e * (static_cast<float>((i / n) % n) + 0.5f) - h;
  float qz = e * (static_cast<float>(i / (n * n)) + 0.5f) - h;
  ixo::Vec dir = direction;
  float limit = INFINITY;
  if (towardPoint) {
    const float vx = point.x - qx, vy = point.y - qy, vz = point.z - qz;
    limit = sqrtf(vx * vx + vy * vy + vz * vz);
    const float inv = fmaxf(1e-6f, limit);
    dir = ixo::Vec{vx / inv, vy / inv, vz / inv};
  }
  float tau = 0.5f * e * density[i];
  float covered = e;
  for (std::int64_t steps = 0; covered < limit && steps < 4 * n; ++steps) {
    qx += e * dir.x;
    qy += e * dir.y;
    qz += e * dir.z;
    if (fabsf(qx) > h || fabsf(qy) > h || fabsf(qz) > h) break;
    tau += e * DensityAt(density, g, qx, qy, qz);
    covered += e;
  }
  depthOut[i] = tau;
}

__global__ void splatImage(const ixo::Vec* positions, const float* densities, std::int64_t count,
                           GridInfo g, const float* lightDepth, const float* viewDepth, SplatArgs a,
                           float* accumulation, const ixo::Vec* colours) {
  const std::int64_t i = GlobalIndex();
  if (i < count)
    SplatParticle(positions[i], densities[i], colours[i], g, lightDepth, viewDepth, a,
                  accumulation);
}

__global__ void finishImage(FinishArgs a, const float* accumulation, float* image) {
  const std::int64_t i = GlobalIndex();
  const std::int64_t pixels = static_cast<std::int64_t>(a.width) * a.height;
  if (i >= pixels) return;
  const int px = static_cast<int>(i % a.width), py = static_cast<int>(i / a.width);
  // The last column and row take 0.1 % of their neighbour; a one-pixel side reads only itself.
  const float sx = fmaxf(fminf(static_cast<float>(px), static_cast<float>(a.width) - 1.001f), 0.0f);
  const float sy =
      fmaxf(fminf(static_cast<float>(py), static_cast<float>(a.height) - 1.001f), 0.0f);
  const int x0 = static_cast<int>(floorf(sx)), y0 = static_cast<int>(floorf(sy));
  const int x1 = min(x0 + 1, a.width - 1), y1 = min(y0 + 1, a.height - 1);
  const float fx = sx - static_cast<float>(x0), fy = sy - static_cast<float>(y0);
  const float* p00 = accumulation + 6 * (static_cast<std::int64_t>(y0) * a.width + x0);
  const float* p10 = accumulation + 6 * (static_cast<std::int64_t>(y0) * a.width + x1);
  const float* p01 = accumulation + 6 * (static_cast<std::int64_t>(y1) * a.width + x0);
  const float* p11 = accumulation + 6 * (static_cast<std::int64_t>(y1) * a.width + x1);
  float acc[6];
  for (int v = 0; v < 6; ++v)
    acc[v] = (p00[v] * (1.0f - fx) + p10[v] * fx) * (1.0f - fy) +
             (p01[v] * (1.0f - fx) + p11[v] * fx) * fy;
  // 1 - exp(-x) without the cancellation of thin ink.
  const float alpha = -expm1f(-(acc[3] + acc[4] + acc[5]) / 3.0f);
  float bg[3] = {0.0f, 0.0f, 0.0f};
  float outAlpha = 1.0f;
  if (a.background) {
    for (int ch = 0; ch < 3; ++ch) bg[ch] = a.background[4 * i + ch];
    outAlpha = fmaxf(alpha, a.background[4 * i + 3]);
  } else if (a.transparent == 1) {
    outAlpha = alpha;
  } else {
    for (int ch = 0; ch < 3; ++ch) bg[ch] = a.backgroundColour[ch];
  }
  for (int ch = 0; ch < 3; ++ch) image[4 * i + ch] = bg[ch] * expf(-acc[3 + ch]) + acc[ch];
  image[4 * i + 3] = outAlpha;
}

cudaError_t FillMatte(std::int32_t* matteDepth, std::int64_t words) {
  if (words <= 0) return cudaSuccess;
  TN_LAUNCH(fillMatte, BlocksFor(words), kBlockThreads, matteDepth, words);
  return cudaGetLastError();
}

cudaError_t MatteRaster(const float* triangles, std::int64_t count, const Camera& camera,
                        float tanVertical, int width, int height, std::int32_t* matteDepth) {
  if (count <= 0) return cudaSuccess;
  TN_LAUNCH(matteRaster, BlocksFor(count), kBlockThreads, triangles, count, camera, tanVertical,
            width, height, matteDepth);
  return cudaGetLastError();
}

cudaError_t SplatGrid(const Chunk& chunk, const GridInfo& grid, float* density, float weight) {
  if (chunk.count <= 0) return cudaSuccess;
  TN_LAUNCH(splatGrid, BlocksFor(chunk.count), kBlockThreads, chunk.positions, chunk.densities,
            chunk.count, grid, density, weight);
  return cudaGetLastError();
}

cudaError_t DepthGrid(const GridInfo& grid, const float* density, float* depth, ixo::Vec direction,
                      ixo::Vec point, int towardPoint) {
  const std::int64_t cells = static_cast<std::int64_t>(grid.n) * grid.n * grid.n;
  if (cells <= 0) return cudaSuccess;
  TN_LAUNCH(depthGrid, BlocksFor(cells), kBlockThreads, grid, density, depth, direction, point,
            towardPoint);
  return cudaGetLastError();
}

cudaError_t SplatImage(const Chunk& chunk, const GridInfo& grid, const float* lightDepth,
                       const float* viewDepth, const SplatArgs& args, float* accumulation) {
  if (chunk.count <= 0) return cudaSuccess;
  TN_LAUNCH(splatImage, BlocksFor(chunk.count), kBlockThreads, chunk.positions, chunk.densities,
            chunk.count, grid, lightDepth, viewDepth, args, accumulation, chunk.colours);
  return cudaGetLastError();
}

cudaError_t FinishImage(const FinishArgs& args, const float* accumulation, float* image) {
  const std::int64_t pixels = static_cast<std::int64_t>(args.width) * args.height;
  if (pixels <= 0) return cudaSuccess;
  TN_LAUNCH(finishImage, BlocksFor(pixels), kBlockThreads, args, accumulation, image);
  return cudaGetLastError();
}

}  // namespace ink

TN_KERNEL_MODULE(ink, TN_KERNEL(ink::fillMatte), TN_KERNEL(ink::matteRaster),
                 TN_KERNEL(ink::splatGrid), TN_KERNEL(ink::depthGrid), TN_KERNEL(ink::splatImage),
                 TN_KERNEL(ink::finishImage));
