/*
 * Turns weighted, coloured particles into a volume on the GPU and returns it either as a blurred
 * density grid or as a finished image. Both entry points check the settings, allocate their device
 * buffers, splat the particles and blur the result. The grid build reads the mean colours back
 * between splat and blur, while the render goes on to optical depths, mattes and the march. One
 * status runs through the steps, so the first failure skips those after it. Results gather in
 * local vectors and move to the caller's only at the very end.
 */
#include "render/TnVolume.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "gpu/Cuda.h"
#include "render/VolumeKernels.h"

namespace {

// Counts beyond these cannot be sized on any device (and their byte counts would overflow).
constexpr std::int64_t kMaxParticles = std::int64_t{1} << 40;
// At this bound the triangles take 10 floats each, 40 x 2^40 or about 4.4e13 bytes, which a 64-bit
// size still holds.
constexpr std::int64_t kMaxMattes = std::int64_t{1} << 40;

// The call's device buffers, freed on every path.
class DeviceBuffers {
 public:
  DeviceBuffers() = default;
  // A copy would free the same pointers a second time.
  DeviceBuffers(const DeviceBuffers&) = delete;
  DeviceBuffers& operator=(const DeviceBuffers&) = delete;
  // Also runs when a host vector throws, so the device memory is released then too.
  ~DeviceBuffers() {
    for (void* p : owned_) cudaFree(p);
  }
  // The buffer stays owned by this object and out is only a name for it. On failure out is null. A
  // count of 0 may succeed with a null pointer, which is not recorded.
  template <class T>
  cudaError_t Allocate(T*& out, std::size_t count) {
    void* p = nullptr;
    const cudaError_t e = cudaMalloc(&p, count * sizeof(T));
    if (e == cudaSuccess && p != nullptr) owned_.push_back(p);
    out = static_cast<T*>(p);
    return e;
  }

