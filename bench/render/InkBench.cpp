// The ink renderer on the CPU runtime: the image splat launched through the GPU layer beside the
// same splat (ink::SplatParticle) as a plain TBB loop over the same device arrays; the grid and
// image passes of expanded particles at 1 and 8 threads; the optical depth march at n = 128 to
// 512; peak device bytes of a render; and the goal frame (1920 x 1080, grid 384, one light,
// 3 M particles x 3).
#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gpu/Cuda.h"
#include "gpu/TestHooks.h"
#include "render/InkExpand.h"
#include "render/InkRenderer.h"
#include "render/InkSplat.h"

namespace {

// The cap holds only while the returned object lives, so a caller keeps it in a local for the
// whole benchmark. Zero or less gives null, which leaves TBB at its default parallelism.
std::unique_ptr<tbb::global_control> LimitThreads(int threads) {
  if (threads <= 0) return nullptr;
  return std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                               static_cast<size_t>(threads));
}

// A funnel of n simulated particles: a widening column 80 m high around the render centre.
struct Funnel {
  // source holds bare pointers into these vectors and to vortex, so a Funnel must stay where it
  // was built and outlive each use of source. A copy would still point at the first one's data.
  std::vector<float> positions, colours, weights, spreads;
  tn::VortexParams vortex;
  InkSource source;
  explicit Funnel(std::int64_t n, int multiplier) {
    positions.resize(3 * n);
    colours.resize(3 * n);
    weights.assign(n, 1.0f);
    spreads.resize(n);
    // A fixed seed gives the same particles in each run, so timings compare like with like. The
    // product wraps in unsigned arithmetic, and the top 24 bits over 2^24 give a float from 0 up
    // to but not including 1, with no rounding.
    unsigned int seed = 7u;
    const auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (std::int64_t i = 0; i < n; ++i) {
      // The square root spreads the points evenly over the disc instead of crowding them at the
      // axis. The disc's radius grows from 4 at the foot to 24 at the top: h = 0.5 allows a radius
      // up to 14 at z = 5. The declarators run left to right, which fixes the order of the draws.
      const float h = next(), a = 6.2831853f * next(), r = (4.0f + 20.0f * h) * std::sqrt(next());
      positions[3 * i] = r * std::cos(a);
      positions[3 * i + 1] = r * std::sin(a);
      positions[3 * i + 2] = 80.0f * h - 35.0f;
      colours[3 * i] = 0.35f + 0.2f * next();
      colours[3 * i + 1] = 0.3f + 0.15f * next();
      colours[3 * i + 2] = 0.25f + 0.1f * next();
      // Both signs occur in a fixed pattern: i = 0, 4, 8 get 0.4 and the three after each get
      // -0.4.
      spreads[i] = (i % 4 ? -0.4f : 0.4f);
    }
    // The vortex starts at the funnel's foot, the z that h = 0 gives.
    vortex.z = -35.0f;
    source.positions = positions.data();
    source.colours = colours.data();
    source.weights = weights.data();
    source.spreads = spreads.data();
    source.streakSeconds = 0.2f;
    source.vortex = &vortex;
    source.bands = 0.4f;
    source.bandArms = 3;
    source.bandPitch = 0.01f;
    source.count = n;
    source.multiplier = multiplier;
    source.densityWeight = 0.02f;
  }
};

// The camera stands at y = -120 and looks along +y with z up, at z = 5, the middle of the funnel's
// range of -35 to 45. Only the components that matter here are set; the others keep what
// InkSettingsDefaults gave them.
InkSettings View(int width, int height, int grid) {
  InkSettings s;
  InkSettingsDefaults(s);
  s.width = width;
  s.height = height;
  s.camPos[1] = -120.0f;
  s.camPos[2] = 5.0f;
  s.camRight[0] = 1.0f;
  s.camUp[2] = 1.0f;
  s.camForward[1] = 1.0f;
  s.tanHalfFov = 0.5f;
  s.shadowGrid = grid;
  return s;
}

