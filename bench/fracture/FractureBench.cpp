// The own Voronoi cutter beside voro++: cells of the same seeds in a box on one thread and on
// all, then whole cuts of the calibration cube and of a 20k-triangle sphere.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fracture/FractureObject.h"
#include "fracture/SeedCell.h"
#include "fracture/SeedGrid.h"
#include "fracture/SeedRandom.h"
#include "fracture/WorkerTeam.h"
#include "tests/fracture/TestMeshes.h"

#if TN_BENCH_VORO
#include <voro++.hh>
#endif

namespace {

using namespace shc;

constexpr int kCellSeeds = 50000;

int AllThreads() {
  return HardwareThreads();
}

// The same seeds for both cell builders: uniform in the unit box.
const std::vector<V3>& BoxSeeds() {
  static const std::vector<V3> seeds = [] {
    SeedRandom random(7);
    std::vector<V3> s(kCellSeeds);
    for (V3& p : s) p = V3(random.Next(), random.Next(), random.Next());
    return s;
  }();
  return seeds;
}

const SeedGrid& BoxGrid() {
  static const SeedGrid grid = [] {
    SeedGrid g;
    SeedGrid::Build(g, BoxSeeds(), V3(0, 0, 0), V3(1, 1, 1));
    return g;
  }();
  return grid;
}

// Every cell, handed out in grid order from one counter as the cutter does; the scratch is
// made once per worker.
void BM_CellsOwn(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const std::vector<V3>& seeds = BoxSeeds();
  const SeedGrid& grid = BoxGrid();
  const float eps = std::sqrt(3.0f) * 2e-6f;
  std::vector<VoronoiCell> cells(static_cast<std::size_t>(threads));
  std::vector<NeighbourSearch> searches(static_cast<std::size_t>(threads));
  std::atomic<std::int64_t> faces{0};
  for (auto _ : state) {
    std::atomic<int> next{0};
    std::atomic<int> worker{0};
    std::string error;
    RunOnThreads(
        threads,
        [&](const std::atomic<bool>&) {
          const std::size_t w = static_cast<std::size_t>(worker.fetch_add(1));
          std::int64_t made = 0;
          for (int k = next.fetch_add(1); k < kCellSeeds; k = next.fetch_add(1)) {
            const std::int32_t i = grid.seedIds[static_cast<std::size_t>(k)];
            BuildVoronoiCell(i, seeds, grid, V3(0, 0, 0), V3(1, 1, 1), 0.0f, eps, cells[w],
                             searches[w]);
            made += cells[w].FaceCount();
          }
          faces += made;
        },
        error);
  }
  state.SetItemsProcessed(state.iterations() * kCellSeeds);
  state.counters["faces/cell"] =
      static_cast<double>(faces.load()) / (static_cast<double>(state.iterations()) * kCellSeeds);
}
BENCHMARK(BM_CellsOwn)->Arg(1)->Arg(AllThreads())->UseRealTime()->Unit(benchmark::kMillisecond);

#if TN_BENCH_VORO
// voro++ 0.4.6 has no threads of its own: each worker gets its own container of all seeds and
// computes the cells of every T-th block, with their faces and corners as the own builder gives.
void BM_CellsVoro(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const std::vector<V3>& seeds = BoxSeeds();
  const int blocks = static_cast<int>(std::cbrt(kCellSeeds / 5.0)) + 1;
  std::vector<std::unique_ptr<voro::container>> containers;
  for (int t = 0; t < threads; ++t) {
    containers.push_back(std::make_unique<voro::container>(0, 1, 0, 1, 0, 1, blocks, blocks, blocks,
                                                           false, false, false, 8));
    for (int i = 0; i < kCellSeeds; ++i) {
      containers.back()->put(i, seeds[static_cast<std::size_t>(i)].x,
                             seeds[static_cast<std::size_t>(i)].y,
                             seeds[static_cast<std::size_t>(i)].z);
    }
  }
  std::atomic<std::int64_t> faces{0};
  for (auto _ : state) {
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        voro::container& con = *containers[static_cast<std::size_t>(t)];
        voro::voronoicell cell;
        voro::c_loop_all loop(con);
        std::vector<int> faceVertices;
        std::vector<double> corners;
        std::int64_t made = 0;
        if (loop.start()) {
          do {
            if (loop.ijk % threads != t) continue;
            if (con.compute_cell(cell, loop)) {
              double x;
              double y;
              double z;
              loop.pos(x, y, z);
              cell.face_vertices(faceVertices);
              cell.vertices(x, y, z, corners);
              made += cell.number_of_faces();
            }
          } while (loop.inc());
        }
        faces += made;
      });
    }
    for (std::thread& w : workers) w.join();
  }
  state.SetItemsProcessed(state.iterations() * kCellSeeds);
  state.counters["faces/cell"] =
      static_cast<double>(faces.load()) / (static_cast<double>(state.iterations()) * kCellSeeds);
}
BENCHMARK(BM_CellsVoro)->Arg(1)->Arg(AllThreads())->UseRealTime()->Unit(benchmark::kMillisecond);
#endif

