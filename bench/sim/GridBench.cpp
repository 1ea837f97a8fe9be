// The hybrid fluid grid: whole grid substeps (forcing, smoke, buoyancy, confinement, 30 pressure
// passes, projection, advection) at the demo's vortex and grid resolutions 64 and 128 on all
// cores, in cell-substeps per second; and one red-black pressure pass pair through the GPU layer
// beside the same pass as a plain TBB loop over the same arrays.
#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "gpu/Cuda.h"
#include "plugin/SettingsRecords.h"
#include "vortex/VortexParams.h"
#include "sim/kernels/GridHooks.h"
#include "sim/kernels/GridKernels.h"
#include "sim/kernels/ParticleSolver.h"
#include "sim/kernels/SimContext.h"
#include "sim/kernels/StepPlan.h"

namespace {

constexpr float kFrame = 1.0f / 24.0f;

// A context whose grid was placed for the default vortex and stepped once, so that the fields
// hold wind rather than zeros. The grid settings are those the reader gives the default scene.
class GridScene {
 public:
  explicit GridScene(int resolution) {
    particles_.capacity = 1024;
    grid_.enabled = 1;
    grid_.resolution = resolution;
    grid_.domainSize = std::max(0.9f * vortex_.cloudBase, 14.0f * vortex_.coreRadius);
    std::string error;
    context_ = TnCreateSim(particles_, grid_, &error);
    if (context_ == nullptr || !TnEnsureGrid(context_, vortex_, grid_, &error)) return;
    TnGridStep(context_, vortex_, grid_, Substep());
    ready_ = cudaDeviceSynchronize() == cudaSuccess;
  }
  ~GridScene() { TnDestroySim(context_); }
  GridScene(const GridScene&) = delete;
  GridScene& operator=(const GridScene&) = delete;

  bool Ready() const { return ready_; }
  TnSimContext* Context() { return context_; }
  const tn::VortexParams& Vortex() const { return vortex_; }
  const TnGridSettings& Grid() const { return grid_; }
  float Substep() const { return kFrame / static_cast<float>(tn::SubstepCount(vortex_, kFrame)); }
  int64_t Cells() const {
    const tn::DomD& d = context_->fluid.dom;
    return int64_t{d.nx} * d.ny * d.nz;
  }

