/*
 * Takes a host particle set to a finished image by way of the device. TnInkRender checks the
 * input, uploads it once and wraps InkExpandChunks in a callback that InkRenderImage runs once for
 * the density grid and again for the image. Both runs overwrite the same chunk buffers, so a
 * consumer must issue its work on a chunk before it returns. The uploaded buffers belong to the
 * call, while the grids and images live in the process-wide state.
 */
#include "render/InkExpand.h"

#include <algorithm>
#include <limits>

namespace {

template <class T>
bool Allocate(T** out, std::int64_t elements) {
  // The division keeps the byte count below from wrapping to a small allocation.
  if (elements < 0 ||
      static_cast<std::uint64_t>(elements) > std::numeric_limits<size_t>::max() / sizeof(T))
    return false;
  void* p = nullptr;
  if (cudaMalloc(&p, static_cast<size_t>(elements) * sizeof(T)) != cudaSuccess) return false;
  *out = static_cast<T*>(p);
  return true;
}

bool Upload(float* device, const float* host, std::int64_t floats) {
  return cudaMemcpy(device, host, static_cast<size_t>(floats) * sizeof(float),
                    cudaMemcpyHostToDevice) == cudaSuccess;
}

}  // namespace

bool InkCudaError(std::string& error, const char* step) {
  error = std::string("ink: ") + step + ": " + cudaGetErrorString(cudaGetLastError());
  return false;
}

std::int64_t InkRenderParticles(const InkSource& source) {
  const std::int64_t m = std::max<std::int32_t>(1, source.multiplier);
  // The product saturates instead of overflowing; the chunk loop and the buffer size both rely on
  // a total that is not negative.
  if (source.count <= 0) return 0;
  return source.count > std::numeric_limits<std::int64_t>::max() / m
             ? std::numeric_limits<std::int64_t>::max()
             : source.count * m;
}

bool InkUploadSource(const InkSource& source, std::int64_t chunkCap, InkDeviceSource& out,
                     std::string& error) {
  // Cleared first, so that a failure halfway leaves null in the buffers not yet allocated, which
  // cudaFree ignores.
  out = InkDeviceSource{};
  const std::int64_t n = source.count;
  // Small sets get small buffers: 1000 particles times 4 need 4000 entries, not the full chunk
  // cap.
  const std::int64_t cap =
      std::max<std::int64_t>(1, std::min(chunkCap, InkRenderParticles(source)));
  // Three floats a particle must still count as elements.
  if (n <= 0 || n > std::numeric_limits<std::int64_t>::max() / 3) {
    error = "ink: upload: particle count out of range";
    return false;
  }
  if (!Allocate(&out.positions, 3 * n) || !Allocate(&out.colours, 3 * n) ||
      !Allocate(&out.weights, n) || !Allocate(&out.spreads, n) ||
      !Allocate(&out.chunkPositions, cap) || !Allocate(&out.chunkColours, cap) ||
      !Allocate(&out.chunkDensities, cap) || !Upload(out.positions, source.positions, 3 * n) ||
      !Upload(out.colours, source.colours, 3 * n) || !Upload(out.weights, source.weights, n) ||
      !Upload(out.spreads, source.spreads, n)) {
    InkFreeSource(out);
    return InkCudaError(error, "upload");
  }
  out.chunkCap = cap;
  return true;
}

void InkFreeSource(InkDeviceSource& device) {
  cudaFree(device.positions);
  cudaFree(device.colours);
  cudaFree(device.weights);
  cudaFree(device.spreads);
  cudaFree(device.chunkPositions);
  cudaFree(device.chunkColours);
  cudaFree(device.chunkDensities);
  device = InkDeviceSource{};
}

bool InkExpandChunks(const InkSource& source, const InkDeviceSource& device,
                     const InkChunkConsumer& consume, std::string& error) {
  const std::int64_t total = InkRenderParticles(source);
  const std::int64_t cap = device.chunkCap;
  if (total <= 0) return true;
  if (cap <= 0) {
    error = "ink: expand kernel failed";
    return false;
  }
  // The step is cut to what remains, so first ends exactly at total and cannot overflow. With a
  // total of 40,000,000 and a cap of 16,777,216 the chunks hold 16,777,216, 16,777,216 and
  // 6,445,568.
  for (std::int64_t first = 0; first < total; first += std::min(cap, total - first)) {
    const std::int64_t b = std::min(cap, total - first);
    if (InkLaunchExpand(source, device, first, b) != cudaSuccess) {
      error = "ink: expand kernel failed";
      return false;
    }
    if (!consume(ink::Chunk{device.chunkPositions, device.chunkDensities, b, first,
                            device.chunkColours}))
      return false;
  }
  return true;
}

InkRenderState& InkProcessState() {
  // Held by pointer and not deleted, so no destructor touches it at process exit.
  static InkRenderState* state = new InkRenderState{};
  return *state;
}

bool TnInkRender(const InkSettings& settings, const InkSource& source, std::vector<float>& image,
                 std::string& error, std::int64_t chunkCap) {
  if (source.count <= 0) {
    error = "no particles";
    return false;
  }
  if (!source.positions || !source.colours || !source.weights || !source.spreads ||
      !source.vortex) {
    error = "ink: upload: particle arrays missing";
    return false;
  }
  // Tested before the upload, so a bad size costs no device memory.
  if (!InkCheckImageSize(settings, error)) return false;
  InkRenderState& state = InkProcessState();
  const int m = std::max<std::int32_t>(1, source.multiplier);
  InkDeviceSource device;
  if (!InkUploadSource(source, chunkCap, device, error)) return false;
  const InkChunkSource expand = [&source, &device](const InkChunkConsumer& consume,
                                                   std::string& text) {
    return InkExpandChunks(source, device, consume, text);
  };
  // The weight is shared among the copies, so the multiplier leaves the total density unchanged: a
  // weight of 8 with 4 copies gives 2 each.
  const bool ok =
      InkRenderImage(state, settings, {expand}, {source.densityWeight / m}, image, error);
  InkFreeSource(device);
  return ok;
}
