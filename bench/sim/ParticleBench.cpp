// The particle solver's motion on the default pool, through the GPU layer (kMove launched on the
// CPU runtime) beside the same per-particle motion as a plain TBB loop over the same arrays, on
// one core and on all; and one default frame (step, then the viewport read-back).
#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gpu/Cuda.h"
#include "plugin/SettingsRecords.h"
#include "sim/kernels/ParticleMotion.h"
#include "sim/kernels/ParticleSolver.h"
#include "sim/kernels/SimContext.h"
#include "sim/kernels/SimKernels.h"
#include "sim/kernels/StepPlan.h"
#include "vortex/VortexParams.h"

namespace {

// Matches one frame at 24 frames a second; the step benchmarks pass it whole to TnStep, the motion
// benchmarks divide it by the substep count.
constexpr float kFrame = 1.0f / 24.0f;

// The default pool (4,000,000 slots) holding the population that the default rates reach once
// every lifetime has passed: rate x budget scale x life per kind, 2.7 million particles, born at
// the funnel as the emission places them.
class DefaultPool {
 public:
  // Fills the pool with one direct LaunchEmit instead of stepping through a whole lifetime, then
  // copies positions and velocities for Restore. If the context cannot be created it stays null
  // and Ready reports false.
  DefaultPool() {
    std::string error;
    context_ = TnCreateSim(particles_, grid_, &error);
    if (context_ == nullptr) return;
    const TnParticleSettings& s = particles_;
    const double scale = tn::EmissionRateScale(s, context_->parts.capacity);
    tn::EmitD e{};
    e.capacity = context_->parts.capacity;
    // Rate times life is the number alive once births and deaths balance: 1000 a second at a scale
    // of 0.5 and a life of 4 s gives 2000. The fraction is cut off.
    e.count[0] = static_cast<int32_t>(s.dustRate * scale * s.dustLife);
    e.count[1] = static_cast<int32_t>(s.debrisRate * scale * s.debrisLife);
    e.count[2] = static_cast<int32_t>(s.cloudRate * scale * s.cloudLife);
    e.life[0] = s.dustLife;
    e.life[1] = s.debrisLife;
    e.life[2] = s.cloudLife;
    e.pickupRadius = s.pickupRadius;
    e.funnelWidth = s.funnelWidth;
    e.groundZ = s.groundZ;
    live_ = e.count[0] + e.count[1] + e.count[2];
    tn::LaunchEmit(context_->parts, e, vortex_, context_->field);
    // The emission was launched directly, so the ring position and the running total are set by
    // hand to match the live_ particles it was asked for.
    context_->ringNext = static_cast<int32_t>(live_);
    context_->emittedTotal = static_cast<uint64_t>(live_);
    const size_t slots = static_cast<size_t>(e.capacity);
    // The copies span the whole capacity, not just the live slots, so that a restore also resets
    // slots without a particle.
    pristine_.pos = Copy(context_->parts.pos, slots);
    pristine_.vel = Copy(context_->parts.vel, slots);
    cudaDeviceSynchronize();
  }
  ~DefaultPool() {
    cudaFree(pristine_.pos);
    cudaFree(pristine_.vel);
    TnDestroySim(context_);
  }
  // A copied pool would free the pristine buffers and the context twice.
  DefaultPool(const DefaultPool&) = delete;
  DefaultPool& operator=(const DefaultPool&) = delete;

  // Must be checked before Context() is dereferenced: a failed context or a failed copy of either
  // array makes it false.
  bool Ready() const { return context_ != nullptr && pristine_.pos && pristine_.vel; }
  // Back to the pool as it was born, so that every iteration moves the same particles.
  void Restore() {
    // 4,000,000 slots of 16 bytes make 64 MB for each array. Only positions and velocities go
    // back; ringNext, emittedTotal and the counts are left alone.
    const size_t bytes = static_cast<size_t>(context_->parts.capacity) * sizeof(float4);
    cudaMemcpy(context_->parts.pos, pristine_.pos, bytes, cudaMemcpyDeviceToDevice);
    cudaMemcpy(context_->parts.vel, pristine_.vel, bytes, cudaMemcpyDeviceToDevice);
  }
  TnSimContext* Context() { return context_; }
  const tn::VortexParams& Vortex() const { return vortex_; }
  const TnParticleSettings& Particles() const { return particles_; }
  const TnGridSettings& Grid() const { return grid_; }
  int64_t Live() const { return live_; }

