/*
 * Deposits the solver's particles into a float grid on the device and copies it to the host. One
 * public function derives the grid from the vortex, the other takes the caller's box; each brings
 * its own cloud weight and error names. Both then go through Splat, which grows the device buffer,
 * zeroes it, launches the kernel, waits and copies. The buffer stays in the context and serves
 * both, so each run overwrites the last result there.
 */
#include "sim/kernels/DensitySplat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "vortex/VortexModel.h"
#include "sim/kernels/SimContext.h"
#include "sim/kernels/SimKernels.h"

namespace {

struct SplatRun {
  float weights[3];  // dust, debris, cloud
  const char* grow;  // step names of the allocation, the run and the copy
  const char* splat;
  const char* copy;
};

constexpr SplatRun kFunnelRun = {
    {tn::kSplatDustWeight, tn::kSplatDebrisWeight, tn::kSplatCloudWeight},
    "density",
    "density splat",
    "density copy"};
constexpr SplatRun kBoxRun = {
    {tn::kSplatDustWeight, tn::kSplatDebrisWeight, tn::kSplatBoxCloudWeight},
    "density box",
    "density box splat",
    "density box copy"};

void SetText(std::string* out, const char* text) {
  if (out != nullptr) *out = text;
}

template <class T>
void Put(T* out, T value) {
  if (out != nullptr) *out = value;
}

// The density buffer only grows, to exactly the size asked for. The old one goes first, so a
// failed growth leaves no buffer at all rather than a stale one.
bool GrowDensity(TnSimContext* c, size_t floats, const char* step, std::string* error) {
  if (floats <= c->densityCapacity) return true;
  if (c->density != nullptr) cudaFree(c->density);
  c->density = nullptr;
  // The capacity falls with the pointer, so that after a failed allocation the next call tries
  // again instead of using null.
  c->densityCapacity = 0;
  void* p = nullptr;
  if (!TnCudaOk(cudaMalloc(&p, floats * sizeof(float)), step, error)) return false;
  c->density = static_cast<float*>(p);
  c->densityCapacity = floats;
  return true;
}

bool Splat(TnSimContext* c, float originX, float originY, float originZ, int nx, int ny, int nz,
           float cell, float* out, const SplatRun& run, std::string* error) {
  // Two positive ints multiply to less than 2^62, so this cannot wrap. Dividing the limit by it
  // below avoids a product with nz that could.
  const uint64_t columns = static_cast<uint64_t>(nx) * static_cast<uint64_t>(ny);
  // A grid whose bytes do not even fit the address space cannot be allocated either.
  if (static_cast<uint64_t>(nz) > std::numeric_limits<size_t>::max() / sizeof(float) / columns)
    return TnCudaOk(cudaErrorMemoryAllocation, run.grow, error);
  const size_t count = static_cast<size_t>(columns * static_cast<uint64_t>(nz));
  if (!GrowDensity(c, count, run.grow, error)) return false;
  // The kernel adds to what is there, so the cells must start at zero; only the part in use is
  // cleared.
  if (!TnCudaOk(cudaMemset(c->density, 0, count * sizeof(float)), run.splat, error)) return false;
  tn::LaunchSplat(c->parts, c->density, nx, ny, nz, originX, originY, originZ, 1.0f / cell,
                  run.weights[0], run.weights[1], run.weights[2]);
  // The launch returns at once: the first call picks up a failed launch, the second waits and
  // picks up errors of the run.
  if (!TnCudaOk(cudaGetLastError(), run.splat, error) ||
      !TnCudaOk(cudaDeviceSynchronize(), run.splat, error))
    return false;
  return TnCudaOk(cudaMemcpy(out, c->density, count * sizeof(float), cudaMemcpyDeviceToHost),
                  run.copy, error);
}

}  // namespace

bool TnSplatDensity(TnSimContext* c, const tn::VortexParams& p, int resolution, float* out, int* nx,
                    int* ny, int* nz, float* originX, float* originY, float* originZ, float* cell,
                    std::string* error) {
  if (c == nullptr) return false;
  const float lean = std::sqrt(p.leanX * p.leanX + p.leanY * p.leanY);
  // With a core radius of 10, pickup radius 2, flare 1 and no lean this is max(60, 80) = 80 m.
  // Resolution 64 then gives cells of 2.5 m, and a cloud base of 500 gives 575 / 2.5 = 230 layers.
  const float half = 0.5f * lean + std::max(3.0f * p.coreRadius * c->particles.pickupRadius,
                                            4.0f * p.coreRadius * (p.flare + 1.0f));
  float cx = 0.0f, cy = 0.0f;
  tn::FunnelAxis(p, 0.0f, &cx, &cy);
  const int n = std::max(resolution, tn::kSplatMinCells);
  const float size = 2.0f * half / static_cast<float>(n);
  const double raw = std::ceil(static_cast<double>(1.15f * p.cloudBase / size));
  // std::max(8, NaN) would return 8 and hide the NaN, so it is passed on for the test below to
  // reject.
  const double layers = std::isnan(raw) ? raw : std::max(double{tn::kSplatMinCells}, raw);
  const float ox = cx + 0.5f * p.leanX - half;
  const float oy = cy + 0.5f * p.leanY - half;
  // Written so that NaN fails too.
  if (!(size > 0.0f && std::isfinite(size) && layers <= std::numeric_limits<int>::max() &&
        std::isfinite(ox) && std::isfinite(oy) && std::isfinite(p.z))) {
    SetText(error, "density: the vortex gives no usable density grid");
    return false;
  }
  const int layerCount = static_cast<int>(layers);
  // Written before out is looked at, so a caller can ask for the size with a null out, allocate,
  // and call again.
  Put(nx, n);
  Put(ny, n);
  Put(nz, layerCount);
  Put(originX, ox);
  Put(originY, oy);
  Put(originZ, p.z);
  Put(cell, size);
  if (out == nullptr) return true;
  return Splat(c, ox, oy, p.z, n, n, layerCount, size, out, kFunnelRun, error);
}

bool TnSplatDensityBox(TnSimContext* c, float originX, float originY, float originZ, int nx, int ny,
                       int nz, float cell, float* out, std::string* error) {
  if (c == nullptr || out == nullptr || nx < 1 || ny < 1 || nz < 1 || !(cell > 0.0f)) return false;
  // A NaN cell has already failed above without a message; an infinite one passes that test and is
  // caught here.
  if (!std::isfinite(cell) || !std::isfinite(originX) || !std::isfinite(originY) ||
      !std::isfinite(originZ)) {
    SetText(error, "density box: the corner or the cell size is not a finite number");
    return false;
  }
  return Splat(c, originX, originY, originZ, nx, ny, nz, cell, out, kBoxRun, error);
}
