/*
 * Builds, reports on and tears down the solver's device state. Creation allocates the particle
 * buffers and scratch words, bakes the noise into a texture, then marks the slots dead and waits,
 * with each CUDA failure turned into text by TnCudaOk. A failure at any of these steps hands the
 * partly filled context to TnDestroySim, which frees whatever is set, so handles must stay null or
 * zero until they are owned.
 */
#include "sim/kernels/SimContext.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "sim/kernels/GridHooks.h"
#include "sim/kernels/SimKernels.h"
#include "sim/kernels/TurbulenceNoise.h"

namespace {

// On failure *out stays null, so teardown can tell which buffers exist. The memory is not cleared.
template <class T>
bool Allocate(T** out, size_t bytes, const char* step, std::string* error) {
  *out = nullptr;
  void* p = nullptr;
  if (!TnCudaOk(cudaMalloc(&p, bytes), step, error)) return false;
  *out = static_cast<T*>(p);
  return true;
}

// The turbulence noise is built into a linear buffer by a kernel and copied into the 3-D array
// that the wind's texture reads, with wrap addressing so that it tiles.
bool BuildTurbulence(TnSimContext* c, std::string* error) {
  constexpr size_t n = tn::kTurbulenceSize;
  float4* texels = nullptr;
  if (!Allocate(&texels, n * n * n * sizeof(float4), "turbulence", error)) return false;
  tn::LaunchBuildTurb(texels, 1);
  // A launch returns no status, so a bad configuration is fetched from the runtime here, before
  // the buffer is copied.
  bool ok = TnCudaOk(cudaGetLastError(), "turbulence", error);
  if (ok) {
    const cudaChannelFormatDesc desc =
        cudaCreateChannelDesc(32, 32, 32, 32, cudaChannelFormatKindFloat);
    ok = TnCudaOk(cudaMalloc3DArray(&c->turbulenceArray, &desc, make_cudaExtent(n, n, n)),
                  "turbulence array", error);
    // Teardown frees a non-null array, so a failed call must not leave a stray handle.
    if (!ok) c->turbulenceArray = nullptr;
  }
  if (ok) {
    cudaMemcpy3DParms copy{};
    copy.srcPtr = make_cudaPitchedPtr(texels, n * sizeof(float4), n, n);
    copy.dstArray = c->turbulenceArray;
    // With an array taking part, the extent counts texels rather than bytes, so the width is 64,
    // not 1024.
    copy.extent = make_cudaExtent(n, n, n);
    copy.kind = cudaMemcpyDeviceToDevice;
    ok = TnCudaOk(cudaMemcpy3D(&copy), "turbulence copy", error);
  }
  cudaFree(texels);
  if (!ok) return false;
  cudaResourceDesc resource{};
  resource.resType = cudaResourceTypeArray;
  resource.res.array.array = c->turbulenceArray;
  cudaTextureDesc texture{};
  texture.addressMode[0] = cudaAddressModeWrap;
  texture.addressMode[1] = cudaAddressModeWrap;
  texture.addressMode[2] = cudaAddressModeWrap;
  texture.filterMode = cudaFilterModeLinear;
  texture.readMode = cudaReadModeElementType;
  // Wrap addressing works only with normalised coordinates: one unit spans the volume, and 1.25
  // reads what 0.25 reads.
  texture.normalizedCoords = 1;
  cudaTextureObject_t object = 0;
  if (!TnCudaOk(cudaCreateTextureObject(&object, &resource, &texture, nullptr),
                "turbulence texture", error))
    return false;
  c->turbulence = object;
  return true;
}

}  // namespace

// The text comes from status, so the runtime's last error can be cleared even when the caller
// passes no error string.
bool TnCudaOk(cudaError_t status, const char* step, std::string* error) {
  if (status == cudaSuccess) return true;
  if (error != nullptr) {
    *error = step != nullptr ? step : "";
    *error += ": ";
    *error += cudaGetErrorString(status);
  }
  (void)cudaGetLastError();
  return false;
}

