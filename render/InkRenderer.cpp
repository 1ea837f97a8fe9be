/*
 * Renders in two passes over the same sources, because a particle can be lit only when the density
 * of all of them is known. InkRenderImage first splats every source into the density grid,
 * integrates that grid into one depth grid per light and one toward the camera, then runs the
 * sources again to light and splat them into the accumulation, which is finished into the image
 * and copied to the host. A source must therefore produce the same particles on both runs. The
 * device buffers in InkRenderState are reused from render to render, and InkRenderMutex is held
 * from the first use to the copy back.
 */
#include "render/InkRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

std::mutex InkRenderMutex;

namespace {

bool Fail(std::string& error, const char* text) {
  error = text;
  return false;
}

// A failed step: its name and the runtime's text. The error has been read, so it cannot
// surface again in a later call.
bool StepFailed(std::string& error, const char* step, cudaError_t code) {
  cudaGetLastError();
  error = std::string(step) + ": " + cudaGetErrorString(code);
  return false;
}

template <class T>
void FreeBuffer(T*& buffer) {
  cudaFree(buffer);
  buffer = nullptr;
}

void FreeGrids(InkRenderState& s) {
  FreeBuffer(s.densityGrid);
  FreeBuffer(s.lightDepth);
  FreeBuffer(s.viewDepth);
  s.gridCapacity = 0;
  s.lightCapacity = 0;
}

bool AllocateFloats(float** out, std::int64_t count) {
  if (count > static_cast<std::int64_t>(std::numeric_limits<size_t>::max() / sizeof(float)))
    return false;
  void* p = nullptr;
  if (cudaMalloc(&p, static_cast<size_t>(count) * sizeof(float)) != cudaSuccess) {
    // Clears the error just raised; the caller reports the failure in its own words and no later
    // step should find it.
    cudaGetLastError();
    return false;
  }
  *out = static_cast<float*>(p);
  return true;
}

// Grown, never shrunk; the light depth grids only for the lights in use.
bool EnsureGrids(InkRenderState& s, std::int64_t cells, int lights) {
  // Both capacities must suffice, since the light grids are laid out cells apart and need cells
  // times lights floats.
  if (cells <= s.gridCapacity && lights <= s.lightCapacity) return true;
  // The dimension that already sufficed keeps its old size: a state with 192^3 cells and 2 lights,
  // asked for 128^3 and 3, gets 192^3 cells and 3 lights.
  const std::int64_t c = std::max(cells, s.gridCapacity);
  const int l = std::max(lights, static_cast<int>(s.lightCapacity));
  // Freed before allocating, so the old and new grids need not fit in device memory together. The
  // old contents are lost, which is harmless because each render fills the grids anew.
  FreeGrids(s);
  if (!AllocateFloats(&s.densityGrid, c) || !AllocateFloats(&s.lightDepth, c * l) ||
      !AllocateFloats(&s.viewDepth, c)) {
    FreeGrids(s);
    return false;
  }
  s.gridCapacity = c;
  s.lightCapacity = l;
  return true;
}

// Typed front of InkEnsureBuffer. The pointer is written back on failure too, since the old buffer
// is freed by then and the caller's copy would dangle.
template <class T>
bool Ensure(T*& buffer, size_t& capacity, size_t count) {
  void* p = buffer;
  const bool ok = InkEnsureBuffer(&p, &capacity, count);
  buffer = static_cast<T*>(p);
  return ok;
}

ink::Camera CameraOf(const InkSettings& s) {
  ink::Camera c{};
  for (int k = 0; k < 3; ++k) {
    c.pos[k] = s.camPos[k];
    c.right[k] = s.camRight[k];
    c.up[k] = s.camUp[k];
    c.forward[k] = s.camForward[k];
  }
  c.tanHalfFov = s.tanHalfFov;
  return c;
}

// The largest image whose per-pixel buffers (up to 24 bytes a pixel) keep byte counts.
constexpr std::int64_t kMaxPixels = static_cast<std::int64_t>(
    std::min<std::uint64_t>(std::numeric_limits<size_t>::max() / 32, INT64_MAX));

}  // namespace