// A render of the funnel whose state (grids, accumulation) and expanded first chunk stay for
// the pass benchmarks.
struct Scene {
  Funnel funnel{700'000, 3};
  InkSettings settings = View(960, 540, 128);
  InkRenderState state;
  InkDeviceSource device;
  // Stays false when the upload or the render fails; each benchmark tests it before touching the
  // device pointers.
  bool ok = false;
  Scene() {
    std::string error;
    if (!InkUploadSource(funnel.source, kInkChunkCap, device, error)) return;
    const InkChunkSource expand = [this](const InkChunkConsumer& consume, std::string& text) {
      return InkExpandChunks(funnel.source, device, consume, text);
    };
    std::vector<float> image;
    // One full render fills the grids that the splats read later and leaves the expanded particles
    // in the device's chunk buffers. The image itself is dropped.
    ok = InkRenderImage(state, settings, {expand}, {Weight()}, image, error);
  }
  // The density is shared among the particles made from one: 0.02 over 3 is about 0.0067 each, so
  // a higher multiplier does not darken the funnel.
  float Weight() const { return funnel.source.densityWeight / funnel.source.multiplier; }
  std::int64_t RenderParticles() const { return InkRenderParticles(funnel.source); }
  // Describes the whole expanded funnel as a single chunk starting at 0, which counts on all of it
  // lying in the chunk buffers at once. A larger funnel has to respect kInkChunkCap.
  ink::Chunk Chunk() const {
    return ink::Chunk{device.chunkPositions, device.chunkDensities, RenderParticles(), 0,
                      device.chunkColours};
  }
  // Splats add to the accumulation, so without this each iteration would pile onto the last. It
  // holds six floats a pixel: 960 x 540 x 24 bytes is about 12.4 MB.
  void ClearImage() const {
    cudaMemset(state.accumulation, 0,
               6 * sizeof(float) * static_cast<size_t>(settings.width) * settings.height);
  }
};

// Built on the first call, before that benchmark's timed loop starts, and then shared, so a
// benchmark must leave the grids and chunk buffers as it found them.
Scene& TheScene() {
  static Scene scene;
  return scene;
}

void BM_ImageSplatKernel(benchmark::State& state) {
  const auto limit = LimitThreads(static_cast<int>(state.range(0)));
  Scene& s = TheScene();
  if (!s.ok) return state.SkipWithError("scene render failed");
  const ink::SplatArgs args = InkSplatArgsOf(s.settings, s.Weight());
  const ink::GridInfo grid = InkGridOf(s.settings);
  for (auto _ : state) {
    s.ClearImage();
    ink::SplatImage(s.Chunk(), grid, s.state.lightDepth, s.state.viewDepth, args,
                    s.state.accumulation);
    // A launch may return before its work is done; waiting inside the loop puts the whole splat in
    // the measured time.
    cudaDeviceSynchronize();
  }
  state.SetItemsProcessed(state.iterations() * s.RenderParticles());
}

void BM_ImageSplatPlain(benchmark::State& state) {
  const auto limit = LimitThreads(static_cast<int>(state.range(0)));
  Scene& s = TheScene();
  if (!s.ok) return state.SkipWithError("scene render failed");
  const ink::SplatArgs args = InkSplatArgsOf(s.settings, s.Weight());
  const ink::GridInfo grid = InkGridOf(s.settings);
  const ink::Chunk c = s.Chunk();
  for (auto _ : state) {
    s.ClearImage();
    // parallel_for returns only when all ranges are done, so no synchronize is needed here. The
    // ranges run at once and share one accumulation buffer. The clear is timed as in the kernel
    // version, which keeps the two comparable.
    tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, c.count, 256),
                      [&](const tbb::blocked_range<std::int64_t>& r) {
                        for (std::int64_t i = r.begin(); i != r.end(); ++i)
                          ink::SplatParticle(c.positions[i], c.densities[i], c.colours[i], grid,
                                             s.state.lightDepth, s.state.viewDepth, args,
                                             s.state.accumulation);
                      });
  }
  state.SetItemsProcessed(state.iterations() * s.RenderParticles());
}
// The work runs on TBB's threads, so wall time is reported; the main thread's CPU time would miss
// much of it.
BENCHMARK(BM_ImageSplatKernel)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImageSplatPlain)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// A pass: every chunk expanded on the device, then splatted into the grid or the image.
void BM_Pass(benchmark::State& state, bool image) {
  const auto limit = LimitThreads(static_cast<int>(state.range(0)));
  Scene& s = TheScene();
  if (!s.ok) return state.SkipWithError("scene render failed");
  const ink::GridInfo grid = InkGridOf(s.settings);
  std::string error;
  // The grid stores density per volume, so the weight is divided by the cell's volume: a cell 2
  // wide divides it by 8. The image splat takes the plain weight.
  const InkChunkConsumer consume =
      image ? InkSplatImageChunk(s.state, grid, InkSplatArgsOf(s.settings, s.Weight()), error)
            : InkSplatGridChunk(s.state, grid, s.Weight() / (grid.cell * grid.cell * grid.cell),
                                error);
  for (auto _ : state) {
    // The clear counts here as in BM_ImageSplatKernel, so what the image pass takes beyond that
    // benchmark is mainly the expansion.
    if (image) s.ClearImage();
    if (!InkExpandChunks(s.funnel.source, s.device, consume, error))
      return state.SkipWithError(error.c_str());
    cudaDeviceSynchronize();
  }
  state.SetItemsProcessed(state.iterations() * s.RenderParticles());
}
void BM_GridPass(benchmark::State& state) {
  BM_Pass(state, false);
}
void BM_ImagePass(benchmark::State& state) {
  BM_Pass(state, true);
}
BENCHMARK(BM_GridPass)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImagePass)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// One light's optical depth over an empty n^3 grid: the march's cost does not depend on density.
void BM_DepthGrid(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  // Widened before the product so that a large n cannot overflow int. At n = 512 each buffer takes
  // 512 MiB, the pair 1 GiB.
  const std::int64_t cells = std::int64_t{n} * n * n;
  void* density = nullptr;
  void* depth = nullptr;
  if (cudaMalloc(&density, cells * 4) != cudaSuccess ||
      cudaMalloc(&depth, cells * 4) != cudaSuccess)
    return state.SkipWithError("no device memory");
  cudaMemset(density, 0, cells * 4);
  // The cells span 100 units at each n, so only the resolution changes: a cell is 0.78 wide at 128
  // and 0.195 at 512.
  const ink::GridInfo grid{n, 50.0f, 100.0f / n};
  const ixo::Vec dir{-0.35f, -0.45f, 0.82f};  // the default light, near unit length
  for (auto _ : state) {
    ink::DepthGrid(grid, static_cast<float*>(density), static_cast<float*>(depth), dir, {}, 0);
    cudaDeviceSynchronize();
  }
  // Counting cells makes the sizes comparable, since 512 has 64 times the cells of 128.
  state.SetItemsProcessed(state.iterations() * cells);
  cudaFree(density);
  cudaFree(depth);
}
BENCHMARK(BM_DepthGrid)
    ->Arg(128)
    ->Arg(256)
    ->Arg(384)
    ->Arg(512)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Device bytes held while the grid pass runs (every buffer of the render is allocated then) for
