#pragma once
// The GPU renderer of the ink look: render particles, produced on the device chunk by chunk by
// their sources, are splatted into a density grid, lit through optical depth grids, hidden by
// mattes and composited over a background into a float RGBA image.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "render/InkSettings.h"
#include "render/IxoInkKernels.h"

/// One pass's callback for one chunk; false stops the source.
using InkChunkConsumer = std::function<bool(const ink::Chunk&)>;
/// Produces every chunk of one particle set in order; false (with a text in error) when it fails
/// or when the consumer returned false (the consumer's text is then already in error).
using InkChunkSource = std::function<bool(const InkChunkConsumer&, std::string& error)>;

/// The renderer's device buffers, kept between renders and only ever grown. Capacities count
/// 4-byte elements.
struct InkRenderState {
  float* densityGrid = nullptr;    // n^3
  float* lightDepth = nullptr;     // lightCapacity x gridCapacity: light j at j n^3 + cell
  float* viewDepth = nullptr;      // n^3, toward the camera
  std::int64_t gridCapacity = 0;   // cells per grid
  std::int32_t lightCapacity = 0;  // light grids allocated
  float* image = nullptr;          // 4 a pixel
  size_t imageCapacity = 0;
  float* accumulation = nullptr;  // 6 a pixel: colour sums, extinction sums
  size_t accumulationCapacity = 0;
  float* background = nullptr;  // 4 a pixel
  size_t backgroundCapacity = 0;
  std::int32_t* matteDepth = nullptr;  // 2 a pixel: layers 0 and 1, float bits
  size_t matteDepthCapacity = 0;
  float* matteTriangles = nullptr;  // 10 a triangle
  size_t matteTriangleCapacity = 0;
};

/// Serialises every ink render of the process (they share one InkRenderState).
extern std::mutex InkRenderMutex;

/// Makes *buffer hold at least `count` 4-byte elements: nothing when it does, else the old one
/// is freed and max(count, 1) elements allocated. False (pointer and capacity cleared) when the
/// allocation fails.
bool InkEnsureBuffer(void** buffer, size_t* capacity, size_t count);

/// The grid pass's consumer: every chunk splatted into the density grid with `weight`. A launch
/// that cannot be pushed puts the step and the runtime's text in `error` and returns false.
InkChunkConsumer InkSplatGridChunk(InkRenderState& state, const ink::GridInfo& grid, float weight,
                                   std::string& error);
/// The image pass's consumer: every chunk lit and splatted into the accumulation.
InkChunkConsumer InkSplatImageChunk(InkRenderState& state, const ink::GridInfo& grid,
                                    const ink::SplatArgs& args, std::string& error);

/// Renders the sources (one weight each) into `image`: width x height x 4 floats, linear RGBA,
/// rows from the top. Holds InkRenderMutex throughout. False with a text in `error`.
bool InkRenderImage(InkRenderState& state, const InkSettings& settings,
                    const std::vector<InkChunkSource>& sources, const std::vector<float>& weights,
                    std::vector<float>& image, std::string& error);

/// False with a text when the image is smaller than 1 x 1 or its buffers cannot be counted.
bool InkCheckImageSize(const InkSettings& settings, std::string& error);

/// Cells per axis of the density grid for a `shadowGrid` setting: 32 to 512.
int InkGridCells(int shadowGrid);
/// The density grid of the settings: InkGridCells cells over the larger half extent.
ink::GridInfo InkGridOf(const InkSettings& settings);
/// The image pass's arguments for one source of `weight`, without a matte buffer: the camera,
/// the lights in use (or the default light), normalised, and the shading settings.
ink::SplatArgs InkSplatArgsOf(const InkSettings& settings, float weight);