 private:
  std::vector<void*> owned_;
};

std::string ErrorText(cudaError_t code) {
  return cudaGetErrorString(code);
}

// The failure's own status gives the text; the thread's last error is cleared so that it does
// not surface in a later call.
bool Fail(std::string& error, const std::string& prefix, cudaError_t code) {
  cudaGetLastError();
  error = prefix + ErrorText(code);
  return false;
}

// The particle and grid fields both functions read; empty when they are usable.
std::string CheckGridSettings(const TnVolumeSettings& s) {
  if (s.count < 0) return "particle count below 0";
  if (s.count > kMaxParticles) return "too many particles";
  // Null arrays are accepted when there are no particles; the result is then an empty volume.
  if (s.count > 0 && (s.positions == nullptr || s.colours == nullptr || s.weights == nullptr))
    return "particle arrays missing";
  // Written as a negated test so that NaN is refused along with 0 and negative values; infinity
  // needs the second test.
  if (!(s.halfExtent > 0.0f) || !std::isfinite(s.halfExtent)) return "half extent not above 0";
  if (s.blurRadius < 0) return "blur radius below 0";
  return {};
}

std::string CheckImageSettings(const TnVolumeSettings& s) {
  char text[96];
  if (s.width < 1 || s.height < 1) {
    std::snprintf(text, sizeof text, "image size %d x %d below 1 pixel", s.width, s.height);
    return text;
  }
  // Rows and pixels must be countable by the launch and by an int pixel count.
  const std::int64_t pixels = std::int64_t{s.width} * s.height;
  // The march runs in blocks of 16 x 16 pixels and CUDA takes at most 65535 blocks along y, which
  // makes 1048560 rows the limit. Along x it takes far more, so the pixel count is bound enough
  // there.
  if (pixels > INT_MAX || s.height > 65535 * tn::kVolumeMarchTile) {
    std::snprintf(text, sizeof text, "a %d x %d image does not fit", s.width, s.height);
    return text;
  }
  // A negative matteCount passes and counts as no mattes in TnVolumeRender.
  if (s.mattes != nullptr && s.matteCount > kMaxMattes) return "too many matte triangles";
  return {};
}

// Needs a checked halfExtent. With 200 and 128 cells the edge is 400 / 128 = 3.125, the origin
// -200 and the first cell centre -198.4375.
tn::Grid VolumeGridOf(const TnVolumeSettings& s) {
  const int n = TnVolumeCells(s.cells);
  return tn::Grid{n, -s.halfExtent, 2.0f * s.halfExtent / static_cast<float>(n)};
}

tn::V3 V3Of(const float (&v)[3]) {
  return tn::V3{v[0], v[1], v[2]};
}

// The grids that the splat fills.
struct SplatGrids {
  float* density = nullptr;
  // Red, green and blue sums. Divided by the density of the same cell they give its mean colour.
  float* sum[3] = {nullptr, nullptr, nullptr};
};

struct Particles {
  float* positions = nullptr;
  float* colours = nullptr;
  float* weights = nullptr;
};

// Stops at the first failed allocation; buffers already made stay with `buffers`, which frees
// them.
cudaError_t AllocateParticles(DeviceBuffers& buffers, std::int64_t count, Particles& p) {
  const std::size_t n = static_cast<std::size_t>(count);
  cudaError_t e = buffers.Allocate(p.positions, 3 * n);
  if (e == cudaSuccess) e = buffers.Allocate(p.colours, 3 * n);
  if (e == cudaSuccess) e = buffers.Allocate(p.weights, n);
  return e;
}

// Copies the particles up, clears the grids and splats.
cudaError_t SplatParticles(const TnVolumeSettings& s, const Particles& p, tn::Grid g,
                           const SplatGrids& grids) {
  const std::size_t n = static_cast<std::size_t>(s.count);
  // At 512 cells per axis this is 536870912 bytes, or 512 MiB a grid. The grid build holds five
  // such grids and the render seven.
  const std::size_t gridBytes = static_cast<std::size_t>(g.n) * g.n * g.n * sizeof(float);
  cudaError_t e = cudaSuccess;
  if (n > 0) {
    e = cudaMemcpy(p.positions, s.positions, 3 * n * sizeof(float), cudaMemcpyHostToDevice);
    if (e == cudaSuccess)
      e = cudaMemcpy(p.colours, s.colours, 3 * n * sizeof(float), cudaMemcpyHostToDevice);
    if (e == cudaSuccess)
      e = cudaMemcpy(p.weights, s.weights, n * sizeof(float), cudaMemcpyHostToDevice);
  }
  // Fresh device memory has undefined contents and the splat accumulates, so the grids are cleared
  // even when there are no particles.
  if (e == cudaSuccess) e = cudaMemset(grids.density, 0, gridBytes);
  for (int c = 0; c < 3 && e == cudaSuccess; ++c) e = cudaMemset(grids.sum[c], 0, gridBytes);
  if (e != cudaSuccess) return e;
  // Dividing by the cell's volume makes the result a density that does not depend on the
  // resolution. With density 2 and an edge of 0.5 the scale is 2 / 0.125 = 16.
  const float scale = s.density / (g.cell * g.cell * g.cell);
  return tn::LaunchSplat(p.positions, p.colours, p.weights, s.count, g, scale, grids.density,
                         grids.sum[0], grids.sum[1], grids.sum[2]);
}

// Blurs along x, then y, then z through `scratch`; the two pointers trade places each pass, so
// that `grid` names the blurred grid afterwards.
cudaError_t BlurGrid(float*& grid, float*& scratch, int n, int radius) {
  // Three passes mean an odd number of swaps: from grid A and scratch B the data goes A to B, B to
  // A, A to B, and `grid` ends as B. Freeing is unaffected, since DeviceBuffers keeps its own list
  // of pointers.
  for (int axis = 0; axis < 3; ++axis) {
    const cudaError_t e = tn::LaunchBlur(grid, scratch, n, axis, radius);
    if (e != cudaSuccess) return e;
    std::swap(grid, scratch);
  }
  return cudaSuccess;
}

// Mean colour per cell from the unblurred grids, into `colour`.
cudaError_t DownloadColour(const SplatGrids& grids, std::size_t cells, std::vector<float>& colour) {
  std::vector<float> density(cells), sum(cells);
  cudaError_t e =
      cudaMemcpy(density.data(), grids.density, cells * sizeof(float), cudaMemcpyDeviceToHost);
  if (e != cudaSuccess) return e;
  // Starts at 0, so cells whose density is 1e-12 or less keep black instead of being divided by
  // almost nothing.
  colour.assign(3 * cells, 0.0f);
  for (int c = 0; c < 3; ++c) {
    e = cudaMemcpy(sum.data(), grids.sum[c], cells * sizeof(float), cudaMemcpyDeviceToHost);
    if (e != cudaSuccess) return e;
    // Cell j keeps channel c at 3 j + c. A sum of 0.6 over a density of 0.8 gives 0.75.
    for (std::size_t j = 0; j < cells; ++j)
      if (density[j] > 1e-12f) colour[3 * j + c] = sum[j] / density[j];
  }
  return cudaSuccess;
}

}  // namespace