bool InkCheckImageSize(const InkSettings& settings, std::string& error) {
  const int width = settings.width, height = settings.height;
  if (width >= 1 && height >= 1 && static_cast<std::int64_t>(width) * height <= kMaxPixels)
    return true;
  char text[96];
  std::snprintf(text, sizeof text, "image size %d x %d out of range", width, height);
  return Fail(error, text);
}

// A setting of 16 gives 32 cells and one of 1000 gives 512, so the cubic memory need stays
// bounded.
int InkGridCells(int shadowGrid) {
  return std::max(32, std::min(512, shadowGrid));
}

// The grid is a cube from -h to h on each axis. With 192 cells and a half extent of 50 m, a cell
// is 100 / 192, about 0.52 m wide.
ink::GridInfo InkGridOf(const InkSettings& settings) {
  const int n = InkGridCells(settings.shadowGrid);
  const float h = std::max(settings.gridHalfExtent, settings.halfExtent);
  return ink::GridInfo{n, h, 2.0f * h / static_cast<float>(n)};
}

ink::SplatArgs InkSplatArgsOf(const InkSettings& settings, float weight) {
  ink::SplatArgs a{};
  a.camera = CameraOf(settings);
  a.width = settings.width;
  a.height = settings.height;
  // Scaled by the aspect ratio so that pixels are square: 1920 x 1080 with a horizontal tangent of
  // 0.5 gives 0.28125.
  a.tanVertical = static_cast<float>(settings.height) * settings.tanHalfFov /
                  static_cast<float>(settings.width);
  a.weight = weight;
  for (int k = 0; k < 3; ++k) {
    a.absorb[k] = settings.absorb[k];
    a.ambient[k] = settings.ambient;
  }
  a.scatterAmount = settings.scatterAmount;
  a.selfShadow = settings.selfShadow;
  const auto put = [&a](const float* dir, const float* colour) {
    const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    // The floor keeps a zero direction at zero instead of dividing it into NaN.
    const float div = std::max(len, 1e-12f);
    for (int k = 0; k < 3; ++k) {
      a.lightDir[a.lightCount][k] = dir[k] / div;
      a.lightColour[a.lightCount][k] = colour[k];
    }
    ++a.lightCount;
  };
  // Without scene lights the default one is added as light 0, so lightCount is at least 1 from
  // here on and the passes need no special case.
  if (settings.lightCount < 1) {
    const float c[3] = {settings.lightIntensity, settings.lightIntensity, settings.lightIntensity};
    put(settings.defaultLightDir, c);
  } else {
    // The count is capped because it comes from the caller and lights holds only kInkMaxLights
    // entries.
    for (int j = 0; j < std::min<int>(settings.lightCount, kInkMaxLights); ++j)
      put(settings.lights[j].dir, settings.lights[j].colour);
  }
  a.pointSize = settings.pointSize;
  a.footprintPeak = settings.footprintPeak;
  a.footprintGain = 1.0f;
  a.matteDepth = nullptr;
  return a;
}

// Contents do not survive a growth, so callers must refill the buffer. On failure the pointer is
// null and the capacity 0, and a later call can simply try again.
bool InkEnsureBuffer(void** buffer, size_t* capacity, size_t count) {
  if (*buffer && *capacity >= count) return true;
  cudaFree(*buffer);
  *buffer = nullptr;
  *capacity = 0;
  // At least one element is allocated, so that a request for none still yields a non-null buffer.
  const size_t elements = std::max<size_t>(count, 1);
  if (elements > std::numeric_limits<size_t>::max() / 4) return false;
  void* p = nullptr;
  if (cudaMalloc(&p, elements * 4) != cudaSuccess) {
    cudaGetLastError();
    return false;
  }
  *buffer = p;
  *capacity = count;
  return true;
}

