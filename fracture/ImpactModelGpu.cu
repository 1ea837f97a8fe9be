// The impact model's integration on the device: one thread per particle, each computing exactly
// what the CPU phases compute for it (the same per-particle functions).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fracture/ImpactModel.h"
#include "fracture/ImpactPhases.h"
#include "gpu/Cuda.h"

namespace shc {

__global__ void kForce(std::int32_t n, const float3* x, const std::int32_t* rowStart,
                       const std::int32_t* neighbour, const float* restLength, std::uint8_t* alive,
                       float3* acceleration, float c, float s0, float V, float inverseDensity) {
  const std::int32_t i = static_cast<std::int32_t>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i >= n) return;
  ImpactForceParticle(i, reinterpret_cast<const float*>(x), rowStart, neighbour, restLength, alive,
                      reinterpret_cast<float*>(acceleration), c, s0, V, inverseDensity);
}

__global__ void kKick(std::int32_t n, float3* x, float3* v, const float3* acceleration, float dt,
                      std::int32_t drift) {
  const std::int32_t i = static_cast<std::int32_t>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i >= n) return;
  ImpactKickParticle(i, reinterpret_cast<float*>(x), reinterpret_cast<float*>(v),
                     reinterpret_cast<const float*>(acceleration), dt, drift);
}

}  // namespace shc

TN_KERNEL_MODULE(ImpactModelGpu, TN_KERNEL(shc::kForce), TN_KERNEL(shc::kKick));

namespace shc {

namespace {

constexpr int kBlock = 128;

// Owns the call's device buffers; whatever happens, they are freed and the calling thread is left
// with no runtime error pending.
struct DeviceBuffers {
  float3* x = nullptr;
  float3* v = nullptr;
  float3* a = nullptr;
  std::int32_t* rowStart = nullptr;
  std::int32_t* neighbour = nullptr;
  float* restLength = nullptr;
  std::uint8_t* alive = nullptr;

  ~DeviceBuffers() {
    void* all[] = {x, v, a, rowStart, neighbour, restLength, alive};
    for (void* buffer : all) {
      if (buffer != nullptr) cudaFree(buffer);
    }
    (void)cudaGetLastError();
  }
};

template <class T>
bool Allocate(T** out, std::size_t count) {
  // A zero size gives no buffer; one element keeps every pointer valid.
  const std::size_t bytes = (count == 0 ? 1 : count) * sizeof(T);
  if (cudaMalloc(reinterpret_cast<void**>(out), bytes) != cudaSuccess) {
    *out = nullptr;
    return false;
  }
  return true;
}

template <class T>
bool Upload(T* device, const void* host, std::size_t count) {
  if (count == 0) return true;
  return cudaMemcpy(device, host, count * sizeof(T), cudaMemcpyHostToDevice) == cudaSuccess;
}

template <class T>
bool Download(void* host, const T* device, std::size_t count) {
  if (count == 0) return true;
  return cudaMemcpy(host, device, count * sizeof(T), cudaMemcpyDeviceToHost) == cudaSuccess;
}

bool Run(std::int32_t n, float* positions, float* velocities, const std::int32_t* rowStart,
         const std::int32_t* neighbour, const float* restLength, std::uint8_t* alive, float c,
         float s0, float V, float density, float dt, std::int32_t steps) {
  int devices = 0;
  if (cudaGetDeviceCount(&devices) != cudaSuccess || devices < 1) return false;
  if (n <= 0) return false;
  const std::size_t count = static_cast<std::size_t>(n);
  const std::size_t entries = static_cast<std::size_t>(rowStart[n]);

  DeviceBuffers d;
  if (!Allocate(&d.x, count) || !Allocate(&d.v, count) || !Allocate(&d.a, count) ||
      !Allocate(&d.rowStart, count + 1) || !Allocate(&d.neighbour, entries) ||
      !Allocate(&d.restLength, entries) || !Allocate(&d.alive, entries)) {
    return false;
  }
  if (!Upload<float3>(d.x, positions, count) || !Upload<float3>(d.v, velocities, count) ||
      !Upload<std::int32_t>(d.rowStart, rowStart, count + 1) ||
      !Upload<std::int32_t>(d.neighbour, neighbour, entries) ||
      !Upload<float>(d.restLength, restLength, entries) ||
      !Upload<std::uint8_t>(d.alive, alive, entries)) {
    return false;
  }

  const unsigned int blocks = static_cast<unsigned int>((n + kBlock - 1) / kBlock);
  const float inverseDensity = 1.0f / density;
  // A launch that did not start leaves the buffers as they were; its error is read here, before
  // the next launch would hide which results it never produced.
  TN_LAUNCH(kForce, blocks, kBlock, n, d.x, d.rowStart, d.neighbour, d.restLength, d.alive, d.a, c,
            s0, V, inverseDensity);
  if (cudaGetLastError() != cudaSuccess) return false;
  for (std::int32_t step = 0; step < steps; ++step) {
    TN_LAUNCH(kKick, blocks, kBlock, n, d.x, d.v, d.a, dt, 1);
    if (cudaGetLastError() != cudaSuccess) return false;
    TN_LAUNCH(kForce, blocks, kBlock, n, d.x, d.rowStart, d.neighbour, d.restLength, d.alive, d.a,
              c, s0, V, inverseDensity);
    if (cudaGetLastError() != cudaSuccess) return false;
    TN_LAUNCH(kKick, blocks, kBlock, n, d.x, d.v, d.a, dt, 0);
    if (cudaGetLastError() != cudaSuccess) return false;
  }
  if (cudaDeviceSynchronize() != cudaSuccess) return false;

  // Copied into scratch first, so that a failed copy leaves the caller's arrays untouched.
  std::vector<float> x(3 * count);
  std::vector<float> v(3 * count);
  std::vector<std::uint8_t> flags(entries);
  if (!Download<float3>(x.data(), d.x, count) || !Download<float3>(v.data(), d.v, count) ||
      !Download<std::uint8_t>(flags.data(), d.alive, entries)) {
    return false;
  }
  std::copy(x.begin(), x.end(), positions);
  std::copy(v.begin(), v.end(), velocities);
  std::copy(flags.begin(), flags.end(), alive);
  return true;
}

}  // namespace

bool SimulateImpactGpu(std::int32_t n, float* positions, float* velocities,
                       const std::int32_t* rowStart, const std::int32_t* neighbour,
                       const float* restLength, std::uint8_t* alive, float c, float s0, float V,
                       float density, float dt, std::int32_t steps) {
  bool ok = false;
  try {
    ok = Run(n, positions, velocities, rowStart, neighbour, restLength, alive, c, s0, V, density,
             dt, steps);
  } catch (...) {
    ok = false;  // host scratch out of memory: the CPU road takes over
  }
  (void)cudaGetLastError();
  return ok;
}

}  // namespace shc