int TnVolumeCells(std::int32_t cells) {
  return std::max(64, std::min(512, static_cast<int>(cells)));
}

void VolumeCudaError(std::string& error, const char* step) {
  error = std::string("volume: ") + step + ": " + ErrorText(cudaGetLastError());
}

bool TnVolumeGrid(const TnVolumeSettings& settings, std::vector<float>& density,
                  std::vector<float>* colour, std::string& error) {
  const std::string prefix = "volume grid: ";
  if (const std::string why = CheckGridSettings(settings); !why.empty()) {
    error = prefix + why;
    return false;
  }
  cudaGetLastError();  // a stale error of an earlier call is not this build's
  const tn::Grid g = VolumeGridOf(settings);
  const std::size_t cells = static_cast<std::size_t>(g.n) * g.n * g.n;
  DeviceBuffers buffers;
  Particles particles;
  SplatGrids grids;
  float* scratch = nullptr;
  cudaError_t e = AllocateParticles(buffers, settings.count, particles);
  if (e == cudaSuccess) e = buffers.Allocate(grids.density, cells);
  // The colour sums are needed even when the caller wants no colour, because the splat writes them
  // along with the density.
  for (int c = 0; c < 3 && e == cudaSuccess; ++c) e = buffers.Allocate(grids.sum[c], cells);
  if (e == cudaSuccess) e = buffers.Allocate(scratch, cells);
  if (e == cudaSuccess) e = SplatParticles(settings, particles, g, grids);
  // Held back until the whole build succeeded, so that a failure leaves both outputs alone.
  std::vector<float> meanColour;
  // Must come before the blur: the sums stay unblurred here, so they have to be divided by the
  // unblurred density.
  if (e == cudaSuccess && colour != nullptr) e = DownloadColour(grids, cells, meanColour);
  if (e == cudaSuccess) e = BlurGrid(grids.density, scratch, g.n, settings.blurRadius);
  // A launch reports only whether it was set up properly; errors from the running kernels surface
  // here, before the result is read.
  if (e == cudaSuccess) e = cudaDeviceSynchronize();
  std::vector<float> result;
  if (e == cudaSuccess) {
    result.resize(cells);
    e = cudaMemcpy(result.data(), grids.density, cells * sizeof(float), cudaMemcpyDeviceToHost);
  }
  if (e != cudaSuccess) return Fail(error, prefix, e);
  // Moving a vector does not allocate, so both outputs change together or not at all.
  density = std::move(result);
  if (colour != nullptr) *colour = std::move(meanColour);
  return true;
}

