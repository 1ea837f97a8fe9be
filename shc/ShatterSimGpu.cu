// The own GPU solver: device buffers of one world and the substep's kernels, each computing for
// its element what the CPU solver's phase computes (the same per-element functions).
#include <algorithm>
#include <mutex>

#include "gpu/Cuda.h"
#include "gpu/DeviceRadixSort.h"
#include "platform/Environment.h"
#include "shc/GpuSolver.h"
#include "shc/SolverPhases.h"
#include "shc/World.h"

namespace shc {

__global__ void kSpheres(int m, const SphereC* spheres, const BodyS* bodies, V3* spherePos,
                         uint32_t* sortKeys, int* sortValues, float inv, uint32_t mask) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i >= m) return;
  SphereElement(i, spheres, bodies, spherePos, sortKeys, inv, mask);
  sortValues[i] = i;
}

__global__ void kClear(uint32_t count, int* cellStart, int* cellEnd) {
  const uint32_t i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i >= count) return;
  cellStart[i] = 0;
  cellEnd[i] = 0;
}

__global__ void kBounds(int m, const uint32_t* sortedKeys, int* cellStart, int* cellEnd) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i >= m) return;
  const uint32_t key = sortedKeys[i];
  if (i == 0 || sortedKeys[i - 1] != key) cellStart[key] = i;
  if (i == m - 1 || sortedKeys[i + 1] != key) cellEnd[key] = i + 1;
}

__global__ void kContacts(int m, const V3* spherePos, const SphereC* spheres, const BodyS* bodies,
                          const int* sortedValues, const int* cellStart, const int* cellEnd,
                          const float* colliderSdf, const CollC* colliders, SimP p, float inv,
                          uint32_t mask, V3* sphereForce, V3* sphereTorque, float* sphereLoad,
                          const BodyC* bodyConsts, const int* bodyBondList, const BondC* bonds,
                          const int* broken) {
  const int a = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (a >= m) return;
  const CellTable table{sortedValues, cellStart, cellEnd};
  ContactsElement(a, spherePos, spheres, bodies, table, colliderSdf, colliders, p, inv, mask,
                  sphereForce, sphereTorque, sphereLoad, bodyConsts, bodyBondList, bonds, broken);
}

__global__ void kBonds(int k, const BondC* bonds, const BodyS* bodies, const BodyC* bodyConsts,
                       SimP p, int* broken) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i >= k || broken[i] != 0) return;
  float load, moment, limit;
  if (BondBreaks(bonds[i], bodies, bodyConsts, p, &load, &moment, &limit)) broken[i] = 1;
}

__global__ void kBodies(int n, const BodyS* bodies, BodyS* bodiesNext, const BodyC* bodyConsts,
                        const BondC* bonds, const int* bodyBondList, const int* broken,
                        const V3* sphereForce, const V3* sphereTorque, const float* sphereLoad,
                        SimP p) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  if (i >= n) return;
  BodyElement(i, bodies, bodiesNext, bodyConsts, bonds, bodyBondList, broken, sphereForce,
              sphereTorque, sphereLoad, p);
}

}  // namespace shc

TN_KERNEL_MODULE(ShatterSimGpu, TN_KERNEL(shc::kSpheres), TN_KERNEL(shc::kClear),
                 TN_KERNEL(shc::kBounds), TN_KERNEL(shc::kContacts), TN_KERNEL(shc::kBonds),
                 TN_KERNEL(shc::kBodies));

