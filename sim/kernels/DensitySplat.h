#pragma once
// The live particles of the solver's current state (as the last TnStep left them) deposited into
// a dense float grid on the host: x fastest, element i + nx * (j + ny * k), the cell (i, j, k)
// centred at origin + (i + 0.5, j + 0.5, k + 0.5) * cell. Each particle adds its kind's weight,
// shared trilinearly among the eight cell centres around it; the values are no normalised
// density, and the last bits of a sum can differ between runs (atomic float additions).
#include <string>

#include "vortex/VortexParams.h"

struct TnSimContext;

namespace tn {

/// Kind weights of TnSplatDensity.
constexpr float kSplatDustWeight = 0.08f;
constexpr float kSplatDebrisWeight = 0.15f;
constexpr float kSplatCloudWeight = 0.12f;
/// TnSplatDensityBox weighs condensation more.
constexpr float kSplatBoxCloudWeight = 0.5f;
/// Resolutions below this give grids of this many cells across.
constexpr int kSplatMinCells = 8;

}  // namespace tn

/// The density grid around the funnel of the frame's vortex: a square of max(resolution, 8)
/// cells a side centred half way along the lean, its floor at the base, at least 8 layers. The
/// size and place (m) go to the outputs given; with a null `out` nothing else happens. Otherwise
/// out must hold nx * ny * nz floats and receives the splat. False with no message for a null
/// context; false with "density...: <text>" when the vortex gives no usable grid or the device
/// fails (allocation "density", run "density splat", copy "density copy").
bool TnSplatDensity(TnSimContext* context, const tn::VortexParams& vortex, int resolution,
                    float* out, int* nx, int* ny, int* nz, float* originX, float* originY,
                    float* originZ, float* cell, std::string* error);

/// The splat into the caller's box of nx * ny * nz cells of `cell` metres from the minimum
/// corner (m); out holds nx * ny * nz floats. False with no message for a null context or out,
/// sizes below 1 or a cell that is not positive; device failures report "density box",
/// "density box splat" or "density box copy".
bool TnSplatDensityBox(TnSimContext* context, float originX, float originY, float originZ, int nx,
                       int ny, int nz, float cell, float* out, std::string* error);
