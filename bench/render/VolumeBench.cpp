// The volume look at 1920 x 1080 on a funnel of a million particles: seconds per stage (splat,
// blur, shadow, matte, march) at 64, 128, 320 and 512 cells on 1 and 8 threads, the whole render
// with its peak device bytes, and marchK through the GPU layer beside a plain TBB loop of the
// same per-pixel march over the same device memory.
#include <benchmark/benchmark.h>
#include <tbb/blocked_range2d.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gpu/Cuda.h"
#include "gpu/TestHooks.h"
#include "render/TnVolume.h"
#include "render/VolumeKernels.h"
#include "render/VolumeMarch.h"

namespace {

// Compares the volume renderer's stages, its whole render and two ways of running its march on one
// fixed scene. Scene() builds the particles once on the host, and Stages uploads them and runs
// stages 0 to 4 in order, so that a later rerun of one stage finds its inputs filled. StagesFor
// keeps one such state and lends it to the stage and march benchmarks, while BM_Render drops it
// and passes the host pointers to TnVolumeRender. Each benchmark sets its thread cap before it
// fetches or renders anything and holds it to the end of its body.
constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kParticles = 1'000'000;

// The cap lasts only as long as the returned object, so callers keep it in a named local. While
// several are alive, TBB applies the smallest.
std::unique_ptr<tbb::global_control> LimitThreads(int threads) {
  return std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                               static_cast<size_t>(threads));
}

// A funnel widening with height, 100 m cube, seen from the side over a ground plane.
struct Funnel {
  // settings points into these vectors, so they must not grow after construction, and a copied
  // Funnel would still point at the first one's data.
  std::vector<float> positions, colours, weights;
  std::vector<InkMatteTriangle> ground;
  TnVolumeSettings settings;

  Funnel() {
    unsigned state = 12345u;
    // Unsigned arithmetic wraps, and the shift leaves 24 bits, which a float holds exactly: the
    // result lies in [0, 1), at most 16777215 / 16777216. The fixed start value gives the same
    // scene in every run, as long as the order of the draws below stays.
    const auto next = [&state] {
      state = state * 1664525u + 1013904223u;
      return static_cast<float>(state >> 8) / 16777216.0f;
    };
    for (int i = 0; i < kParticles; ++i) {
      const float z = -38.0f + 76.0f * next();
      // The square root spreads particles evenly over each disc instead of crowding the axis. The
      // disc's radius grows from 4 at z = -38 to 4 + 0.25 * 76 = 23 at z = 38, well inside the
      // half extent of 50.
      const float radius = (4.0f + 0.25f * (z + 38.0f)) * std::sqrt(next());
      const float angle = 6.2831853f * next();
      positions.insert(positions.end(), {radius * std::cos(angle), radius * std::sin(angle), z});
      const float grey = 0.4f + 0.3f * next();
      colours.insert(colours.end(), {grey, grey * 0.95f, grey * 0.9f});
      weights.push_back(1.0f);
    }
    const float g = 400.0f, zg = -36.0f;
    ground = {InkMatteTriangle{{-g, -g, zg}, {g, -g, zg}, {g, g, zg}, 0.0f},
              InkMatteTriangle{{-g, -g, zg}, {g, g, zg}, {-g, g, zg}, 0.0f}};
    TnVolumeSettings& s = settings;
    s.positions = positions.data();
    s.colours = colours.data();
    s.weights = weights.data();
    s.count = kParticles;
    s.halfExtent = 50.0f;
    s.density = 0.006f;
    s.width = kWidth;
    s.height = kHeight;
    s.tanHalfFov = 0.5f;
    const float eye[3] = {0.0f, -115.0f, -20.0f}, f[3] = {0.0f, 0.98f, 0.2f};
    const float fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (int i = 0; i < 3; ++i) {
      s.camPos[i] = eye[i];
      s.camForward[i] = f[i] / fl;
    }
    // Up is right x forward, which reduces to (0, -fz, fy) because right is the x axis and forward
    // has no x part. Turning the camera sideways would need all three vectors worked out anew.
    s.camRight[0] = 1.0f;
    s.camUp[1] = -s.camForward[2];
    s.camUp[2] = s.camForward[1];
    s.mattes = ground.data();
    s.matteCount = static_cast<std::int64_t>(ground.size());
  }
};

const Funnel& Scene() {
  static const Funnel funnel;
  return funnel;
}

// The device state of one render at n cells, built stage by stage once and kept, so that each
// stage can be timed alone on real inputs.
struct Stages {
  tn::Grid g{};
  // Null from the start, so that the destructor can free everything even when the constructor
  // stopped at a failed allocation.
  float* particles[3] = {nullptr, nullptr, nullptr};
  float* grids[7] = {};  // density, R, G, B, scratch, light depth, sky depth
  float* triangles = nullptr;
  std::uint32_t* matte = nullptr;
  float* image = nullptr;
  bool ready = false;