  // Builds the motion settings for a substep of h seconds from the default records. The lag
  // entries follow the kind order of the emission: dust, debris, cloud; cloud takes a constant
  // here instead of a setting.
  tn::MoveD Move(float h) const {
    tn::MoveD m{};
    m.dt = h;
    m.lag[0] = particles_.dustLag;
    m.lag[1] = particles_.debrisLag;
    m.lag[2] = 0.05f;
    m.debrisWeight = particles_.debrisWeight;
    m.groundZ = particles_.groundZ;
    m.bounce = particles_.bounce;
    m.friction = particles_.friction;
    // The larger bound wins: a coreRadius of 10 and a mesoRadius of 200 give max(400, 500) = 500.
    m.killRadius = std::max(40.0f * vortex_.coreRadius, 2.5f * vortex_.mesoRadius);
    m.ceiling = vortex_.z + 1.6f * vortex_.cloudBase;
    return m;
  }
  float Substep() const { return kFrame / static_cast<float>(tn::SubstepCount(vortex_, kFrame)); }

 private:
  // Returns null when the allocation fails, which Ready then reports; otherwise the caller owns
  // the buffer and frees it with cudaFree.
  static float4* Copy(const float4* from, size_t count) {
    void* p = nullptr;
    if (cudaMalloc(&p, count * sizeof(float4)) != cudaSuccess) return nullptr;
    cudaMemcpy(p, from, count * sizeof(float4), cudaMemcpyDeviceToDevice);
    return static_cast<float4*>(p);
  }

  tn::VortexParams vortex_;
  TnParticleSettings particles_;
  TnGridSettings grid_;
  TnSimContext* context_ = nullptr;
  struct {
    float4* pos = nullptr;
    float4* vel = nullptr;
  } pristine_;
  int64_t live_ = 0;
};

// Built on first use and shared by the benchmarks, so the costly emission happens once and outside
// their timed loops. Each benchmark finds the particles where the last one left them and has to
// call Restore first.
DefaultPool& Pool() {
  static DefaultPool pool;
  return pool;
}

int Threads(const benchmark::State& state) {
  // Argument 0 means all hardware threads; the max with 1 covers hardware_concurrency returning 0
  // when it cannot tell. Reads range(0), so neither this nor Report may be used by a benchmark
  // registered without arguments.
  return state.range(0) > 0 ? static_cast<int>(state.range(0))
                            : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

void Report(benchmark::State& state, int64_t live) {
  // Items are particle moves: 10 iterations over 2.7 million live particles count as 27 million,
  // which the library divides by the measured time.
  state.SetItemsProcessed(state.iterations() * live);
  state.counters["threads"] = Threads(state);
  state.counters["live"] = static_cast<double>(live);
}

// The second argument: 1 with the turbulence volume, 0 without.
cudaTextureObject_t Turbulence(const benchmark::State& state, const TnSimContext* c) {
  return state.range(1) != 0 ? c->turbulence : 0;
}

// One substep of kMove over the whole pool, launched through the GPU layer.
void BM_MoveKernel(benchmark::State& state) {
  DefaultPool& pool = Pool();
  if (!pool.Ready()) return state.SkipWithError("no default pool");
  // The limit holds only while this object lives, so it has to stay in scope around the whole
  // loop.
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, Threads(state));
  TnSimContext* c = pool.Context();
  const tn::MoveD move = pool.Move(pool.Substep());
  tn::GridRef grid{};
  for (auto _ : state) {
    // The restore copies 128 MB in total, which would otherwise be counted as motion.
    state.PauseTiming();
    pool.Restore();
    state.ResumeTiming();
    tn::LaunchMove(c->parts, move, pool.Vortex(), Turbulence(state, c), grid, c->field, c->counts,
                   c->maxWind);
    // A launch may return before its work is done, so the wait belongs inside the timed part.
    cudaDeviceSynchronize();
  }
  Report(state, pool.Live());
}

// The same motion, counts and max wind as a plain TBB loop over blocks of 256 slots.
void PlainMove(const tn::PartD& parts, const tn::MoveD& move, const tn::VortexParams& vortex,
               cudaTextureObject_t turbulence, const tn::HFD& field, std::atomic<int>* counts,
               std::atomic<int>* maxBits) {
  const tn::GridRef grid{};
  // Rounds up so that a partly filled last block is still visited: 1000 slots give 4 blocks, and
  // the last one stops at slot 1000 rather than 1024. The default pool divides evenly into 15,625.
  const int blocks = (parts.capacity + 255) / 256;
  tbb::parallel_for(tbb::blocked_range<int>(0, blocks), [&](const tbb::blocked_range<int>& r) {
    for (int b = r.begin(); b < r.end(); ++b) {
      // Counted locally and added once at the end of the block, so a block costs at most three
      // atomic additions instead of one for each particle.
      int live[3] = {0, 0, 0};
      const int end = std::min(parts.capacity, (b + 1) * 256);
      for (int i = b * 256; i < end; ++i) {
        uint32_t kind = 0;
        float speed = 0.0f;
        // A slot for which MoveParticle returns false enters neither the counts nor the maximum.
        if (!tn::MoveParticle(parts, i, move, vortex, turbulence, grid, field, &kind, &speed))
          continue;
        if (kind < 3) ++live[kind];
        // The maximum is sampled from every 64th slot, four in a full block, to keep threads from
        // contending for maxBits.
        if (i % 64 == 0) {
          int bits;
          // For non-negative floats the bit patterns sort like the values (1.0 is 0x3F800000, 2.0
          // is 0x40000000), so an integer maximum yields the float maximum.
          std::memcpy(&bits, &speed, 4);
          int seen = maxBits->load(std::memory_order_relaxed);
          // A failed exchange reloads seen, so the loop ends as soon as this value is stored or
          // another thread has stored one at least as large.
          while (bits > seen && !maxBits->compare_exchange_weak(seen, bits)) {
          }
        }
      }
      for (int k = 0; k < 3; ++k)
        if (live[k]) counts[k].fetch_add(live[k], std::memory_order_relaxed);
    }
  });
}

void BM_MovePlain(benchmark::State& state) {
  DefaultPool& pool = Pool();
  if (!pool.Ready()) return state.SkipWithError("no default pool");
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, Threads(state));
  TnSimContext* c = pool.Context();
  const tn::MoveD move = pool.Move(pool.Substep());
  std::atomic<int> counts[3];
  std::atomic<int> maxBits{0};
  for (auto _ : state) {
    state.PauseTiming();
    pool.Restore();
    state.ResumeTiming();
    PlainMove(c->parts, move, pool.Vortex(), Turbulence(state, c), c->field, counts, &maxBits);
  }
  Report(state, pool.Live());
}

