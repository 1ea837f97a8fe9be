#pragma once
// The GPU particle solver of one tornado object: its context, the frame step, the collider, the
// debris bursts, the viewport subsample and the full read-back. One host thread uses a context at
// a time; a thread other than the creating one calls TnSelectDevice first. Operations that can
// fail return false and put "<step>: <runtime text>" into *error (for example
// "particles: out of memory"); they never throw.
#include <cstddef>
#include <cstdint>
#include <string>

#include "plugin/SettingsRecords.h"
#include "sim/kernels/Burst.h"
#include "vortex/VortexParams.h"

/// A tornado object's solver state on the GPU; opaque outside the solver's host operations.
struct TnSimContext;

/// The solver's public summary, as of the last step.
struct TnSimStats {
  int32_t liveDust = 0;  // particles alive after the last step, per kind
  int32_t liveDebris = 0;
  int32_t liveCloud = 0;
  int32_t capacity = 0;      // slots of the pool
  int32_t gridCells = 0;     // cells of the fluid grid
  double stepMs = 0.0;       // wall time of the last TnStep
  double viewMs = 0.0;       // wall time of the last TnViewParticles
  float maxWind = 0.0f;      // fastest wind sampled in the last step, m/s
  float simTime = 0.0f;      // vortex time of the last step, s
  uint64_t deviceBytes = 0;  // particle buffers plus the fluid grid
};

/// The collider as the frame driver hands it over: row-major heights in world metres, column
/// along x; -1e30 marks a cell without surface. Null heights mean no collider.
struct TnHeightField {
  int32_t columns = 0;
  int32_t rows = 0;
  float originX = 0.0f;  // world x, y of the minimum corner, m
  float originY = 0.0f;
  float cellSize = 1.0f;  // m
  const float* heights = nullptr;
};

/// A new context of max(particles.capacity, 1024) dead slots with its turbulence volume, or null
/// with *error set. The caller owns it (TnDestroySim).
TnSimContext* TnCreateSim(const TnParticleSettings& particles, const TnGridSettings& grid,
                          std::string* error);
/// Frees the context and all its device memory; null is ignored.
void TnDestroySim(TnSimContext* context);
/// Copies the statistics into *out; all zeros for a null context.
void TnGetStats(TnSimStats* out, const TnSimContext* context);
/// False when there is no usable device. Otherwise device 0's name into name (at most size - 1
/// characters, terminated) and its free memory in bytes, each when asked for.
bool TnGpuInfo(char* name, int size, size_t* freeBytes);
/// Makes the process's current device (device 0 when it cannot be read) current on this thread.
void TnSelectDevice();

/// Advances the simulation by one frame of dt seconds (1 / frame rate) for the frame's vortex,
/// releasing the queued bursts. Waits for the device.
bool TnStep(TnSimContext* context, const tn::VortexParams* vortex,
            const TnParticleSettings* particles, const TnGridSettings* grid, float dt,
            std::string* error);
/// Kills every particle and resets emission, so that the same inputs give the same run again.
void TnKillAll(TnSimContext* context);
/// Queues count bursts (copied) for the next step; nothing for null or count <= 0.
void TnQueueBursts(TnSimContext* context, const tn::Burst* bursts, int count);
/// Replaces the collider; a field without heights or cells removes it (true).
bool TnSetHeightField(TnSimContext* context, const TnHeightField* field, std::string* error);

/// The coloured display subsample of the current state: at most max(pointBudget, 1) points into
/// xyz (three floats each, m) and colours (red in bits 0-7, then green, blue, kind in 24-31);
/// *count gets the number written.
bool TnViewParticles(TnSimContext* context, const TnViewSettings* view, float* xyz,
                     uint32_t* colours, int* count, std::string* error);
/// Every live particle in slot order. Each output is optional and, when given, has room for the
/// context's capacity (positions and velocities three floats each): positions m, velocities m/s,
/// kinds 0 dust 1 debris 2 condensation, ages relative to the lifetime, natural colours 0xRRGGBB,
/// and serials: the number of particles the run emitted before each (unique within a run, the
/// same for a particle from birth to death; a kill starts the count again).
bool TnFetchParticles(TnSimContext* context, float* positions, float* velocities, uint8_t* kinds,
                      float* ages, uint32_t* colours, int* count, std::string* error,
                      uint64_t* serials = nullptr);
