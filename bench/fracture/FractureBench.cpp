// The own Voronoi cutter beside voro++ (plain and with neighbour ids): cells of the same seeds
// in a box at 1k, 10k and 100k seeds on one thread and on eight, interleaved round by round
// (--rounds=N), then whole cuts of the calibration cube and of a 20k-triangle sphere.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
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

constexpr int kSizes[] = {1000, 10000, 100000};
constexpr int kThreadCounts[] = {1, 8};

int AllThreads() {
  return HardwareThreads();
}

// Rounds of the interleaved cell runs: --rounds=N on the command line, 3 unless given.
int gRounds = 3;

// The same seeds for every builder: uniform in the unit box, one set per size.
const std::vector<V3>& BoxSeeds(int count) {
  static std::map<int, std::vector<V3>> sets;
  std::vector<V3>& s = sets[count];
  if (s.empty()) {
    SeedRandom random(7);
    s.resize(static_cast<std::size_t>(count));
    for (V3& p : s) p = V3(random.Next(), random.Next(), random.Next());
  }
  return s;
}

const SeedGrid& BoxGrid(int count) {
  static std::map<int, SeedGrid> grids;
  SeedGrid& g = grids[count];
  if (g.seedIds.empty()) SeedGrid::Build(g, BoxSeeds(count), V3(0, 0, 0), V3(1, 1, 1));
  return g;
}

enum class Builder { kOwn, kVoro, kVoroNeighbours };

// Every cell, handed out in grid order from one counter as the cutter does; the scratch is
// made once per worker. Each face carries the seed across it, as voro++'s neighbour ids do.
void CellsOwn(benchmark::State& state, int count, int threads) {
  const std::vector<V3>& seeds = BoxSeeds(count);
  const SeedGrid& grid = BoxGrid(count);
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
          for (int k = next.fetch_add(1); k < count; k = next.fetch_add(1)) {
            const std::int32_t i = grid.seedIds[static_cast<std::size_t>(k)];
            BuildVoronoiCell(i, seeds, grid, V3(0, 0, 0), V3(1, 1, 1), 0.0f, eps, cells[w],
                             searches[w]);
            made += cells[w].FaceCount();
          }
          faces += made;
        },
        error);
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["faces/cell"] =
      static_cast<double>(faces.load()) / (static_cast<double>(state.iterations()) * count);
}

#if TN_BENCH_VORO
// voro++ 0.4.6 has no threads of its own: each worker gets its own container of all seeds and
// computes the cells of every T-th block, with their faces and corners as the own builder
// gives, and with the neighbour ids when asked.
template <class Cell>
void CellsVoro(benchmark::State& state, int count, int threads, bool neighbours) {
  const std::vector<V3>& seeds = BoxSeeds(count);
  const int blocks = static_cast<int>(std::cbrt(count / 5.0)) + 1;
  std::vector<std::unique_ptr<voro::container>> containers;
  for (int t = 0; t < threads; ++t) {
    containers.push_back(std::make_unique<voro::container>(0, 1, 0, 1, 0, 1, blocks, blocks, blocks,
                                                           false, false, false, 8));
    for (int i = 0; i < count; ++i) {
      const V3& p = seeds[static_cast<std::size_t>(i)];
      containers.back()->put(i, p.x, p.y, p.z);
    }
  }
  std::atomic<std::int64_t> faces{0};
  for (auto _ : state) {
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        voro::container& con = *containers[static_cast<std::size_t>(t)];
        Cell cell;
        voro::c_loop_all loop(con);
        std::vector<int> faceVertices;
        std::vector<int> ids;
        std::vector<double> corners;
        std::int64_t made = 0;
        if (loop.start()) {
          do {
            if (loop.ijk % threads != t) continue;
            if (con.compute_cell(cell, loop)) {
              double x, y, z;
              loop.pos(x, y, z);
              cell.face_vertices(faceVertices);
              cell.vertices(x, y, z, corners);
              if constexpr (std::is_same_v<Cell, voro::voronoicell_neighbor>) {
                if (neighbours) cell.neighbors(ids);
              }
              made += cell.number_of_faces();
            }
          } while (loop.inc());
        }
        faces += made;
      });
    }
    for (std::thread& w : workers) w.join();
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["faces/cell"] =
      static_cast<double>(faces.load()) / (static_cast<double>(state.iterations()) * count);
}
#endif

