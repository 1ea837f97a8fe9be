#pragma once
// Launchers of the particle solver's kernels (defined in the .cu files beside this header). Each
// launches on the default stream in blocks of 256 threads and returns at once; configuration
// errors go to the runtime's last error, failures while running to the next synchronisation.
// A launcher with nothing to do launches nothing.
#include <cstdint>

#include "gpu/Cuda.h"
#include "vortex/VortexParams.h"
#include "sim/kernels/Burst.h"
#include "sim/kernels/KernelRecords.h"

namespace tn {

constexpr int kBlockThreads = 256;

/// Fills a 64^3 float4 buffer (rows of 1024 bytes) with the turbulence noise of a seed.
void LaunchBuildTurb(float4* out, uint32_t seed);
/// Marks the first `count` slots dead (age -1).
void LaunchKillAll(float4* positions, int count);
/// Births of one substep: count[0] + count[1] + count[2] threads.
void LaunchEmit(const PartD& parts, const EmitD& emit, const VortexParams& vortex,
                const HFD& field);
/// Releases n burst particles shared out over `burstCount` bursts by their prefix offsets.
void LaunchEmitBursts(const PartD& parts, const Burst* bursts, const int32_t* offsets,
                      int32_t burstCount, int32_t n, int32_t ringStart, uint64_t emitted);
/// One substep of every slot; adds the survivors per kind to counts[0..2] and raises *maxWind.
void LaunchMove(const PartD& parts, const MoveD& move, const VortexParams& vortex,
                cudaTextureObject_t turbulence, const GridRef& grid, const HFD& field,
                int32_t* counts, float* maxWind);
/// Writes the shown subsample of the live slots; *counter counts the points taken.
void LaunchView(const PartD& parts, const ViewD& view, float* xyz, uint32_t* colours,
                int32_t* counter);
/// Adds each live particle's kind weight, shared trilinearly, to the density grid of nx * ny * nz
/// cells (x fastest) whose minimum corner is the origin.
void LaunchSplat(const PartD& parts, float* grid, int nx, int ny, int nz, float originX,
                 float originY, float originZ, float invCell, float dustWeight, float debrisWeight,
                 float cloudWeight);
/// Device wind (three floats) at `count` points (three floats each).
void LaunchWindAt(const float* points, float* winds, int count, const VortexParams& vortex,
                  cudaTextureObject_t turbulence, const GridRef& grid);

/// Blocks of kBlockThreads covering n items.
inline unsigned int BlocksFor(long long n) {
  return static_cast<unsigned int>((n + kBlockThreads - 1) / kBlockThreads);
}

}  // namespace tn
