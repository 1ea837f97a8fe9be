#pragma once
// The own GPU solver: the world's records in device buffers and the substeps as kernel launches
// on the calling thread's default stream. Every failure is a false or null result and leaves no
// runtime error pending for the next GPU user.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fracture/V3.h"
#include "shc/SolverRecords.h"

namespace shc {

class World;

/// Room for colliders on the device.
constexpr int kGpuMaxColliders = 16;

/// Host record owning the device memory of one world.
struct GpuWorld {
  BodyS* bodies = nullptr;
  BodyS* bodiesNext = nullptr;
  BodyC* bodyConsts = nullptr;
  SphereC* spheres = nullptr;
  BondC* bonds = nullptr;
  int* bodyBondList = nullptr;
  int* broken = nullptr;
  float* colliderSdf = nullptr;
  CollC* colliders = nullptr;
  V3* spherePos = nullptr;
  V3* sphereForce = nullptr;
  V3* sphereTorque = nullptr;
  float* sphereLoad = nullptr;
  std::uint32_t* sortKeys = nullptr;
  std::uint32_t* sortedKeys = nullptr;
  int* sortValues = nullptr;
  int* sortedValues = nullptr;
  int* cellStart = nullptr;
  int* cellEnd = nullptr;
  void* sortTemp = nullptr;
  std::size_t sortTempBytes = 0;
  int n = 0;
  int m = 0;
  int k = 0;
  int tableSize = 0;
  std::uint64_t totalBytes = 0;
};

/// True when the runtime has a device and SHATTER_FORCE_CPU is not set; decided once per process.
bool GpuUsable();
/// Forgets the decision of GpuUsable so that the next call decides again. Tests only.
void GpuUsableResetForTesting();

/// Device copies of the world's records, or null (nothing left allocated). Writes the bytes
/// allocated to bytesOut.
GpuWorld* GpuCreate(const World& world, const std::vector<BodyC>& bodyConsts,
                    const std::vector<SphereC>& spheres, const std::vector<BondC>& bonds,
                    const std::vector<int>& bodyBondList, const std::vector<float>& colliderSdf,
                    std::uint64_t* bytesOut);

/// Frees every device buffer and the record; null is ignored.
void GpuFree(GpuWorld* gpu);

/// Sends the host bodies to the device; false for a null world, a body count mismatch or a
/// failed copy.
bool GpuUploadBodies(GpuWorld* gpu, const World& world);

/// Runs count substeps and reads the bodies and broken flags back into world and broken. Both are
/// replaced together and only when everything succeeded, so a false result leaves the host state
/// as it was before the call.
bool GpuStep(GpuWorld* gpu, const std::vector<CollC>& colliders, const SimP& params, int count,
             float cell, std::uint32_t mask, World& world, std::vector<int>& broken);

/// max(count, 1) elements of 4 or 12 bytes; adds their size to total. Null on failure.
bool GpuAllocInts(int** out, std::size_t count, std::uint64_t* total);
bool GpuAllocV3(V3** out, std::size_t count, std::uint64_t* total);

}  // namespace shc