bool TnVolumeRender(const TnVolumeSettings& settings, std::vector<float>& image,
                    std::string& error) {
  std::string why = CheckGridSettings(settings);
  if (why.empty()) why = CheckImageSettings(settings);
  if (!why.empty()) {
    error = "volume: " + why;
    return false;
  }
  cudaGetLastError();  // a stale error of an earlier call is not this render's
  // Sets failures of the device apart from refused settings, which carry "volume: " alone.
  const std::string prefix = "volume: GPU: ";
  const tn::Grid g = VolumeGridOf(settings);
  const std::size_t cells = static_cast<std::size_t>(g.n) * g.n * g.n;
  const int w = settings.width, h = settings.height;
  const std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  DeviceBuffers buffers;
  Particles particles;
  SplatGrids grids;
  float *scratch = nullptr, *lightDepth = nullptr, *skyDepth = nullptr, *deviceImage = nullptr;
  cudaError_t e = AllocateParticles(buffers, settings.count, particles);
  if (e == cudaSuccess) e = buffers.Allocate(grids.density, cells);
  for (int c = 0; c < 3 && e == cudaSuccess; ++c) e = buffers.Allocate(grids.sum[c], cells);
  if (e == cudaSuccess) e = buffers.Allocate(scratch, cells);
  if (e == cudaSuccess) e = buffers.Allocate(lightDepth, cells);
  if (e == cudaSuccess) e = buffers.Allocate(skyDepth, cells);
  if (e == cudaSuccess) e = buffers.Allocate(deviceImage, 4 * pixels);
  // The matte and background buffers too, before any work that a failure would waste.
  const bool mattes = settings.mattes != nullptr && settings.matteCount > 0;
  const std::size_t triangles = mattes ? static_cast<std::size_t>(settings.matteCount) : 0;
  float* deviceTriangles = nullptr;
  std::uint32_t* matte = nullptr;
  float* background = nullptr;
  // Ten floats a triangle. The copy below is sized by InkMatteTriangle, so a change to that record
  // must be matched here.
  if (e == cudaSuccess && mattes) e = buffers.Allocate(deviceTriangles, 10 * triangles);
  if (e == cudaSuccess && mattes) e = buffers.Allocate(matte, pixels);
  if (e == cudaSuccess && settings.background != nullptr)
    e = buffers.Allocate(background, 4 * pixels);
  if (e != cudaSuccess) return Fail(error, prefix, e);

  e = SplatParticles(settings, particles, g, grids);
  if (e == cudaSuccess) e = BlurGrid(grids.density, scratch, g.n, settings.blurRadius);
  // The march divides these sums by the blurred density, so they need the same radius for the
  // quotient to remain a mean colour. `scratch` names a different buffer after each grid, which
  // does no harm, as its old contents are never read.
  for (int c = 0; c < 3 && e == cudaSuccess; ++c)
    e = BlurGrid(grids.sum[c], scratch, g.n, settings.blurRadius);
  // Comes after the blur, whose swaps decide which buffer grids.density names. The second call
  // looks straight up along z and serves the ambient light.
  if (e == cudaSuccess) e = tn::LaunchShadow(grids.density, lightDepth, g, V3Of(settings.lightDir));
  if (e == cudaSuccess) e = tn::LaunchShadow(grids.density, skyDepth, g, tn::V3{0.0f, 0.0f, 1.0f});

  const tn::V3 camPos = V3Of(settings.camPos), right = V3Of(settings.camRight),
               up = V3Of(settings.camUp), forward = V3Of(settings.camForward);
  // Keeps pixels square: for 1920 x 1080 and a tanHalfFov of 0.5 it is 1080 x 0.5 / 1920 =
  // 0.28125.
  const float tanVertical = static_cast<float>(h) * settings.tanHalfFov / static_cast<float>(w);
  if (e == cudaSuccess && mattes) {
    e = cudaMemcpy(deviceTriangles, settings.mattes, triangles * sizeof(InkMatteTriangle),
                   cudaMemcpyHostToDevice);
    // Every byte 0x7F: each word holds the bits of about 3.4e38, no matte.
    if (e == cudaSuccess) e = cudaMemset(matte, 0x7F, pixels * sizeof(std::uint32_t));
    // Runs after the fill because it keeps the minimum per pixel. The bits of positive floats sort
    // like the floats themselves, so an integer minimum finds the nearest depth.
    if (e == cudaSuccess)
      e = tn::LaunchMatte(deviceTriangles, settings.matteCount, camPos, right, up, forward,
                          settings.tanHalfFov, tanVertical, w, h, matte);
  }
  // Without a background the pointer stays null and the march writes its own colour with alpha 1 -
  // T, T being the light that still passes through.
  if (e == cudaSuccess && background != nullptr)
    e = cudaMemcpy(background, settings.background, 4 * pixels * sizeof(float),
                   cudaMemcpyHostToDevice);
  if (e == cudaSuccess)
    e = tn::LaunchMarch(grids.density, grids.sum[0], grids.sum[1], grids.sum[2], lightDepth,
                        skyDepth, g, camPos, right, up, forward, settings.tanHalfFov, tanVertical,
                        w, h, matte, V3Of(settings.lightDir), V3Of(settings.lightColour),
                        V3Of(settings.ambient), settings.albedo, background, deviceImage);
  if (e == cudaSuccess) e = cudaDeviceSynchronize();
  std::vector<float> result;
  if (e == cudaSuccess) {
    result.resize(4 * pixels);
    e = cudaMemcpy(result.data(), deviceImage, 4 * pixels * sizeof(float), cudaMemcpyDeviceToHost);
  }
  if (e != cudaSuccess) return Fail(error, prefix, e);
  image = std::move(result);
  return true;
}
