#pragma once
// The particle solver operations the frame driver calls, behind one interface so that tests can
// count the calls and make any of them fail. The process uses the kernel solver unless a test
// installs another. Main thread only, like the driver.
#include <string>

#include "sim/kernels/DensitySplat.h"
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
  /// Every live particle of the solver's current state, in slot order, into caller arrays with
  /// room for the context's capacity (GetStats): positions (3 floats, world m), velocities
  /// (3 floats, m/s), kinds (0 dust, 1 debris, 2 condensation), age fractions (age / life),
  /// natural colours 0xRRGGBB, and outKeys: a key per particle that stays the same for as long
  /// as it lives and no other particle of the run gets (its emission serial; a restart from
  /// the start frame counts again from 0). Every output but count may be null. False with
  /// "fetch: <text>" when a copy fails.
  virtual bool FetchParticles(TnSimContext* context, float* positions, float* velocities,
                              uint8_t* kinds, float* ages, uint32_t* colours, uint64_t* outKeys,
                              int* count, std::string* error) = 0;
  /// TnSplatDensity: with a null out only the size and place of the density box around the
  /// frame's funnel; else also its nx * ny * nz floats (x fastest, cell (i, j, k) centred at
  /// origin + (i, j, k) + 0.5 cells; m).
  virtual bool SplatDensity(TnSimContext* context, const VortexParams& vortex, int resolution,
                            float* out, int* nx, int* ny, int* nz, float* originX, float* originY,
                            float* originZ, float* cell, std::string* error) = 0;
  /// TnSplatDensityBox: the splat into the caller's box (minimum corner and cell in m).
  virtual bool SplatDensityBox(TnSimContext* context, float originX, float originY, float originZ,
                               int nx, int ny, int nz, float cell, float* out,
                               std::string* error) = 0;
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
  bool FetchParticles(TnSimContext* context, float* positions, float* velocities, uint8_t* kinds,
                      float* ages, uint32_t* colours, uint64_t* outKeys, int* count,
                      std::string* error) override;
  bool SplatDensity(TnSimContext* context, const VortexParams& vortex, int resolution, float* out,
                    int* nx, int* ny, int* nz, float* originX, float* originY, float* originZ,
                    float* cell, std::string* error) override;
  bool SplatDensityBox(TnSimContext* context, float originX, float originY, float originZ, int nx,
                       int ny, int nz, float cell, float* out, std::string* error) override;
};

/// The solver the frame driver uses: the kernel solver unless one was installed.
SolverSeam& ActiveSolver();
/// Installs solver (not owned; it must outlive its use); null goes back to the kernel solver.
void SetActiveSolver(SolverSeam* solver);

}  // namespace tn
