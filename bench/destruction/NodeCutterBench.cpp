// The own road's node cutter: pieces a second over a set of cut jobs at one and eight threads,
// for plain boxes (12 triangles) and a box of 2,028 triangles, with the cap triangles each piece
// gets; beside it voro++ building the full Voronoi cells of the same seeds in the same boxes,
// also one job per iteration of the same parallel loop. The goal: 20,000 pieces a second on
// eight threads.
#include <benchmark/benchmark.h>

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "destruction/CutBudget.h"
#include "destruction/MeshColumnGrid.h"
#include "destruction/NodeCutter.h"
#include "tests/destruction/CutterSoups.h"

#if TN_BENCH_VORO
#include <voro++.hh>
#endif

namespace {

constexpr float kPieceSize = 2.0f;
constexpr float kLargest = 5.0f;

// scene 0: 48 boxes of 12 triangles; scene 1: 12 boxes of 2,028 triangles.
std::vector<TnCutJob> Jobs(int scene) {
  // Everything here follows from the scene and the index, with no random state, so Seeds can call
  // this again and get the same boxes and seeds that the cutter was given.
  std::vector<TnCutJob> jobs;
  const int count = scene == 0 ? 48 : 12;
  for (int i = 0; i < count; ++i) {
    TnCutJob job;
    // Boxes are 10 to 13 wide along x and start 40 apart, so neighbours never touch.
    const float x = 40.0f * i;
    // The last argument splits each box side: 12 triangles times 13 x 13 gives the 2,028 of scene
    // 1, and 1 leaves the plain 12.
    job.corners =
        tn::test::BoxSoup(Point3(x, 0, 0), Point3(x + 10 + i % 4, 8, 12), scene == 0 ? 1 : 13);
    // One id per triangle, hence corners divided by three, while the coordinates below go one per
    // corner.
    job.materialIds.assign(job.corners.size() / 3, 1);
    job.cornerUvw.assign(job.corners.size(), Point3(0.5f, 0.5f, 0));
    job.pieceSize = kPieceSize;
    job.largestPiece = kLargest;
    job.seed = 7u * static_cast<uint32_t>(i) + 1u;
    job.node = 1u + static_cast<uint32_t>(i);
    jobs.push_back(std::move(job));
  }
  return jobs;
}

const char* SceneName(int scene) {
  return scene == 0 ? "boxes" : "mesh2k";
}

void BM_NodeCutter(benchmark::State& state) {
  const int scene = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  // The cap on threads holds as long as this object lives, so it must stay a named local that
  // outlasts the loop.
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                            static_cast<size_t>(threads));
  const std::vector<TnCutJob> source = Jobs(scene);
  int64_t pieces = 0, caps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The cut writes its pieces into the jobs, so each iteration needs an uncut copy, made while
    // the clock is stopped.
    std::vector<TnCutJob> jobs = source;
    state.ResumeTiming();
    CutJobsInParallel(jobs);
    state.PauseTiming();
    for (const TnCutJob& job : jobs)
      for (const TnPiece& p : job.pieces) {
        ++pieces;
        // materialIds holds one entry per triangle and surfaceTriangles counts those from the
        // original surface, so the rest are caps: 40 ids with 28 surface triangles add 12.
        caps += static_cast<int64_t>(p.materialIds.size()) - p.surfaceTriangles;
      }
    state.ResumeTiming();
  }
  // The count already runs over all iterations, so it isn't multiplied by state.iterations() here.
  state.SetItemsProcessed(pieces);
  state.SetLabel(SceneName(scene));
  state.counters["caps/piece"] = pieces ? static_cast<double>(caps) / pieces : 0.0;
}
// Wall time is needed because the work is spread over threads. The arguments and UseRealTime also
// shape the run's name, which Summary looks up.
BENCHMARK(BM_NodeCutter)
    ->ArgsProduct({{0, 1}, {1, 8}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

#if TN_BENCH_VORO
struct SeededBox {
  Box3 box;
  std::vector<Point3> seeds;
};

std::vector<SeededBox> Seeds(int scene) {
  std::vector<SeededBox> out;
  for (const TnCutJob& job : Jobs(scene)) {
    SeededBox s;
    // The box grows from empty around the corners and later serves as the walls of the voro++
    // container.
    for (const Point3& p : job.corners) s.box += p;
    MeshColumnGrid grid;
    BuildMeshColumnGrid(job.corners, s.box, job.pieceSize, grid);
    PlaceNodeSeeds(grid, s.box, NodeSeedCount(s.box.Width(), job.pieceSize, job.largestPiece),
                   job.seed, s.seeds);
    out.push_back(std::move(s));
  }
  return out;
}

// Full cells of the same seeds, bounded by the box: what the cutter's 20-neighbour cells stand in
// for. A container per job, filled inside the timing as the cutter places its seeds inside it.
void BM_VoroCells(benchmark::State& state) {
  const int scene = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                            static_cast<size_t>(threads));
  // Seeds are placed before the loop, so the reference's time holds none of that work.
  const std::vector<SeededBox> boxes = Seeds(scene);
  // Tasks finish on several threads at once; each counts in its own local and adds to this total
  // once.
  std::atomic<int64_t> cells{0};
  for (auto _ : state) {
    tbb::parallel_for(size_t{0}, boxes.size(), [&](size_t j) {
      const SeededBox& s = boxes[j];
      const int blocks = 4;
      voro::container con(s.box.pmin.x, s.box.pmax.x, s.box.pmin.y, s.box.pmax.y, s.box.pmin.z,
                          s.box.pmax.z, blocks, blocks, blocks, false, false, false, 8);
      for (size_t i = 0; i < s.seeds.size(); ++i)
        con.put(static_cast<int>(i), s.seeds[i].x, s.seeds[i].y, s.seeds[i].z);
      voro::voronoicell cell;
      voro::c_loop_all loop(con);
      std::vector<int> faceVertices;
      std::vector<double> corners;
      int64_t made = 0;
      // start() returns false for a container without particles, and inc() moves on from the
      // current one, hence a do loop behind a check.
      if (loop.start()) do {
          if (con.compute_cell(cell, loop)) {
            double x, y, z;
            // The seed's position shifts the cell's vertices from seed-relative to scene
            // coordinates.
            loop.pos(x, y, z);
            cell.face_vertices(faceVertices);
            cell.vertices(x, y, z, corners);
            ++made;
          }
        } while (loop.inc());
      cells += made;
    });
  }
  state.SetItemsProcessed(cells.load());
  state.SetLabel(SceneName(scene));
}
BENCHMARK(BM_VoroCells)
    ->ArgsProduct({{0, 1}, {1, 8}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
#endif

class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Keeps the usual console output and notes each rate by run name; a later run of the same name
  // replaces the earlier rate.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto found = run.counters.find("items_per_second");
      if (found != run.counters.end()) rates_[run.benchmark_name()] = found->second.value;
    }
  }
  void Summary() const {
    // A run that was filtered out or not built gives 0, which the table prints, and the ratio then
    // avoids dividing by it.
    auto rate = [&](const std::string& name) {
      const auto found = rates_.find(name);
      return found == rates_.end() ? 0.0 : found->second;
    };
    std::printf("\nPieces (cells) a second:\n  %-8s %-7s %12s %12s %10s\n", "scene", "threads",
                "cutter", "voro++", "ratio");
    for (int scene = 0; scene < 2; ++scene)
      for (int threads : {1, 8}) {
        char own[64], voro[64];
        // These strings must match the library's naming exactly, such as
        // BM_NodeCutter/1/8/real_time; a change to the registered arguments or timing mode would
        // turn the table to zeros.
        std::snprintf(own, sizeof own, "BM_NodeCutter/%d/%d/real_time", scene, threads);
        std::snprintf(voro, sizeof voro, "BM_VoroCells/%d/%d/real_time", scene, threads);
        const double cut = rate(own), cells = rate(voro);
        std::printf("  %-8s %-7d %12.0f %12.0f %10.2f\n", SceneName(scene), threads, cut, cells,
                    cells > 0 ? cut / cells : 0.0);
      }
    std::printf("  goal: 20000 pieces a second on 8 threads\n");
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
  // Must follow the runs, since they fill the reporter's rates.
  reporter.Summary();
  benchmark::Shutdown();
  return 0;
}