  explicit Stages(int n) {
    const TnVolumeSettings& s = Scene().settings;
    // The grid is centred on the origin: at 128 cells it starts at -50 with cells of 100 / 128 =
    // 0.78125 m.
    g = tn::Grid{n, -s.halfExtent, 2.0f * s.halfExtent / static_cast<float>(n)};
    const size_t cells = static_cast<size_t>(n) * n * n, pixels = size_t{kWidth} * kHeight;
    bool ok = cudaMalloc(&particles[0], 12 * size_t{kParticles}) == cudaSuccess &&
              cudaMalloc(&particles[1], 12 * size_t{kParticles}) == cudaSuccess &&
              cudaMalloc(&particles[2], 4 * size_t{kParticles}) == cudaSuccess &&
              cudaMalloc(&triangles, sizeof(InkMatteTriangle) * 2) == cudaSuccess &&
              cudaMalloc(&matte, 4 * pixels) == cudaSuccess &&
              cudaMalloc(&image, 16 * pixels) == cudaSuccess;
    // Testing ok first skips the remaining allocations after a failure and leaves their pointers
    // null.
    for (float*& grid : grids) ok = ok && cudaMalloc(&grid, 4 * cells) == cudaSuccess;
    if (!ok) return;
    cudaMemcpy(particles[0], s.positions, 12 * size_t{kParticles}, cudaMemcpyHostToDevice);
    cudaMemcpy(particles[1], s.colours, 12 * size_t{kParticles}, cudaMemcpyHostToDevice);
    cudaMemcpy(particles[2], s.weights, 4 * size_t{kParticles}, cudaMemcpyHostToDevice);
    cudaMemcpy(triangles, s.mattes, sizeof(InkMatteTriangle) * 2, cudaMemcpyHostToDevice);
    // The order matters: the shadows read the blurred density, and the march reads the grids, both
    // depths and the matte.
    for (int stage = 0; stage < 5; ++stage) Run(stage);
    ready = cudaDeviceSynchronize() == cudaSuccess;
  }
  ~Stages() {
    for (float* p : particles) cudaFree(p);
    for (float* p : grids) cudaFree(p);
    cudaFree(triangles);
    cudaFree(matte);
    cudaFree(image);
  }
  static tn::V3 V(const float (&v)[3]) { return tn::V3{v[0], v[1], v[2]}; }
  float TanVertical() const {
    const TnVolumeSettings& s = Scene().settings;
    // Scaled by the aspect ratio to keep pixels square: 1080 * 0.5 / 1920 = 0.28125.
    return static_cast<float>(kHeight) * s.tanHalfFov / kWidth;
  }

  // Each stage reads what the earlier ones left and rewrites only its own outputs.
  void Run(int stage) {
    const TnVolumeSettings& s = Scene().settings;
    const size_t cells = static_cast<size_t>(g.n) * g.n * g.n;
    switch (stage) {
      case 0:
        // Emptied on each run, so that a repeated splat starts as the first did. The grids then
        // stay unblurred until stage 1 runs again.
        for (int k = 0; k < 4; ++k) cudaMemset(grids[k], 0, 4 * cells);
        // Dividing by the cell volume keeps a particle's total independent of the resolution:
        // halving the cell size makes this factor eight times larger.
        tn::LaunchSplat(particles[0], particles[1], particles[2], kParticles, g,
                        s.density / (g.cell * g.cell * g.cell), grids[0], grids[1], grids[2],
                        grids[3]);
        break;
      case 1:
        // Blurred into scratch and back, so that the grids stay where the march reads them.
        for (int k = 0; k < 4; ++k)
          for (int axis = 0; axis < 3; ++axis) {
            // Each axis must read the result of the one before, hence the copy back after every
            // pass. The blur works on its own output, so running the stage twice without a splat
            // between blurs twice.
            tn::LaunchBlur(grids[k], grids[4], g.n, axis, s.blurRadius);
            cudaMemcpy(grids[k], grids[4], 4 * cells, cudaMemcpyDeviceToDevice);
          }
        break;
      case 2:
        tn::LaunchShadow(grids[0], grids[5], g, V(s.lightDir));
        tn::LaunchShadow(grids[0], grids[6], g, tn::V3{0.0f, 0.0f, 1.0f});
        break;
      case 3:
        cudaMemset(matte, 0x7F, 4 * size_t{kWidth} * kHeight);
        tn::LaunchMatte(triangles, 2, V(s.camPos), V(s.camRight), V(s.camUp), V(s.camForward),
                        s.tanHalfFov, TanVertical(), kWidth, kHeight, matte);
        break;
      default:
        tn::LaunchMarch(grids[0], grids[1], grids[2], grids[3], grids[5], grids[6], g, V(s.camPos),
                        V(s.camRight), V(s.camUp), V(s.camForward), s.tanHalfFov, TanVertical(),
                        kWidth, kHeight, matte, V(s.lightDir), V(s.lightColour), V(s.ambient),
                        s.albedo, nullptr, image);
    }
  }
};

