#pragma once
// The ink renderer's device unit: the kernel argument records and one host launcher per kernel.
// Every launcher reads (and so clears) the launch's configuration error and returns it, so that
// a launch that could not be pushed is reported at its own step and never later.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "gpu/Cuda.h"

namespace ixo {

struct Vec {
  float x, y, z;
};
static_assert(sizeof(Vec) == 12 && std::is_trivially_copyable_v<Vec>);

}  // namespace ixo

namespace ink {

constexpr int kBlockThreads = 256;
/// What the matte depth buffer holds where no matte lies (a memset cannot write it).
constexpr float kNoMatte = 3.0e38f;
/// Nearest view depth (m) at which particles and mattes are drawn.
constexpr float kNearZ = 0.001f;
/// Footprints are cut at this radius in pixels.
constexpr int kMaxFootprintRadius = 32;

/// One chunk of render particles on the device.
struct Chunk {
  const ixo::Vec* positions;  // 0  render space, m
  const float* densities;     // 8
  std::int64_t count;         // 16
  std::int64_t first;         // 24 global index of the first particle
  const ixo::Vec* colours;    // 32 linear RGB
};
static_assert(sizeof(Chunk) == 40 && offsetof(Chunk, colours) == 32);

/// The density grid: n^3 cells centred on the origin, cell (x, y, z) at (z n + y) n + x.
struct GridInfo {
  std::int32_t n;    // 0 cells per axis
  float halfExtent;  // 4 h, m
  float cell;        // 8 e = 2 h / n, m
};
static_assert(sizeof(GridInfo) == 12);

struct Camera {
  float pos[3];      // 0  render space
  float right[3];    // 12 unit
  float up[3];       // 24 unit
  float forward[3];  // 36 unit
  float tanHalfFov;  // 48 horizontal
};
static_assert(sizeof(Camera) == 52);

/// What the image pass needs of one source.
struct SplatArgs {
  Camera camera;                   // 0
  std::int32_t width;              // 52
  std::int32_t height;             // 56
  float tanVertical;               // 60  height x tanHalfFov / width
  float weight;                    // 64  the source's weight
  float absorb[3];                 // 68
  float scatterAmount;             // 80
  float selfShadow;                // 84
  float ambient[3];                // 88
  std::int32_t lightCount;         // 100 1..8
  float lightDir[8][3];            // 104 unit, toward the light
  float lightColour[8][3];         // 200
  float pointSize;                 // 296 footprint diameter, pixels
  float footprintPeak;             // 300
  float footprintGain;             // 304 1.0
  const std::int32_t* matteDepth;  // 312 two words a pixel (float bits), or null
};
static_assert(sizeof(SplatArgs) == 320 && offsetof(SplatArgs, matteDepth) == 312);
static_assert(std::is_trivially_copyable_v<SplatArgs>, "kernels take it by value");

struct FinishArgs {
  std::int32_t width;         // 0
  std::int32_t height;        // 4
  float backgroundColour[3];  // 8  linear
  const float* background;    // 24 four floats a pixel, or null
  std::int32_t transparent;   // 32
};
static_assert(sizeof(FinishArgs) == 40 && offsetof(FinishArgs, background) == 24);

/// Blocks of kBlockThreads for n threads. Past what a grid can hold the count stays too large,
/// so that the runtime refuses the configuration instead of a silent wrap.
inline dim3 BlocksFor(std::int64_t n) {
  const std::int64_t blocks = (n + kBlockThreads - 1) / kBlockThreads;
  return dim3(blocks > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(blocks));
}

/// Both layers of `words` / 2 pixels set to kNoMatte.
cudaError_t FillMatte(std::int32_t* matteDepth, std::int64_t words);
/// Nearest view depth of `count` triangles (ten floats each) into layer 0 (and 1 for layered).
cudaError_t MatteRaster(const float* triangles, std::int64_t count, const Camera& camera,
                        float tanVertical, int width, int height, std::int32_t* matteDepth);
/// Adds density x weight of every particle into the grid cell it lies in.
cudaError_t SplatGrid(const Chunk& chunk, const GridInfo& grid, float* density, float weight);
/// Optical depth of every cell toward a direction (towardPoint 0) or the point (1).
cudaError_t DepthGrid(const GridInfo& grid, const float* density, float* depth, ixo::Vec direction,
                      ixo::Vec point, int towardPoint);
/// Lit, shadowed colour and extinction of every particle into the accumulation (6 a pixel).
cudaError_t SplatImage(const Chunk& chunk, const GridInfo& grid, const float* lightDepth,
                       const float* viewDepth, const SplatArgs& args, float* accumulation);
/// The accumulation composited over the background into RGBA.
cudaError_t FinishImage(const FinishArgs& args, const float* accumulation, float* image);

}  // namespace ink