// kMove through the layer and the plain loop in turn within each iteration, each on the pool as
// it was born, so that both see the same load; reports both times and their ratio.
void BM_MoveRatio(benchmark::State& state) {
  DefaultPool& pool = Pool();
  if (!pool.Ready()) return state.SkipWithError("no default pool");
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism, Threads(state));
  TnSimContext* c = pool.Context();
  const tn::MoveD move = pool.Move(pool.Substep());
  const cudaTextureObject_t turbulence = Turbulence(state, c);
  std::atomic<int> counts[3];
  std::atomic<int> maxBits{0};
  using Clock = std::chrono::steady_clock;
  // Sums over all iterations, taken with own clocks because the library's time for this benchmark
  // covers both variants and both restores. The counters are the result to read, not the reported
  // time.
  double layer = 0.0, plain = 0.0, layerCpu = 0.0, plainCpu = 0.0;
  for (auto _ : state) {
    // Placed before the clocks start, as is the second restore, so neither variant pays for it;
    // without the second, the plain loop would move particles already moved once.
    pool.Restore();
    const auto t0 = Clock::now();
    const std::clock_t c0 = std::clock();
    tn::LaunchMove(c->parts, move, pool.Vortex(), turbulence, tn::GridRef{}, c->field, c->counts,
                   c->maxWind);
    cudaDeviceSynchronize();
    const auto t1 = Clock::now();
    const std::clock_t c1 = std::clock();
    pool.Restore();
    const auto t2 = Clock::now();
    const std::clock_t c2 = std::clock();
    PlainMove(c->parts, move, pool.Vortex(), turbulence, c->field, counts, &maxBits);
    const auto t3 = Clock::now();
    const std::clock_t c3 = std::clock();
    layer += std::chrono::duration<double, std::milli>(t1 - t0).count();
    plain += std::chrono::duration<double, std::milli>(t3 - t2).count();
    // Left in clock ticks, since the unit cancels out in the ratio.
    layerCpu += static_cast<double>(c1 - c0);
    plainCpu += static_cast<double>(c3 - c2);
  }
  // Processor time of the process: steadier than the clock on a loaded machine.
  state.counters["cpu_ratio"] = plainCpu > 0.0 ? layerCpu / plainCpu : 0.0;
  const double iterations = static_cast<double>(state.iterations());
  state.counters["layer_ms"] = layer / iterations;
  state.counters["plain_ms"] = plain / iterations;
  state.counters["ratio"] = plain > 0.0 ? layer / plain : 0.0;
  // Particles per millisecond divided by 1000 are millions a second: 2.7 million over 10
  // iterations in 270 ms give 100.
  state.counters["layer_Mps"] = static_cast<double>(pool.Live()) * iterations / layer / 1000.0;
  state.counters["threads"] = Threads(state);
}