// The calibration's test: a 10 m cube 2 m above the ground, 1500 pieces, seed 7.
const FractureMesh& CalibrationCube() {
  static const FractureMesh mesh = test::BoxMesh(V3(0, 0, 2), V3(10, 10, 12));
  return mesh;
}

// A latitude-longitude sphere of 19,880 triangles.
const FractureMesh& Sphere20k() {
  static const FractureMesh mesh = test::SphereMesh(V3(0, 0, 100), 100.0f, 71, 142);
  return mesh;
}

void RunCut(benchmark::State& state, const FractureMesh& mesh, int pieces, int seed, int threads) {
  FractureSettings settings;
  settings.pieceCount = pieces;
  settings.seed = seed;
  settings.threads = threads;
  std::size_t made = 0;
  std::int32_t open = 0;
  for (auto _ : state) {
    FractureResult result;
    std::string error;
    if (!FractureObject(mesh, settings, result, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    made = result.pieces.size();
    open = result.openPieces;
    benchmark::DoNotOptimize(result.pieces.data());
  }
  state.counters["pieces"] = static_cast<double>(made);
  state.counters["open"] = open;
  state.counters["pieces/s"] =
      benchmark::Counter(static_cast<double>(made) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_CubeCalibration(benchmark::State& state) {
  RunCut(state, CalibrationCube(), 1500, 7, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_CubeCalibration)
    ->Arg(1)
    ->Arg(AllThreads())
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_Sphere20k(benchmark::State& state) {
  RunCut(state, Sphere20k(), static_cast<int>(state.range(0)), 1, static_cast<int>(state.range(1)));
}
BENCHMARK(BM_Sphere20k)
    ->Args({50, 1})
    ->Args({50, AllThreads()})
    ->Args({500, 1})
    ->Args({500, AllThreads()})
    ->Args({5000, 1})
    ->Args({5000, AllThreads()})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Collects the rates so that the summary can set the builders side by side.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto found = run.counters.find("items_per_second");
      if (found != run.counters.end()) rates_[run.benchmark_name()] = found->second.value;
    }
  }

  void Summary() const {
    const std::string all = std::to_string(AllThreads());
    auto rate = [&](const std::string& name) {
      const auto found = rates_.find(name);
      return found == rates_.end() ? 0.0 : found->second;
    };
    const double own1 = rate("BM_CellsOwn/1/real_time");
    const double ownN = rate("BM_CellsOwn/" + all + "/real_time");
    const double voro1 = rate("BM_CellsVoro/1/real_time");
    const double voroN = rate("BM_CellsVoro/" + all + "/real_time");
    std::printf("\nCells per second, %d seeds in the unit box:\n", kCellSeeds);
    std::printf("  %-10s %14s %14s %12s\n", "builder", "1 thread", (all + " threads").c_str(),
                "efficiency");
    std::printf("  %-10s %14.0f %14.0f %11.1f%%\n", "own", own1, ownN,
                own1 > 0 ? 100.0 * ownN / (own1 * AllThreads()) : 0.0);
    if (voro1 > 0) {
      std::printf("  %-10s %14.0f %14.0f %11.1f%%\n", "voro++", voro1, voroN,
                  100.0 * voroN / (voro1 * AllThreads()));
      std::printf("  own / voro++ per core: %.2f\n", own1 / voro1);
    }
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Summary();
  benchmark::Shutdown();
  return 0;
}
