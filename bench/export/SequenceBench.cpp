// One frame of each sequence export, piece by piece, on a pool of 1 M live particles: the
// simulation step, the read-back or density splat (320 cells across), the records or the tree,
// the write; and beside them the reference the frame is held to, the step plus the writer alone
// on the same data. Run interleaved:
//   bench_sequence --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// (the arguments are the thread counts, 1 and 8).
#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "export/DensityTree.h"
#include "export/PrtFrameRecords.h"
#include "export/PrtWriter.h"
#include "export/VdbWriter.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "sim/kernels/DensitySplat.h"
#include "sim/kernels/ParticleSolver.h"
#include "sim/kernels/SimContext.h"
#include "sim/kernels/SimKernels.h"

namespace {

namespace fs = std::filesystem;

constexpr int kParticles = 1000000;
constexpr int kVolumeResolution = 320;
constexpr float kFrame = 1.0f / 30.0f;
// Records() and Splat() both scale by this, so the particle file and the volume share one scale.
constexpr float kUnitsPerMetre = 1.0f;

// The lambda runs once, on the first call, and the process id in the folder's name keeps
// concurrent runs apart. Repeated writes under one name go to the same path.
std::wstring BenchFile(const std::string& name) {
  static const fs::path folder = [] {
    fs::path p = platform::ToPath(platform::TempFolder()) /
                 ("tn-bench-sequence-" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  return platform::FromUtf8((folder / name).string());
}

// A pool of 1 M slots, every one alive (dust, debris and condensation as 7 : 1 : 2), born at
// the funnel as the emission places them; steps keep it full.
class Frame {
 public:
  // Leaves every buffer filled, so a benchmark that runs only one piece, such as a writer, has
  // real data to work on. If the context can't be created it returns early with ready_ still
  // false, and Run() then skips the benchmark.
  Frame() {
    particles_.capacity = kParticles;
    std::string error;
    context_ = TnCreateSim(particles_, grid_, &error);
    if (!context_) return;
    tn::EmitD e{};
    e.capacity = context_->parts.capacity;
    e.count[0] = kParticles * 7 / 10;
    e.count[1] = kParticles / 10;
    // The remainder, not a third division, so the counts always add up to the pool: 700,000 +
    // 100,000 + 200,000.
    e.count[2] = kParticles - e.count[0] - e.count[1];
    e.life[0] = particles_.dustLife;
    e.life[1] = particles_.debrisLife;
    e.life[2] = particles_.cloudLife;
    e.pickupRadius = particles_.pickupRadius;
    e.funnelWidth = particles_.funnelWidth;
    e.groundZ = particles_.groundZ;
    tn::LaunchEmit(context_->parts, e, vortex_, context_->field);
    context_->emittedTotal = uint64_t(kParticles);
    // Waits for the launched emission to finish on the device before the first step uses the pool.
    cudaDeviceSynchronize();
    // Sized for the full pool up front, because Fetch() and Records() write through raw pointers
    // and can't grow the vectors.
    positions.resize(size_t(kParticles) * 3);
    velocities.resize(size_t(kParticles) * 3);
    ages.resize(size_t(kParticles));
    kinds.resize(size_t(kParticles));
    colours.resize(size_t(kParticles));
    records.resize(size_t(kParticles));
    ready_ = Step() && Fetch() && Splat();
    Records();
    Fill();
  }
  ~Frame() { TnDestroySim(context_); }
  // context_ is a raw pointer freed in the destructor, so a copy would free it twice.
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  bool Ready() const { return ready_; }
  // Advances the one shared simulation, so each iteration starts from the state the previous one
  // left. The error text is dropped; callers see only the bool.
  bool Step() {
    std::string error;
    return TnStep(context_, &vortex_, &particles_, &grid_, kFrame, &error);
  }
  bool Fetch() {
    std::string error;
    return TnFetchParticles(context_, positions.data(), velocities.data(), kinds.data(),
                            ages.data(), colours.data(), &count, &error);
  }
  // Converts what the last Fetch() left in the host arrays; a Step() alone doesn't change the
  // records.
  void Records() {
    FillPrtRecords(
        {positions.data(), velocities.data(), kinds.data(), ages.data(), colours.data(), count}, {},
        kUnitsPerMetre, records.data());
  }
  bool WritePrt() { return WritePrtFrame(BenchFile("frame.prt"), records.data(), count); }
  // Splats in two calls: the first, with a null buffer, gives the dimensions, and the second fills
  // a zeroed grid of that size. The measured time covers both, and the placement that Fill() and
  // WriteVdb() need.
  bool Splat() {
    std::string error;
    if (!TnSplatDensity(context_, vortex_, kVolumeResolution, nullptr, &nx, &ny, &nz, &origin[0],
                        &origin[1], &origin[2], &cell, &error))
      return false;
    grid.assign(size_t(nx) * size_t(ny) * size_t(nz), 0.0f);
    return TnSplatDensity(context_, vortex_, kVolumeResolution, grid.data(), &nx, &ny, &nz,
                          &origin[0], &origin[1], &origin[2], &cell, &error) &&
           PlaceDensityGrid(nx, ny, nz, origin, cell, kUnitsPerMetre, place);
  }
  void Fill() {
    // Starts from an empty tree, so no voxels of the previous fill remain.
    tree = VdbFloatTree();
    voxels = FillDensityTree(grid.data(), nx, ny, nz, place.index, tree);
  }
  bool WriteVdb() {
    // The :: is needed because the member of the same name hides the free function.
    return ::WriteVdb(tree, BenchFile("frame.vdb"), place.voxelSize, place.bboxMin, place.bboxMax,
                      place.translation);
  }
  int64_t Cells() const { return int64_t(nx) * ny * nz; }

  std::vector<float> positions, velocities, ages, grid;
  std::vector<uint8_t> kinds;
  std::vector<uint32_t> colours;
  std::vector<PrtParticle> records;
  int count = 0;
  int nx = 0, ny = 0, nz = 0;
  float origin[3] = {0, 0, 0}, cell = 0;
  TnDensityPlacement place;
  VdbFloatTree tree;
  uint64_t voxels = 0;

 private:
  tn::VortexParams vortex_;
  TnParticleSettings particles_;
  TnGridSettings grid_;
  TnSimContext* context_ = nullptr;
  bool ready_ = false;
};

// Built on the first call, from Run() before its timed loop, so the setup isn't measured. All the
// benchmarks share it.
Frame& TheFrame() {
  static Frame frame;
  return frame;
}

// The body returns false to stop the benchmark. The thread limit holds until Run() returns and
// binds TBB work only.
template <class Body>
void Run(benchmark::State& state, Body&& body) {
  Frame& f = TheFrame();
  if (!f.Ready()) return state.SkipWithError("no pool");
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, size_t(state.range(0)));
  for (auto _ : state) {
    // Leaving the loop early is allowed only after SkipWithError; the library otherwise expects
    // the loop to run to its end.
    if (!body(f)) return state.SkipWithError("a step of the frame failed");
  }
  state.counters["threads"] = double(state.range(0));
  state.counters["particles"] = double(f.count);
}

void BM_Simulate(benchmark::State& s) {
  Run(s, [](Frame& f) { return f.Step(); });
}
void BM_Fetch(benchmark::State& s) {
  Run(s, [](Frame& f) { return f.Fetch(); });
}
void BM_PrtRecords(benchmark::State& s) {
  // Records() returns void, so the comma supplies the true that Run() expects.
  Run(s, [](Frame& f) { return f.Records(), true; });
}
void BM_WritePrt(benchmark::State& s) {
  Run(s, [](Frame& f) { return f.WritePrt(); });
}
// The export's particle frame: every piece in turn.
void BM_PrtFrame(benchmark::State& s) {
  // The order matters, as each piece reads what the one before it left, and && stops at the first
  // failure.
  Run(s, [](Frame& f) { return f.Step() && f.Fetch() && (f.Records(), true) && f.WritePrt(); });
}
// The reference: the step and the writer alone.
void BM_SimulateAndWritePrt(benchmark::State& s) {
  // Writes the records left by an earlier Records(), not those of the step just taken.
  Run(s, [](Frame& f) { return f.Step() && f.WritePrt(); });
}

void BM_Splat(benchmark::State& s) {
  Run(s, [](Frame& f) { return f.Splat(); });
}
void BM_TreeFill(benchmark::State& s) {
  Run(s, [](Frame& f) { return f.Fill(), true; });
  // The rate counts every cell of the grid, while the voxels counter holds what the last fill
  // returned.
  s.SetItemsProcessed(int64_t(s.iterations()) * TheFrame().Cells());
  s.counters["voxels"] = double(TheFrame().voxels);
}
void BM_WriteVdb(benchmark::State& s) {
  Run(s, [](Frame& f) { return f.WriteVdb(); });
}
void BM_VdbFrame(benchmark::State& s) {
  // No Fetch() here: the splat works from the simulation context, not from the host arrays.
  Run(s, [](Frame& f) { return f.Step() && f.Splat() && (f.Fill(), true) && f.WriteVdb(); });
}
void BM_SimulateAndWriteVdb(benchmark::State& s) {
  Run(s, [](Frame& f) { return f.Step() && f.WriteVdb(); });
}

// Each Arg becomes range(0), the thread limit in Run(). Real time is used because CPU time would
// miss work done on TBB's worker threads and the device.
#define TN_SEQUENCE_BENCH(fn) \
  BENCHMARK(fn)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()
TN_SEQUENCE_BENCH(BM_Simulate);
TN_SEQUENCE_BENCH(BM_Fetch);
TN_SEQUENCE_BENCH(BM_PrtRecords);
TN_SEQUENCE_BENCH(BM_WritePrt);
TN_SEQUENCE_BENCH(BM_PrtFrame);
TN_SEQUENCE_BENCH(BM_SimulateAndWritePrt);
TN_SEQUENCE_BENCH(BM_Splat);
TN_SEQUENCE_BENCH(BM_TreeFill);
TN_SEQUENCE_BENCH(BM_WriteVdb);
TN_SEQUENCE_BENCH(BM_VdbFrame);
TN_SEQUENCE_BENCH(BM_SimulateAndWriteVdb);

}  // namespace

// Stays outside the unnamed namespace, since it defines the program's main.
BENCHMARK_MAIN();
