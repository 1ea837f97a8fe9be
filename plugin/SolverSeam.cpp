#include "plugin/SolverSeam.h"

namespace tn {

void KernelSolver::SelectDevice() {
  TnSelectDevice();
}

TnSimContext* KernelSolver::CreateSim(const TnParticleSettings& particles,
                                      const TnGridSettings& grid, std::string* error) {
  return TnCreateSim(particles, grid, error);
}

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

namespace {
SolverSeam* g_installed = nullptr;
}

SolverSeam& ActiveSolver() {
  static KernelSolver kernels;
  return g_installed ? *g_installed : kernels;
}

void SetActiveSolver(SolverSeam* solver) {
  g_installed = solver;
}

}  // namespace tn