struct CellRun {
  Builder builder;
  int seeds;
  int threads;
};

// What each registered cell benchmark measures, by its name.
std::map<std::string, CellRun>& CellRuns() {
  static std::map<std::string, CellRun> runs;
  return runs;
}

// Each size is run round after round, and within a round the builders in turn, so that a
// change in the machine's load falls on all of them alike.
void RegisterCellRuns() {
  for (int seeds : kSizes) {
    for (int round = 0; round < gRounds; ++round) {
      for (int threads : kThreadCounts) {
        std::vector<Builder> builders = {Builder::kOwn};
#if TN_BENCH_VORO
        builders.push_back(Builder::kVoro);
        builders.push_back(Builder::kVoroNeighbours);
#endif
        for (Builder b : builders) {
          const std::string name =
              std::string("Cells/") +
              (b == Builder::kOwn ? "own" : (b == Builder::kVoro ? "voro" : "voroNeighbours")) +
              "/" + std::to_string(seeds) + "/threads:" + std::to_string(threads) +
              "/round:" + std::to_string(round);
          CellRuns()[name] = CellRun{b, seeds, threads};
          benchmark::RegisterBenchmark(name.c_str(),
                                       [b, seeds, threads](benchmark::State& st) {
                                         if (b == Builder::kOwn) {
                                           CellsOwn(st, seeds, threads);
#if TN_BENCH_VORO
                                         } else if (b == Builder::kVoro) {
                                           CellsVoro<voro::voronoicell>(st, seeds, threads, false);
                                         } else {
                                           CellsVoro<voro::voronoicell_neighbor>(st, seeds, threads,
                                                                                 true);
#endif
                                         }
                                       })
              ->UseRealTime()
              ->Unit(benchmark::kMillisecond)
              ->MinTime(0.2);
        }
      }
    }
  }
}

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

double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 != 0 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

// Collects every cell run's rate (aggregates of repetitions left out, each repetition kept), so
// that the summary can set the builders side by side, round by round.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate || run.error_occurred) continue;
      const auto found = CellRuns().find(run.run_name.function_name);
      if (found == CellRuns().end() || run.real_accumulated_time <= 0.0) continue;
      const CellRun& c = found->second;
      const double rate = static_cast<double>(run.iterations) * c.seeds / run.real_accumulated_time;
      rates_[{c.seeds, c.threads}][static_cast<int>(c.builder)].push_back(rate);
    }
  }

  void Summary() const {
    std::printf(
        "\nCells per second in the unit box (median of rounds; the machine may be shared,\n"
        "so the ratios of runs made side by side are the figures to read):\n");
    std::printf("  %7s %7s %12s %12s %12s %10s %18s\n", "seeds", "threads", "own", "voro++",
                "voro++ nb", "own/nb", "own/nb by round");
    for (const auto& [key, byBuilder] : rates_) {
      const auto pick = [&byBuilder](Builder b) {
        const auto f = byBuilder.find(static_cast<int>(b));
        return f == byBuilder.end() ? std::vector<double>() : f->second;
      };
      const std::vector<double> own = pick(Builder::kOwn);
      const std::vector<double> voro = pick(Builder::kVoro);
      const std::vector<double> nb = pick(Builder::kVoroNeighbours);
      std::string rounds;
      for (std::size_t r = 0; r < own.size() && r < nb.size(); ++r) {
        char text[16];
        std::snprintf(text, sizeof text, "%s%.2f", r == 0 ? "" : " ", own[r] / nb[r]);
        rounds += text;
      }
      const double ratio = nb.empty() ? 0.0 : Median(own) / Median(nb);
      std::printf("  %7d %7d %12.0f %12.0f %12.0f %10.2f %18s\n", key.first, key.second,
                  Median(own), Median(voro), Median(nb), ratio, rounds.c_str());
    }
  }

 private:
  std::map<std::pair<int, int>, std::map<int, std::vector<double>>> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      gRounds = std::max(1, std::atoi(argv[i] + 9));
    } else {
      args.push_back(argv[i]);
    }
  }
  argc = static_cast<int>(args.size());
  argv = args.data();
  RegisterCellRuns();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Summary();
  benchmark::Shutdown();
  return 0;
}