// A read of the turbulence volume through tex3D<float4> and the same trilinear read written out
// over a host copy of its texels, in turn within each iteration over the same coordinates; reports
// both times and their ratio.
tn::V3f PlainTrilinear(const std::vector<float4>& texels, float x, float y, float z) {
  // Has to equal the edge of the texel table the caller filled, and to be a power of two, because
  // the index wraps with a mask of n - 1.
  constexpr int n = 64;
  const auto axis = [](float c, int* i0, int* i1, float* w) {
    // Wraps the coordinate into one period and shifts by half a texel, as texel centres lie at (i
    // + 0.5) / n. For c = 0 this gives -0.5, so f is -1, the neighbours are texels 63 and 0, and
    // the weight is 0.5.
    c = (c - floorf(c)) * n - 0.5f;
    const float f = floorf(c);
    const int i = static_cast<int>(f);
    *i0 = (i + n) & (n - 1);
    *i1 = (i + 1) & (n - 1);
    *w = c - f;
  };
  int x0, x1, y0, y1, z0, z1;
  float wx, wy, wz;
  axis(x, &x0, &x1, &wx);
  axis(y, &y0, &y1, &wy);
  axis(z, &z0, &z1, &wz);
  tn::V3f out{0.0f, 0.0f, 0.0f};
  // The bits of c pick the corner: c = 5 takes x1, y0, z1 with weight wx * (1 - wy) * wz. The
  // eight weights add up to 1, and the fourth channel is dropped.
  for (int c = 0; c < 8; ++c) {
    const bool px = c & 1, py = c >> 1 & 1, pz = c >> 2;
    const float4 t = texels[((pz ? z1 : z0) * n + (py ? y1 : y0)) * n + (px ? x1 : x0)];
    const float w = (px ? wx : 1.0f - wx) * (py ? wy : 1.0f - wy) * (pz ? wz : 1.0f - wz);
    out += tn::V3f{t.x, t.y, t.z} * w;
  }
  return out;
}

