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
#include "plugin/VortexParams.h"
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
BENCHMARK(BM_PressurePassKernel)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PressurePassPlain)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
