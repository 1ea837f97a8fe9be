#pragma once
// The device unit TnVolume: its records and the host launchers of its kernels. Each launcher
// returns the launch's configuration status (the thread's last error, which reading clears);
// errors while the kernel runs show at the next synchronisation.
#include <cstddef>
#include <cstdint>

#include "gpu/Cuda.h"

namespace tn {

/// The volume grid, passed by value: a cube of n^3 cells from `origin` on every axis, cell
/// (x, y, z) at index (z n + y) n + x, centred at origin + cell (index + 0.5).
struct Grid {
  std::int32_t n;  // 0: cells per axis
  float origin;    // 4: lowest corner coordinate, = -halfExtent
  float cell;      // 8: edge, = 2 halfExtent / n
};
static_assert(sizeof(Grid) == 12 && offsetof(Grid, cell) == 8, "Grid is three words");

struct V3 {
  float x;  // 0
  float y;  // 4
  float z;  // 8
};
static_assert(sizeof(V3) == 12, "V3 is three packed floats");

constexpr int kVolumeThreads = 256;       // one-dimensional launches
constexpr int kVolumeMatteThreads = 128;  // matteK
constexpr int kVolumeMarchTile = 16;      // marchK: 16 x 16 pixels a block
constexpr float kVolumeNear = 0.5f;       // mattes are clipped here, metres of view depth

/// splatK over `count` particles (3, 3 and 1 floats each) into the density and colour-sum grids.
cudaError_t LaunchSplat(const float* positions, const float* colours, const float* weights,
                        std::int64_t count, Grid grid, float scale, float* density, float* sumR,
                        float* sumG, float* sumB);
/// blurK: one box-blur pass of radius `radius` along `axis` (0 x, 1 y, 2 z), n^3 cells.
cudaError_t LaunchBlur(const float* source, float* destination, int n, int axis, int radius);
/// shadowK: optical depth from every cell centre toward `direction`.
cudaError_t LaunchShadow(const float* density, float* depth, Grid grid, V3 direction);
/// matteK: nearest perspective-correct view depth per pixel as float bits, by atomic minimum.
cudaError_t LaunchMatte(const float* triangles, std::int64_t count, V3 camPos, V3 right, V3 up,
                        V3 forward, float tanHalfFov, float tanVertical, int width, int height,
                        std::uint32_t* depth);
/// marchK over the image, 16 x 16 pixels a block.
cudaError_t LaunchMarch(const float* density, const float* sumR, const float* sumG,
                        const float* sumB, const float* lightDepth, const float* skyDepth,
                        Grid grid, V3 camPos, V3 right, V3 up, V3 forward, float tanHalfFov,
                        float tanVertical, int width, int height, const std::uint32_t* matte,
                        V3 lightDir, V3 lightColour, V3 ambient, float albedo,
                        const float* background, float* image);

}  // namespace tn