// the goal frame's particles and image, at grid n with `lights` lights.
void BM_PeakDeviceBytes(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), lights = static_cast<int>(state.range(1));
  Funnel funnel(3'000'000, 3);
  InkSettings s = View(1920, 1080, n);
  s.lightCount = lights;
  // lights must not exceed the length of s.lights; the largest count registered below is 8.
  for (int j = 0; j < lights; ++j) {
    s.lights[j].dir[2] = 1.0f;
    s.lights[j].colour[0] = s.lights[j].colour[1] = s.lights[j].colour[2] = 1.0f;
  }
  double peak = 0.0;
  for (auto _ : state) {
    // Taken before the upload, so the particle buffers count, while memory held by other
    // benchmarks, such as TheScene, is subtracted.
    const size_t before = gpu::test::LiveBytes();
    InkRenderState render;
    InkDeviceSource device;
    std::string error;
    if (!InkUploadSource(funnel.source, kInkChunkCap, device, error))
      return state.SkipWithError(error.c_str());
    // Takes the place of the particle source: when the render asks for chunks it notes the live
    // bytes, then returns false to end the render before any splat. The failure of InkRenderImage
    // is thus expected and its result is not tested.
    const InkChunkSource peek = [&](const InkChunkConsumer&, std::string& text) {
      peak = static_cast<double>(gpu::test::LiveBytes() - before);
      text = "measured";
      return false;
    };
    std::vector<float> image;
    InkRenderImage(render, s, {peek}, {1.0f}, image, error);
    // The buffers are released by hand on each iteration, or they would raise the next one's
    // starting count.
    InkFreeSource(device);
    for (void* p : {static_cast<void*>(render.densityGrid), static_cast<void*>(render.lightDepth),
                    static_cast<void*>(render.viewDepth), static_cast<void*>(render.image),
                    static_cast<void*>(render.accumulation)})
      cudaFree(p);
  }
  // In decimal megabytes; it stays 0 if the render stops before it asks for chunks.
  state.counters["peak_MB"] = peak / 1e6;
}
BENCHMARK(BM_PeakDeviceBytes)
    ->Args({384, 1})
    ->Args({384, 8})
    ->Args({512, 1})
    ->Args({512, 8})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The goal frame, whole: 1920 x 1080, grid 384, one light, 3 M particles x 3, all threads.
void BM_GoalFrame(benchmark::State& state) {
  // The funnel is built outside the timed loop, and no thread limit is set, so TBB uses its
  // default.
  Funnel funnel(3'000'000, 3);
  InkSettings s = View(1920, 1080, 384);
  s.lightCount = 1;
  s.lights[0].dir[2] = 1.0f;
  s.lights[0].colour[0] = s.lights[0].colour[1] = s.lights[0].colour[2] = 1.6f;
  std::vector<float> image;
  std::string error;
  for (auto _ : state)
    if (!TnInkRender(s, funnel.source, image, error)) return state.SkipWithError(error.c_str());
  state.SetItemsProcessed(state.iterations() * InkRenderParticles(funnel.source));
}
BENCHMARK(BM_GoalFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
