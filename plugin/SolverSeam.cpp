/*
 * Routes the frame driver's solver calls either to the Tn kernel functions or to a substitute.
 * KernelSolver holds no state of its own: what lasts between calls lives in the TnSimContext the
 * caller passes in. ActiveSolver looks up the installed pointer on each call, so SetActiveSolver
 * takes effect at the next lookup.
 */
#include "plugin/SolverSeam.h"

namespace tn {

void KernelSolver::SelectDevice() {
  TnSelectDevice();
}

TnSimContext* KernelSolver::CreateSim(const TnParticleSettings& particles,
                                      const TnGridSettings& grid, std::string* error) {
  return TnCreateSim(particles, grid, error);
}

// Hands the context straight to TnDestroySim, so it must be one that TnCreateSim made; a
// substitute solver's context must not end up here.
void KernelSolver::DestroySim(TnSimContext* context) {
  TnDestroySim(context);
}

void KernelSolver::GetStats(TnSimStats* out, const TnSimContext* context) {
  TnGetStats(out, context);
}

bool KernelSolver::SetHeightField(TnSimContext* context, const TnHeightField* field,
                                  std::string* error) {
  return TnSetHeightField(context, field, error);
}

void KernelSolver::KillAll(TnSimContext* context) {
  TnKillAll(context);
}

void KernelSolver::QueueBursts(TnSimContext* context, const Burst* bursts, int count) {
  TnQueueBursts(context, bursts, count);
}

bool KernelSolver::Step(TnSimContext* context, const VortexParams* vortex,
                        const TnParticleSettings* particles, const TnGridSettings* grid, float dt,
                        std::string* error) {
  return TnStep(context, vortex, particles, grid, dt, error);
}

bool KernelSolver::ViewParticles(TnSimContext* context, const TnViewSettings* view, float* xyz,
                                 uint32_t* colours, int* count, std::string* error) {
  return TnViewParticles(context, view, xyz, colours, count, error);
}

bool KernelSolver::FetchParticles(TnSimContext* context, float* positions, float* velocities,
                                  uint8_t* kinds, float* ages, uint32_t* colours, uint64_t* outKeys,
                                  int* count, std::string* error) {
  // The kernel function takes outKeys after error, while the interface has it before count. Keep
  // this reordering when either signature changes.
  return TnFetchParticles(context, positions, velocities, kinds, ages, colours, count, error,
                          outKeys);
}

bool KernelSolver::SplatDensity(TnSimContext* context, const VortexParams& vortex, int resolution,
                                float* out, int* nx, int* ny, int* nz, float* originX,
                                float* originY, float* originZ, float* cell, std::string* error) {
  return TnSplatDensity(context, vortex, resolution, out, nx, ny, nz, originX, originY, originZ,
                        cell, error);
}

bool KernelSolver::SplatDensityBox(TnSimContext* context, float originX, float originY,
                                   float originZ, int nx, int ny, int nz, float cell, float* out,
                                   std::string* error) {
  return TnSplatDensityBox(context, originX, originY, originZ, nx, ny, nz, cell, out, error);
}

namespace {
// Not owned and never deleted here; null means the kernel solver is in use.
SolverSeam* g_installed = nullptr;
}

// The kernel solver is built on the first call and lives until the process ends, so the reference
// stays valid. A reference to an installed solver is good only as long as its owner keeps it.
SolverSeam& ActiveSolver() {
  static KernelSolver kernels;
  return g_installed ? *g_installed : kernels;
}

// Nothing is carried over from the previous solver. Switch only while no context is live, or a
// context made by one solver would be stepped or destroyed by another.
void SetActiveSolver(SolverSeam* solver) {
  g_installed = solver;
}

}  // namespace tn
