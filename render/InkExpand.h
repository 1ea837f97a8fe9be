#pragma once
// Particle expansion: every simulated particle becomes `multiplier` render particles on the
// device, its copies streaked back along the vortex wind and scattered, fed chunk by chunk to
// the ink renderer. The render particles never leave the device.
#include <cstdint>
#include <string>
#include <vector>

#include "render/InkRenderer.h"
#include "render/InkSettings.h"
#include "vortex/VortexParams.h"

/// Render particles per chunk at most.
constexpr std::int64_t kInkChunkCap = 16'777'216;

/// The particle set of one ink render. Host arrays of `count` entries, not owned.
struct InkSource {
  const float* positions = nullptr;  // 3 a particle, render space (m from centre)
  const float* colours = nullptr;    // 3 a particle, linear RGB
  const float* weights = nullptr;    // density factor
  const float* spreads = nullptr;    // scatter of the copies, m; > 0 for condensation (banding)
  float streakSeconds = 0.0f;        // length of the motion streak, s
  const tn::VortexParams* vortex = nullptr;  // the frame's vortex (m, s)
  float centre[3] = {0.0f, 0.0f, 0.0f};      // render centre, scene metres
  float bands = 0.0f;                        // banding strength, 0 = none
  std::int32_t bandArms = 0;                 // spiral arms of the banding
  float bandPitch = 0.0f;                    // banding phase per metre of height, per arm
  std::int64_t count = 0;                    // simulated particles N
  std::int32_t multiplier = 1;               // render particles per particle (below 1: 1)
  float densityWeight = 0.0f;                // density weight of one simulated particle
};

/// Device copies of an InkSource and the chunk buffers the expansion writes.
struct InkDeviceSource {
  float* positions = nullptr;
  float* colours = nullptr;
  float* weights = nullptr;
  float* spreads = nullptr;
  ixo::Vec* chunkPositions = nullptr;
  ixo::Vec* chunkColours = nullptr;
  float* chunkDensities = nullptr;
  std::int64_t chunkCap = 0;  // render particles per chunk
};

/// Sets error to "ink: " + step + ": " + the runtime's text of its last error (which it clears);
/// returns false.
bool InkCudaError(std::string& error, const char* step);

/// Render particles of the set: max(1, multiplier) x count.
std::int64_t InkRenderParticles(const InkSource& source);

/// Uploads the source and allocates chunk buffers for min(cap, m N) render particles. On failure
/// frees what it allocated and returns InkCudaError(error, "upload").
bool InkUploadSource(const InkSource& source, std::int64_t chunkCap, InkDeviceSource& out,
                     std::string& error);
/// Frees every buffer of `device` and clears it.
void InkFreeSource(InkDeviceSource& device);

/// Produces the render particles chunk by chunk (at most device.chunkCap each) and hands every
/// chunk to `consume`; false on a failed launch ("ink: expand kernel failed") or when the
/// consumer returned false.
bool InkExpandChunks(const InkSource& source, const InkDeviceSource& device,
                     const InkChunkConsumer& consume, std::string& error);

/// Launches the expansion of `count` render particles from global index `first` into the chunk
/// buffers; returns the launch's configuration error.
cudaError_t InkLaunchExpand(const InkSource& source, const InkDeviceSource& device,
                            std::int64_t first, std::int64_t count);

/// The renderer's process-wide state, created on first use and never freed.
InkRenderState& InkProcessState();

/// Uploads, expands and renders the particle set into `image` (as InkRenderImage). Every path
/// frees the call's device buffers; the process state stays.
bool TnInkRender(const InkSettings& settings, const InkSource& source, std::vector<float>& image,
                 std::string& error, std::int64_t chunkCap = kInkChunkCap);