// The consumer keeps references to state and error, so it must not outlive them; the grid and
// weight are copied. The grids must be allocated before it runs, as it reads the density pointer
// at each call.
InkChunkConsumer InkSplatGridChunk(InkRenderState& state, const ink::GridInfo& grid, float weight,
                                   std::string& error) {
  return [&state, grid, weight, &error](const ink::Chunk& chunk) {
    const cudaError_t e = ink::SplatGrid(chunk, grid, state.densityGrid, weight);
    return e == cudaSuccess || StepFailed(error, "grid splat", e);
  };
}

// Reads the light and view depths, so it may run only after both have been computed from the
// complete density grid. The arguments are copied, which fixes the weight and matte pointer at the
// time of creation.
InkChunkConsumer InkSplatImageChunk(InkRenderState& state, const ink::GridInfo& grid,
                                    const ink::SplatArgs& args, std::string& error) {
  return [&state, grid, args, &error](const ink::Chunk& chunk) {
    const cudaError_t e =
        ink::SplatImage(chunk, grid, state.lightDepth, state.viewDepth, args, state.accumulation);
    return e == cudaSuccess || StepFailed(error, "image splat", e);
  };
}

bool InkRenderImage(InkRenderState& state, const InkSettings& settings,
                    const std::vector<InkChunkSource>& sources, const std::vector<float>& weights,
                    std::vector<float>& image, std::string& error) {
  // Not recursive: a source that starts another ink render from its callback would deadlock here.
  std::lock_guard<std::mutex> lock(InkRenderMutex);
  if (!InkCheckImageSize(settings, error)) return false;
  const int width = settings.width, height = settings.height;
  // Extra weights are ignored, but each source needs one at its own index.
  if (weights.size() < sources.size()) return Fail(error, "a source without a weight");
  if (settings.mattes && settings.matteCount > 0 &&
      static_cast<std::uint64_t>(settings.matteCount) > std::numeric_limits<size_t>::max() / 40)
    return Fail(error, "GPU out of memory (matte)");
  // A stale error of other device code must not fail one of our steps.
  cudaGetLastError();

  const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
  const ink::GridInfo grid = InkGridOf(settings);
  const std::int64_t cells = static_cast<std::int64_t>(grid.n) * grid.n * grid.n;
  // The weight is a placeholder until the image pass sets it for each source.
  ink::SplatArgs args = InkSplatArgsOf(settings, 0.0f);

  if (!EnsureGrids(state, cells, args.lightCount)) return Fail(error, "GPU out of memory (grid)");
  if (!Ensure(state.image, state.imageCapacity, 4 * static_cast<size_t>(pixels)) ||
      !Ensure(state.accumulation, state.accumulationCapacity, 6 * static_cast<size_t>(pixels)))
    return Fail(error, "GPU out of memory (image)");

  const float* background = nullptr;
  if (settings.backgroundPixels) {
    if (!Ensure(state.background, state.backgroundCapacity, 4 * static_cast<size_t>(pixels)))
      return Fail(error, "GPU out of memory (background)");
    const cudaError_t e =
        cudaMemcpy(state.background, settings.backgroundPixels,
                   4 * sizeof(float) * static_cast<size_t>(pixels), cudaMemcpyHostToDevice);
    if (e != cudaSuccess) return StepFailed(error, "background upload", e);
    background = state.background;
  }

  // Stays null without mattes, which makes the splat skip the depth test even if an earlier render
  // left a matte buffer in the state.
  const std::int32_t* matteDepth = nullptr;
  if (settings.mattes && settings.matteCount > 0) {
    const size_t triangles = static_cast<size_t>(settings.matteCount);
    if (!Ensure(state.matteDepth, state.matteDepthCapacity, 2 * static_cast<size_t>(pixels)) ||
        !Ensure(state.matteTriangles, state.matteTriangleCapacity, 10 * triangles))
      return Fail(error, "GPU out of memory (matte)");
    // The buffer still holds the depths of an earlier render, so it is filled before the triangles
    // are drawn.
    cudaError_t e = ink::FillMatte(state.matteDepth, 2 * pixels);
    if (e != cudaSuccess) return StepFailed(error, "matte fill", e);
    e = cudaMemcpy(state.matteTriangles, settings.mattes, 10 * sizeof(float) * triangles,
                   cudaMemcpyHostToDevice);
    if (e != cudaSuccess) return StepFailed(error, "matte upload", e);
    e = ink::MatteRaster(state.matteTriangles, settings.matteCount, args.camera, args.tanVertical,
                         width, height, state.matteDepth);
    if (e != cudaSuccess) return StepFailed(error, "matte raster", e);
    matteDepth = state.matteDepth;
  }

  // Cleared once for all sources, whose densities then add up in one grid.
  if (const cudaError_t e =
          cudaMemset(state.densityGrid, 0, sizeof(float) * static_cast<size_t>(cells)))
    return StepFailed(error, "grid clear", e);

  // Dividing by the volume turns a particle's weight into density per cubic metre, so the depths
  // do not depend on the cell size: a weight of 2 in cells of 0.5 m adds 2 / 0.125 = 16. The image
  // pass takes the undivided weight.
  const float cellVolume = grid.cell * grid.cell * grid.cell;
  for (size_t i = 0; i < sources.size(); ++i) {
    if (!sources[i](InkSplatGridChunk(state, grid, weights[i] / cellVolume, error), error))
      return false;
  }

  // Runs after the last source, so that the sources shade one another. Light j starts at j *
  // cells, counted in this render's cells and not in the allocated capacity, and the splat reads
  // it with the same stride.
  for (int j = 0; j < args.lightCount; ++j) {
    const ixo::Vec dir{args.lightDir[j][0], args.lightDir[j][1], args.lightDir[j][2]};
    const cudaError_t e = ink::DepthGrid(grid, state.densityGrid, state.lightDepth + j * cells, dir,
                                         ixo::Vec{0.0f, 0.0f, 0.0f}, 0);
    if (e != cudaSuccess) return StepFailed(error, "light depth", e);
  }
  {
    // The view depth runs toward the camera position, so this call passes a point and a final 1
    // where the lights pass a direction and 0.
    const ixo::Vec point{settings.camPos[0], settings.camPos[1], settings.camPos[2]};
    const cudaError_t e = ink::DepthGrid(grid, state.densityGrid, state.viewDepth,
                                         ixo::Vec{0.0f, 0.0f, 0.0f}, point, 1);
    if (e != cudaSuccess) return StepFailed(error, "view depth", e);
  }

  if (const cudaError_t e =
          cudaMemset(state.accumulation, 0, 6 * sizeof(float) * static_cast<size_t>(pixels)))
    return StepFailed(error, "image clear", e);

  args.matteDepth = matteDepth;
  for (size_t i = 0; i < sources.size(); ++i) {
    // Set before the consumer is made, because the consumer copies args.
    args.weight = weights[i];
    if (!sources[i](InkSplatImageChunk(state, grid, args, error), error)) return false;
  }

  ink::FinishArgs finish{};
  finish.width = width;
  finish.height = height;
  for (int k = 0; k < 3; ++k) finish.backgroundColour[k] = settings.backgroundColour[k];
  finish.background = background;
  finish.transparent = settings.transparent;
  if (const cudaError_t e = ink::FinishImage(finish, state.accumulation, state.image))
    return StepFailed(error, "finish", e);

  // Kernels run asynchronously, and a launch that returned success may still fault; such a fault
  // is caught here, before image is resized.
  if (const cudaError_t e = cudaDeviceSynchronize(); e != cudaSuccess) {
    cudaGetLastError();
    return Fail(error, cudaGetErrorString(e));
  }
  // The allocation failure becomes an error text like the other failures, so no exception leaves
  // from here.
  try {
    image.resize(4 * static_cast<size_t>(pixels));
  } catch (const std::bad_alloc&) {
    return Fail(error, "out of memory (image)");
  }
  if (const cudaError_t e =
          cudaMemcpy(image.data(), state.image, 4 * sizeof(float) * static_cast<size_t>(pixels),
                     cudaMemcpyDeviceToHost);
      e != cudaSuccess) {
    cudaGetLastError();
    return Fail(error, cudaGetErrorString(e));
  }
  return true;
}
