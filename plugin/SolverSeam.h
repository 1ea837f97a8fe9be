#pragma once
// The particle solver operations the frame driver calls, behind one interface so that tests can
// count the calls and make any of them fail. The process uses the kernel solver unless a test
// installs another. Main thread only, like the driver.
#include <string>

#include "sim/kernels/ParticleSolver.h"

namespace tn {

class SolverSeam {
 public:
  virtual ~SolverSeam() = default;
  virtual void SelectDevice() = 0;
  /// A new context, or null with *error set; the caller destroys it with DestroySim.
  virtual TnSimContext* CreateSim(const TnParticleSettings& particles, const TnGridSettings& grid,
                                  std::string* error) = 0;
  virtual void DestroySim(TnSimContext* context) = 0;
  virtual void GetStats(TnSimStats* out, const TnSimContext* context) = 0;
  virtual bool SetHeightField(TnSimContext* context, const TnHeightField* field,
                              std::string* error) = 0;
  virtual void KillAll(TnSimContext* context) = 0;
  virtual void QueueBursts(TnSimContext* context, const Burst* bursts, int count) = 0;
  virtual bool Step(TnSimContext* context, const VortexParams* vortex,
                    const TnParticleSettings* particles, const TnGridSettings* grid, float dt,
                    std::string* error) = 0;
  virtual bool ViewParticles(TnSimContext* context, const TnViewSettings* view, float* xyz,
                             uint32_t* colours, int* count, std::string* error) = 0;
};

/// The GPU particle solver of sim/kernels.
class KernelSolver final : public SolverSeam {
 public:
  void SelectDevice() override;
  TnSimContext* CreateSim(const TnParticleSettings& particles, const TnGridSettings& grid,
                          std::string* error) override;
  void DestroySim(TnSimContext* context) override;
  void GetStats(TnSimStats* out, const TnSimContext* context) override;
  bool SetHeightField(TnSimContext* context, const TnHeightField* field,
                      std::string* error) override;
  void KillAll(TnSimContext* context) override;
  void QueueBursts(TnSimContext* context, const Burst* bursts, int count) override;
  bool Step(TnSimContext* context, const VortexParams* vortex, const TnParticleSettings* particles,
            const TnGridSettings* grid, float dt, std::string* error) override;
  bool ViewParticles(TnSimContext* context, const TnViewSettings* view, float* xyz,
                     uint32_t* colours, int* count, std::string* error) override;
};

/// The solver the frame driver uses: the kernel solver unless one was installed.
SolverSeam& ActiveSolver();
/// Installs solver (not owned; it must outlive its use); null goes back to the kernel solver.
void SetActiveSolver(SolverSeam* solver);

}  // namespace tn