namespace shc {
namespace {

std::mutex usableMutex;
int usableState = -1;  // -1 undecided, 0 no, 1 yes

unsigned int Blocks(long long count, int block) {
  return static_cast<unsigned int>((count + block - 1) / block);
}

template <class T>
bool Alloc(T** out, std::size_t count, std::uint64_t* total) {
  const std::size_t bytes = std::max<std::size_t>(count, 1) * sizeof(T);
  *out = nullptr;
  if (cudaMalloc(reinterpret_cast<void**>(out), bytes) != cudaSuccess) {
    *out = nullptr;
    return false;
  }
  *total += bytes;
  return true;
}

template <class T>
bool Upload(T* device, const std::vector<T>& host) {
  if (host.empty()) return true;
  return cudaMemcpy(device, host.data(), host.size() * sizeof(T), cudaMemcpyHostToDevice) ==
         cudaSuccess;
}

// A failure must not leave its error for whoever uses the runtime next on this thread.
void ClearPendingError() {
  (void)cudaGetLastError();
}

}  // namespace

bool GpuUsable() {
  std::lock_guard<std::mutex> lock(usableMutex);
  if (usableState < 0) {
    int devices = 0;
    const bool found = cudaGetDeviceCount(&devices) == cudaSuccess && devices >= 1;
    ClearPendingError();
    usableState = found && !platform::GetEnv("SHATTER_FORCE_CPU").has_value() ? 1 : 0;
  }
  return usableState == 1;
}

void GpuUsableResetForTesting() {
  std::lock_guard<std::mutex> lock(usableMutex);
  usableState = -1;
}

bool GpuAllocInts(int** out, std::size_t count, std::uint64_t* total) {
  return Alloc(out, count, total);
}

bool GpuAllocV3(V3** out, std::size_t count, std::uint64_t* total) {
  return Alloc(out, count, total);
}

void GpuFree(GpuWorld* gpu) {
  if (gpu == nullptr) return;
  void* buffers[] = {gpu->bodies,       gpu->bodiesNext,   gpu->bodyConsts,  gpu->spheres,
                     gpu->bonds,        gpu->bodyBondList, gpu->broken,      gpu->colliderSdf,
                     gpu->colliders,    gpu->spherePos,    gpu->sphereForce, gpu->sphereTorque,
                     gpu->sphereLoad,   gpu->sortKeys,     gpu->sortedKeys,  gpu->sortValues,
                     gpu->sortedValues, gpu->cellStart,    gpu->cellEnd,     gpu->sortTemp};
  for (void* buffer : buffers) {
    if (buffer != nullptr) cudaFree(buffer);
  }
  ClearPendingError();
  delete gpu;
}

GpuWorld* GpuCreate(const World& world, const std::vector<BodyC>& bodyConsts,
                    const std::vector<SphereC>& spheres, const std::vector<BondC>& bonds,
                    const std::vector<int>& bodyBondList, const std::vector<float>& colliderSdf,
                    std::uint64_t* bytesOut) {
  GpuWorld* gpu = new GpuWorld;
  gpu->n = static_cast<int>(world.bodies.size());
  gpu->m = static_cast<int>(spheres.size());
  gpu->k = static_cast<int>(bonds.size());
  const std::size_t n = gpu->n, m = gpu->m, k = gpu->k;
  std::uint64_t total = 0;
  const bool allocated =
      Alloc(&gpu->bodies, n, &total) && Alloc(&gpu->bodiesNext, n, &total) &&
      Alloc(&gpu->bodyConsts, n, &total) && Alloc(&gpu->spheres, m, &total) &&
      Alloc(&gpu->bonds, k, &total) &&
      GpuAllocInts(&gpu->bodyBondList, bodyBondList.size(), &total) &&
      GpuAllocInts(&gpu->broken, k, &total) &&
      Alloc(&gpu->colliderSdf, colliderSdf.size(), &total) &&
      Alloc(&gpu->colliders, kGpuMaxColliders, &total) && GpuAllocV3(&gpu->spherePos, m, &total) &&
      GpuAllocV3(&gpu->sphereForce, m, &total) && GpuAllocV3(&gpu->sphereTorque, m, &total) &&
      Alloc(&gpu->sphereLoad, m, &total) && Alloc(&gpu->sortKeys, m, &total) &&
      Alloc(&gpu->sortedKeys, m, &total) && GpuAllocInts(&gpu->sortValues, m, &total) &&
      GpuAllocInts(&gpu->sortedValues, m, &total);
  bool ok = allocated && bodyConsts.size() == n && Upload(gpu->bodies, world.bodies) &&
            Upload(gpu->bodyConsts, bodyConsts) && Upload(gpu->spheres, spheres) &&
            Upload(gpu->bonds, bonds) && Upload(gpu->bodyBondList, bodyBondList) &&
            Upload(gpu->colliderSdf, colliderSdf) &&
            cudaMemset(gpu->broken, 0, std::max<std::size_t>(k, 1) * sizeof(int)) == cudaSuccess;
  if (ok) {
    std::size_t tempBytes = 0;
    ok = cub::DeviceRadixSort::SortPairs(nullptr, tempBytes, gpu->sortKeys, gpu->sortedKeys,
                                         gpu->sortValues, gpu->sortedValues, gpu->m, 0,
                                         32) == cudaSuccess &&
         cudaMalloc(&gpu->sortTemp, tempBytes + 16) == cudaSuccess;
    if (ok) {
      gpu->sortTempBytes = tempBytes;
      total += tempBytes;
    }
  }
  ok = ok && cudaGetLastError() == cudaSuccess;
  if (!ok) {
    GpuFree(gpu);
    return nullptr;
  }
  gpu->totalBytes = total;
  *bytesOut = total;
  return gpu;
}

bool GpuUploadBodies(GpuWorld* gpu, const World& world) {
  if (gpu == nullptr || static_cast<int>(world.bodies.size()) != gpu->n) return false;
  if (Upload(gpu->bodies, world.bodies)) return true;
  ClearPendingError();
  return false;
}

bool GpuStep(GpuWorld* gpu, const std::vector<CollC>& colliders, const SimP& params, int count,
             float cell, std::uint32_t mask, World& world, std::vector<int>& broken) {
  if (gpu == nullptr || colliders.size() > static_cast<std::size_t>(kGpuMaxColliders)) return false;
  auto fail = [] {
    ClearPendingError();
    return false;
  };
  if (!Upload(gpu->colliders, colliders)) return fail();
  const long long T = static_cast<long long>(mask) + 1;
  if (T != gpu->tableSize) {
    cudaFree(gpu->cellStart);
    cudaFree(gpu->cellEnd);
    gpu->cellStart = gpu->cellEnd = nullptr;
    gpu->tableSize = 0;
    std::uint64_t ignored = 0;
    if (!GpuAllocInts(&gpu->cellStart, static_cast<std::size_t>(T) + 1, &ignored) ||
        !GpuAllocInts(&gpu->cellEnd, static_cast<std::size_t>(T) + 1, &ignored)) {
      return fail();
    }
    gpu->tableSize = static_cast<int>(T);
  }
  const float inv = 1.0f / cell;
  const int n = gpu->n, m = gpu->m, k = gpu->k;
  const dim3 block128(128), block256(256);
  for (int i = 0; i < count; ++i) {
    SimP p = params;
    p.t0 = static_cast<float>(i) / static_cast<float>(count);
    p.t1 = static_cast<float>(i + 1) / static_cast<float>(count);
    TN_LAUNCH(kSpheres, dim3(Blocks(m, 128)), block128, m, gpu->spheres, gpu->bodies,
              gpu->spherePos, gpu->sortKeys, gpu->sortValues, inv, mask);
    std::size_t tempBytes = gpu->sortTempBytes;
    if (cub::DeviceRadixSort::SortPairs(gpu->sortTemp, tempBytes, gpu->sortKeys, gpu->sortedKeys,
                                        gpu->sortValues, gpu->sortedValues, m, 0,
                                        32) != cudaSuccess) {
      return fail();
    }
    TN_LAUNCH(kClear, dim3(Blocks(T + 1, 256)), block256, static_cast<uint32_t>(T + 1),
              gpu->cellStart, gpu->cellEnd);
    TN_LAUNCH(kBounds, dim3(Blocks(m, 128)), block128, m, gpu->sortedKeys, gpu->cellStart,
              gpu->cellEnd);
    TN_LAUNCH(kContacts, dim3(Blocks(m, 128)), block128, m, gpu->spherePos, gpu->spheres,
              gpu->bodies, gpu->sortedValues, gpu->cellStart, gpu->cellEnd, gpu->colliderSdf,
              gpu->colliders, p, inv, mask, gpu->sphereForce, gpu->sphereTorque, gpu->sphereLoad,
              gpu->bodyConsts, gpu->bodyBondList, gpu->bonds, gpu->broken);
    if (k > 0) {
      TN_LAUNCH(kBonds, dim3(Blocks(k, 128)), block128, k, gpu->bonds, gpu->bodies, gpu->bodyConsts,
                p, gpu->broken);
    }
    TN_LAUNCH(kBodies, dim3(Blocks(n, 128)), block128, n, gpu->bodies, gpu->bodiesNext,
              gpu->bodyConsts, gpu->bonds, gpu->bodyBondList, gpu->broken, gpu->sphereForce,
              gpu->sphereTorque, gpu->sphereLoad, p);
    std::swap(gpu->bodies, gpu->bodiesNext);
    // A failed launch leaves garbage for every later one; stop at once.
    if (cudaPeekAtLastError() != cudaSuccess) return fail();
  }
  if (cudaGetLastError() != cudaSuccess) return fail();

  // Read into staging and commit both together: a frame must never be half taken, or the CPU
  // that takes over would run it a second time or lose its breaks.
  std::vector<BodyS> newBodies(static_cast<std::size_t>(n));
  std::vector<int> newBroken(static_cast<std::size_t>(k));
  if (cudaMemcpy(newBodies.data(), gpu->bodies, newBodies.size() * sizeof(BodyS),
                 cudaMemcpyDeviceToHost) != cudaSuccess) {
    return fail();
  }
  if (k > 0 && cudaMemcpy(newBroken.data(), gpu->broken, newBroken.size() * sizeof(int),
                          cudaMemcpyDeviceToHost) != cudaSuccess) {
    return fail();
  }
  world.bodies.swap(newBodies);
  broken.swap(newBroken);
  return true;
}

}  // namespace shc