TnSimContext* TnCreateSim(const TnParticleSettings& particles, const TnGridSettings& grid,
                          std::string* error) {
  auto* c = new (std::nothrow) TnSimContext;
  if (c == nullptr) {
    TnCudaOk(cudaErrorMemoryAllocation, "particles", error);
    return nullptr;
  }
  c->particles = particles;
  c->grid = grid;
  // The lower limit is applied while the value is signed: a capacity of -1 becomes 1024 instead of
  // a huge size_t.
  const int32_t capacity = std::max(particles.capacity, tn::kMinCapacity);
  const size_t slots = static_cast<size_t>(capacity);
  c->parts.capacity = capacity;
  bool ok = Allocate(&c->parts.pos, slots * sizeof(float4), "particles", error) &&
            Allocate(&c->parts.vel, slots * sizeof(float4), "particles", error) &&
            Allocate(&c->parts.tag, slots * sizeof(uint32_t), "particles", error) &&
            Allocate(&c->counts, 3 * sizeof(int32_t), "scratch", error) &&
            Allocate(&c->maxWind, sizeof(float), "scratch", error) &&
            Allocate(&c->viewCounter, sizeof(int32_t), "scratch", error) &&
            BuildTurbulence(c, error);
  if (ok) {
    // A pool whose kill did not run would hold whatever the allocation held: fail instead.
    tn::LaunchKillAll(c->parts.pos, capacity);
    // The first check catches a launch that was refused; the second waits for the kernel and
    // catches a failure while it ran.
    ok = TnCudaOk(cudaGetLastError(), "particles", error) &&
         TnCudaOk(cudaDeviceSynchronize(), "particles", error);
  }
  if (!ok) {
    TnDestroySim(c);
    return nullptr;
  }
  // At 36 bytes a slot, 1024 slots give 36864; the scratch words and the noise volume are not
  // counted.
  c->baseBytes = static_cast<uint64_t>(capacity) * tn::kSlotBytes;
  c->stats.capacity = capacity;
  c->stats.deviceBytes = c->baseBytes;
  return c;
}

void TnDestroySim(TnSimContext* c) {
  if (c == nullptr) return;
  TnFreeGrid(c);
  void* buffers[] = {c->parts.pos,   c->parts.vel, c->parts.tag,   c->counts, c->maxWind,
                     c->viewCounter, c->viewXyz,   c->viewColours, c->density};
  for (void* buffer : buffers) {
    if (buffer != nullptr) cudaFree(buffer);
  }
  // The texture object goes before the array it reads.
  if (c->turbulence != 0) cudaDestroyTextureObject(c->turbulence);
  if (c->turbulenceArray != nullptr) cudaFreeArray(c->turbulenceArray);
  if (c->field.texture != 0) cudaDestroyTextureObject(c->field.texture);
  if (c->heightArray != nullptr) cudaFreeArray(c->heightArray);
  // A failure while freeing must not surface in the next operation's report.
  (void)cudaGetLastError();
  delete c;
}

void TnGetStats(TnSimStats* out, const TnSimContext* c) {
  if (out == nullptr) return;
  *out = c != nullptr ? c->stats : TnSimStats{};
}

bool TnGpuInfo(char* name, int size, size_t* freeBytes) {
  int devices = 0;
  if (cudaGetDeviceCount(&devices) != cudaSuccess || devices < 1) {
    (void)cudaGetLastError();
    return false;
  }
  cudaDeviceProp properties{};
  if (cudaGetDeviceProperties(&properties, 0) != cudaSuccess) {
    (void)cudaGetLastError();
    return false;
  }
  if (name != nullptr && size > 0) {
    // One byte is kept for the terminator: a size of 8 copies at most 7 characters.
    const size_t length =
        std::min(strnlen(properties.name, sizeof(properties.name)), static_cast<size_t>(size - 1));
    std::memcpy(name, properties.name, length);
    name[length] = '\0';
  }
  if (freeBytes != nullptr) {
    size_t free = 0, total = 0;
    if (cudaMemGetInfo(&free, &total) != cudaSuccess) {
      (void)cudaGetLastError();
      // Failing to read the free memory is reported as 0 bytes, not as a missing device.
      free = 0;
    }
    *freeBytes = free;
  }
  return true;
}

// Binds the calling thread to its current device, or to device 0 if that cannot be read. Failures
// are cleared so that they do not show up in a later check.
void TnSelectDevice() {
  int device = 0;
  if (cudaGetDevice(&device) != cudaSuccess) {
    (void)cudaGetLastError();
    device = 0;
  }
  if (cudaSetDevice(device) != cudaSuccess) (void)cudaGetLastError();
}
