#pragma once
// The solver context's fields, for the solver's host operations (the particle step, the view and
// read-back, the fluid grid, the density splat) and white-box tests. Nobody else reads them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gpu/Cuda.h"
#include "plugin/SettingsRecords.h"
#include "sim/kernels/Burst.h"
#include "sim/kernels/KernelRecords.h"
#include "sim/kernels/ParticleSolver.h"

namespace tn {

/// The pool never has fewer slots than this.
constexpr int32_t kMinCapacity = 1024;
/// Device bytes of one particle slot: position, velocity, tag.
constexpr uint64_t kSlotBytes = 16 + 16 + 4;
/// Device bytes of one fluid grid cell: thirteen floats.
constexpr uint64_t kGridCellBytes = 13 * 4;

/// The fluid grid's device arrays of nx * ny * nz floats, in allocation order.
enum GridArray : int {
  kGridU,
  kGridV,
  kGridW,
  kGridSmoke,
  kGridScratch0,  // advection target of u; also the scroll target
  kGridScratch1,
  kGridScratch2,
  kGridVortX,
  kGridVortY,
  kGridVortZ,
  kGridVortMag,
  kGridDivergence,  // also the advection target of the smoke
  kGridPressure,
  kGridArrays
};

/// The hybrid fluid grid's state.
struct GridState {
  DomD dom{};
  bool allocated = false;
  bool originValid = false;
  int32_t ox = 0;  // lattice position of the minimum corner, in cells
  int32_t oy = 0;
  float* arrays[kGridArrays] = {};
};

}  // namespace tn

struct TnSimContext {
  TnParticleSettings particles;  // as of the last step
  TnGridSettings grid;
  tn::PartD parts{};
  int32_t ringNext = 0;       // slot of the next birth
  uint64_t emittedTotal = 0;  // particles ever emitted; seeds the emission streams
  float emissionCarry[3] = {0.0f, 0.0f, 0.0f};  // fractional births per kind
  cudaArray_t turbulenceArray = nullptr;
  cudaTextureObject_t turbulence = 0;
  tn::GridState fluid;
  cudaArray_t heightArray = nullptr;
  tn::HFD field{};
  int32_t* counts = nullptr;       // device: live particles per kind of the last substep
  float* maxWind = nullptr;        // device: fastest sampled wind, as int32 bits
  int32_t* viewCounter = nullptr;  // device
  float* viewXyz = nullptr;        // device, three floats a point
  uint32_t* viewColours = nullptr;
  int32_t viewCapacity = 0;    // points the view buffers hold
  float* density = nullptr;    // device, the density splat's grid
  size_t densityCapacity = 0;  // floats
  std::vector<tn::Burst> pendingBursts;
  TnSimStats stats;
  float stepTime = 0.0f;  // vortex time, base height and cloud base of the last step
  float groundZ = 0.0f;
  float cloudBase = 600.0f;
  uint64_t baseBytes = 0;  // device bytes of the particle buffers
};

/// True when status is cudaSuccess. Otherwise *error = step + ": " + the runtime's text, the
/// runtime's last error is cleared, and the result is false.
bool TnCudaOk(cudaError_t status, const char* step, std::string* error);