// One state at a time: the grids of 512 cells alone take 3.8 GB.
std::unique_ptr<Stages>& HeldStages() {
  static std::unique_ptr<Stages> held;
  return held;
}

Stages* StagesFor(int n) {
  std::unique_ptr<Stages>& held = HeldStages();
  if (!held || held->g.n != n) {
    // Freed before the new state is built; assignment alone would hold both sets of grids in
    // memory at once. A state whose allocation failed is also kept, so the same size is not tried
    // again until another size or a reset replaces it.
    held.reset();
    held = std::make_unique<Stages>(n);
  }
  return held->ready ? held.get() : nullptr;
}

// Indexed by the stage numbers that Run switches on, so both must change together.
const char* const kStageNames[] = {"splat", "blur", "shadow", "matte", "march"};

void BM_Stage(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), stage = static_cast<int>(state.range(1));
  const auto threads = LimitThreads(static_cast<int>(state.range(2)));
  Stages* st = StagesFor(n);
  if (st == nullptr) return state.SkipWithError("device memory");
  for (auto _ : state) {
    st->Run(stage);
    // Launches may return before their work is done, so the wait belongs inside the timed loop.
    cudaDeviceSynchronize();
  }
  state.SetLabel(kStageNames[stage]);
}

// The whole TnVolumeRender, with the most device bytes live at once seen while it ran.
void BM_Render(benchmark::State& state) {
  const auto threads = LimitThreads(static_cast<int>(state.range(1)));
  // Otherwise the held grids would count towards the peak and leave less memory for the render.
  HeldStages().reset();
  TnVolumeSettings s = Scene().settings;
  s.cells = static_cast<std::int32_t>(state.range(0));
  std::vector<float> image;
  std::string error;
  size_t peak = 0;
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::thread watch([&] {
      while (!done.load()) {
        // Sampled about once a millisecond, so a shorter-lived peak can be missed. The value is
        // read only after the join, when this thread no longer writes it.
        peak = std::max(peak, gpu::test::LiveBytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    const bool ok = TnVolumeRender(s, image, error);
    // Must come before the join, which would otherwise wait forever. The join in turn precedes the
    // error return, because destroying a joinable thread ends the program.
    done = true;
    watch.join();
    if (!ok) return state.SkipWithError(error.c_str());
  }
  state.counters["peakDeviceMB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}

constexpr int kCompareCells = 128;

void BM_MarchKernel(benchmark::State& state) {
  const auto threads = LimitThreads(static_cast<int>(state.range(0)));
  Stages* st = StagesFor(kCompareCells);
  if (st == nullptr) return state.SkipWithError("device memory");
  for (auto _ : state) {
    st->Run(4);
    cudaDeviceSynchronize();
  }
}

void BM_MarchPlainTbb(benchmark::State& state) {
  const auto threads = LimitThreads(static_cast<int>(state.range(0)));
  Stages* st = StagesFor(kCompareCells);
  if (st == nullptr) return state.SkipWithError("device memory");
  const TnVolumeSettings& s = Scene().settings;
  const auto V = Stages::V;
  const float tv = st->TanVertical();
  float** grids = st->grids;
  for (auto _ : state) {
    // Host threads read and write the device pointers directly, so this works only where device
    // memory is addressable from the host. parallel_for returns when all tiles are done, so no
    // device wait follows.
    tbb::parallel_for(tbb::blocked_range2d<int>(0, kHeight, 16, 0, kWidth, 16),
                      [&](const tbb::blocked_range2d<int>& r) {
                        for (int py = r.rows().begin(); py < r.rows().end(); ++py)
                          for (int px = r.cols().begin(); px < r.cols().end(); ++px)
                            tn::VolumeMarchPixel(grids[0], grids[1], grids[2], grids[3], grids[5],
                                                 grids[6], st->g, V(s.camPos), V(s.camRight),
                                                 V(s.camUp), V(s.camForward), s.tanHalfFov, tv,
                                                 kWidth, kHeight, st->matte, V(s.lightDir),
                                                 V(s.lightColour), V(s.ambient), s.albedo, nullptr,
                                                 st->image, px, py);
                      });
  }
}

}  // namespace

// Registered cells first, so that each grid's state is built once.
void StageArgs(benchmark::internal::Benchmark* b) {
  for (const int cells : {64, 128, 320, 512})
    for (const int threads : {8, 1})
      for (int stage = 0; stage < 5; ++stage) b->Args({cells, stage, threads});
}
BENCHMARK(BM_Stage)
    ->Apply(StageArgs)
    ->ArgNames({"cells", "stage", "threads"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Render)
    ->ArgsProduct({{64, 128, 320, 512}, {8, 1}})
    ->ArgNames({"cells", "threads"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The iteration count is left to the library, since the march does not change its inputs and can
// be repeated freely.
BENCHMARK(BM_MarchKernel)
    ->Arg(1)
    ->Arg(8)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MarchPlainTbb)
    ->Arg(1)
    ->Arg(8)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