void BM_TextureReadRatio(benchmark::State& state) {
  DefaultPool& pool = Pool();
  if (!pool.Ready()) return state.SkipWithError("no default pool");
  const cudaTextureObject_t turbulence = pool.Context()->turbulence;
  constexpr int n = 64;
  std::vector<float4> texels(n * n * n);
  // Sampling exactly at a texel centre gives linear filtering nothing to blend, so the table
  // receives the texels themselves, with x running fastest as PlainTrilinear indexes them.
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        texels[(k * n + j) * n + i] =
            tex3D<float4>(turbulence, (i + 0.5f) / n, (j + 0.5f) / n, (k + 0.5f) / n);
  std::vector<float> xyz(3 * 1'000'000);
  // A fixed seed gives the same million points in every run.
  uint32_t h = 1;
  for (float& c : xyz) {
    h = h * 1664525u + 1013904223u;
    // The upper 24 bits fit a float exactly and are scaled to the range from -2 up to but not
    // including 2, so the reads also cover negative coordinates and wrapping.
    c = static_cast<float>(h >> 8) * (4.0f / 16777216.0f) - 2.0f;
  }
  using Clock = std::chrono::steady_clock;
  double layer = 0.0, plain = 0.0, layerCpu = 0.0, plainCpu = 0.0;
  for (auto _ : state) {
    // The sums give the reads a use; DoNotOptimize on them below keeps the compiler from dropping
    // either loop.
    tn::V3f a{0, 0, 0}, b{0, 0, 0};
    const std::clock_t c0 = std::clock();
    const auto t0 = Clock::now();
    for (size_t i = 0; i < xyz.size(); i += 3) {
      const float4 t = tex3D<float4>(turbulence, xyz[i], xyz[i + 1], xyz[i + 2]);
      a += tn::V3f{t.x, t.y, t.z};
    }
    // One stamp ends the first loop and starts the second, as nothing has to be restored between
    // them.
    const auto t1 = Clock::now();
    const std::clock_t c1 = std::clock();
    for (size_t i = 0; i < xyz.size(); i += 3)
      b += PlainTrilinear(texels, xyz[i], xyz[i + 1], xyz[i + 2]);
    const auto t2 = Clock::now();
    const std::clock_t c2 = std::clock();
    layerCpu += static_cast<double>(c1 - c0);
    plainCpu += static_cast<double>(c2 - c1);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    layer += std::chrono::duration<double, std::milli>(t1 - t0).count();
    plain += std::chrono::duration<double, std::milli>(t2 - t1).count();
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["layer_ms"] = layer / iterations;
  state.counters["plain_ms"] = plain / iterations;
  state.counters["ratio"] = plain > 0.0 ? layer / plain : 0.0;
  state.counters["cpu_ratio"] = plainCpu > 0.0 ? layerCpu / plainCpu : 0.0;
}

// One default frame: TnStep (emission, substeps of motion, counts) on the full pool.
void BM_DefaultFrameStep(benchmark::State& state) {
  DefaultPool& pool = Pool();
  if (!pool.Ready()) return state.SkipWithError("no default pool");
  TnSimContext* c = pool.Context();
  std::string error;
  for (auto _ : state) {
    state.PauseTiming();
    pool.Restore();
    state.ResumeTiming();
    // An error has to leave the loop at once, which the library requires after SkipWithError.
    if (!TnStep(c, &pool.Vortex(), &pool.Particles(), &pool.Grid(), kFrame, &error))
      return state.SkipWithError(error.c_str());
  }
  // Read after the loop, so the counters describe the last step.
  TnSimStats stats;
  TnGetStats(&stats, c);
  state.counters["substeps"] = tn::SubstepCount(pool.Vortex(), kFrame);
  state.counters["live"] = stats.liveDust + stats.liveDebris + stats.liveCloud;
}

// The viewport read-back of the default view settings after a frame.
void BM_DefaultFrameView(benchmark::State& state) {
  DefaultPool& pool = Pool();
  if (!pool.Ready()) return state.SkipWithError("no default pool");
  TnSimContext* c = pool.Context();
  std::string error;
  // One step ahead of the loop gives the view a fresh frame; the loop then times only the
  // read-back.
  pool.Restore();
  if (!TnStep(c, &pool.Vortex(), &pool.Particles(), &pool.Grid(), kFrame, &error))
    return state.SkipWithError(error.c_str());
  const TnViewSettings view;
  // The buffers are sized for the full point budget, three floats and one colour a point; count
  // receives the number returned.
  std::vector<float> xyz(3 * static_cast<size_t>(view.pointBudget));
  std::vector<uint32_t> colours(static_cast<size_t>(view.pointBudget));
  int count = 0;
  for (auto _ : state) {
    if (!TnViewParticles(c, &view, xyz.data(), colours.data(), &count, &error))
      return state.SkipWithError(error.c_str());
  }
  state.counters["points"] = count;
}

}  // namespace

BENCHMARK(BM_TextureReadRatio)->Unit(benchmark::kMillisecond)->UseRealTime();
// Three thread settings times two turbulence settings make six runs; 0 threads stands for all
// cores.
BENCHMARK(BM_MoveKernel)
    ->ArgsProduct({{1, 8, 0}, {1, 0}})
    ->ArgNames({"threads", "turbulence"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MovePlain)
    ->ArgsProduct({{1, 8, 0}, {1, 0}})
    ->ArgNames({"threads", "turbulence"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MoveRatio)
    ->ArgsProduct({{1, 8, 0}, {1, 0}})
    ->ArgNames({"threads", "turbulence"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DefaultFrameStep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DefaultFrameView)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