 private:
  tn::VortexParams vortex_;
  TnParticleSettings particles_;
  TnGridSettings grid_;
  TnSimContext* context_ = nullptr;
  bool ready_ = false;
};

GridScene& Scene(int resolution) {
  static GridScene low(64);
  static GridScene high(128);
  return resolution <= 64 ? low : high;
}

void Report(benchmark::State& state, const GridScene& scene) {
  state.SetItemsProcessed(state.iterations() * scene.Cells());
  state.counters["cells"] = static_cast<double>(scene.Cells());
  state.counters["threads"] =
      static_cast<double>(std::max(1u, std::thread::hardware_concurrency()));
}

void BM_GridSubstep(benchmark::State& state) {
  GridScene& scene = Scene(static_cast<int>(state.range(0)));
  if (!scene.Ready()) return state.SkipWithError("no grid");
  for (auto _ : state) {
    TnGridStep(scene.Context(), scene.Vortex(), scene.Grid(), scene.Substep());
    cudaDeviceSynchronize();
  }
  Report(state, scene);
}

// The substep's stages one by one, to show where its time goes: 0 forcing (the wind and its
// turbulence texture reads), 1 smoke source and buoyancy, 2 curl and confinement, 3 the pressure
// solve and projection, 4 the four advections.
void BM_GridStage(benchmark::State& state) {
  GridScene& scene = Scene(static_cast<int>(state.range(0)));
  if (!scene.Ready()) return state.SkipWithError("no grid");
  TnSimContext* c = scene.Context();
  tn::GridState& g = c->fluid;
  const tn::DomD& d = g.dom;
  const TnGridSettings& s = scene.Grid();
  const float h = scene.Substep();
  float** a = g.arrays;
  const auto stage = [&] {
    switch (state.range(1)) {
      case 0:
        tn::LaunchForce(a[tn::kGridU], a[tn::kGridV], a[tn::kGridW], d, scene.Vortex(),
                        c->turbulence, 0.0f, c->field);
        break;
      case 1:
        tn::LaunchSource(a[tn::kGridSmoke], d, scene.Vortex(), c->particles.funnelWidth, h);
        tn::LaunchBuoy(a[tn::kGridW], a[tn::kGridSmoke], d, 0.0f, h);
        break;
      case 2:
        tn::LaunchCurl(a[tn::kGridU], a[tn::kGridV], a[tn::kGridW], a[tn::kGridVortX],
                       a[tn::kGridVortY], a[tn::kGridVortZ], a[tn::kGridVortMag], d);
        tn::LaunchConfine(a[tn::kGridU], a[tn::kGridV], a[tn::kGridW], a[tn::kGridVortX],
                          a[tn::kGridVortY], a[tn::kGridVortZ], a[tn::kGridVortMag], d, 0.0f, h);
        break;
      case 3:
        tn::LaunchDivergence(a[tn::kGridU], a[tn::kGridV], a[tn::kGridW], a[tn::kGridDivergence],
                             a[tn::kGridPressure], d);
        for (int i = 0; i < s.pressureIters; ++i) {
          tn::LaunchRBGS(a[tn::kGridPressure], a[tn::kGridDivergence], d, 0);
          tn::LaunchRBGS(a[tn::kGridPressure], a[tn::kGridDivergence], d, 1);
        }
        tn::LaunchProject(a[tn::kGridScratch0], a[tn::kGridScratch1], a[tn::kGridScratch2],
                          a[tn::kGridPressure], d);
        break;
      default:
        for (int k = 0; k < 3; ++k) {
          tn::LaunchAdvect(a[tn::kGridU + k], a[tn::kGridScratch0 + k], a[tn::kGridU],
                           a[tn::kGridV], a[tn::kGridW], d, h, 1.0f);
        }
        tn::LaunchAdvect(a[tn::kGridSmoke], a[tn::kGridVortMag], a[tn::kGridU], a[tn::kGridV],
                         a[tn::kGridW], d, h, 1.0f);
    }
  };
  // Zero strengths and a projection into scratch arrays leave the fields as they were.
  for (auto _ : state) {
    stage();
    cudaDeviceSynchronize();
  }
  Report(state, scene);
}

void BM_PressurePassKernel(benchmark::State& state) {
  GridScene& scene = Scene(static_cast<int>(state.range(0)));
  if (!scene.Ready()) return state.SkipWithError("no grid");
  tn::GridState& g = scene.Context()->fluid;
  for (auto _ : state) {
    tn::LaunchRBGS(g.arrays[tn::kGridPressure], g.arrays[tn::kGridDivergence], g.dom, 0);
    tn::LaunchRBGS(g.arrays[tn::kGridPressure], g.arrays[tn::kGridDivergence], g.dom, 1);
    cudaDeviceSynchronize();
  }
  Report(state, scene);
}

// The reference: the same two colours as a TBB loop over layers, each row visiting only its
// colour's cells.
void BM_PressurePassPlain(benchmark::State& state) {
  GridScene& scene = Scene(static_cast<int>(state.range(0)));
  if (!scene.Ready()) return state.SkipWithError("no grid");
  tn::GridState& g = scene.Context()->fluid;
  float* p = g.arrays[tn::kGridPressure];
  const float* div = g.arrays[tn::kGridDivergence];
  const int nx = g.dom.nx, ny = g.dom.ny, nz = g.dom.nz;
  const long long sy = nx, sz = static_cast<long long>(nx) * ny;
  const auto pass = [&](int parity) {
    tbb::parallel_for(tbb::blocked_range<int>(0, nz), [&](const tbb::blocked_range<int>& r) {
      for (int k = r.begin(); k < r.end(); ++k) {
        for (int j = 0; j < ny; ++j) {
          for (int i = (j + k + parity) & 1; i < nx; i += 2) {
            const long long at = i + sy * j + sz * k;
            const float sum = div[at] + p[i > 0 ? at - 1 : at] + p[i + 1 < nx ? at + 1 : at] +
                              p[j > 0 ? at - sy : at] + p[j + 1 < ny ? at + sy : at] +
                              p[k > 0 ? at - sz : at] + p[k + 1 < nz ? at + sz : at];
            p[at] += tn::kOverRelaxation * (sum / 6.0f - p[at]);
          }
        }
      }
    });
  };
  for (auto _ : state) {
    pass(0);
    pass(1);
  }
  Report(state, scene);
}

}  // namespace

BENCHMARK(BM_GridSubstep)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GridStage)
    ->ArgsProduct({{64, 128}, {0, 1, 2, 3, 4}})
    ->ArgNames({"res", "stage"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PressurePassKernel)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PressurePassPlain)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
