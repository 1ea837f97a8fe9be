// The CPU runtime's launch against the same loops written as plain C++ with TBB, on the same
// memory: a memory-bound stream (10 million items, 64 bytes moved each), and two barrier kernels.
#include <benchmark/benchmark.h>
#include <tbb/blocked_range.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

#include "bench/gpu/BenchKernels.h"
#include "gpu/Cuda.h"

namespace {

// Times kernel launches and plain TBB loops over arrays of this many items. The benchmarks fill
// their arrays before the timed loop and release them after it, so allocation and copying stay out
// of the figures. A large launch is followed by cudaDeviceSynchronize inside the timed part, so
// that the work itself is measured and not just its submission. The ratio benchmarks run both
// forms alternately in one loop on the same arrays, while the others time a single form. Those
// that take an argument hold a TBB thread limit from their first line to their end.
constexpr int kItems = 10'000'000;

// The benchmark's argument: worker threads, 0 for all of them.
std::unique_ptr<tbb::global_control> LimitThreads(const benchmark::State& state) {
  // Null leaves TBB at its default parallelism. Otherwise the cap lasts as long as the returned
  // object lives, so a caller must keep it in a named variable until its timed loop is over; a
  // discarded result would lift the cap at once.
  if (state.range(0) <= 0) return nullptr;
  return std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                               static_cast<size_t>(state.range(0)));
}

// Fills a host vector with the value and copies it over in one transfer, so for a moment the array
// exists twice: 10 million float4 take 160 MB on each side. T must be plain data, since it is
// moved as bytes. Gives null when the allocation fails; otherwise the caller owns the memory and
// releases it with cudaFree.
template <class T>
T* DeviceArray(size_t count, const T& value) {
  void* p = nullptr;
  if (cudaMalloc(&p, count * sizeof(T)) != cudaSuccess) return nullptr;
  std::vector<T> host(count, value);
  cudaMemcpy(p, host.data(), count * sizeof(T), cudaMemcpyHostToDevice);
  return static_cast<T*>(p);
}

// Owns both stream arrays for the length of one benchmark. Pass the pointers on and do not copy
// the struct, because the destructor frees them.
struct StreamData {
  float4* positions = DeviceArray(kItems, make_float4(0, 0, 0, 0));
  float4* velocities = DeviceArray(kItems, make_float4(1, 2, 3, 0));
  ~StreamData() {
    cudaFree(positions);
    cudaFree(velocities);
  }
};

void SetStreamCounters(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kItems);
  // An item reads two float4 and writes two, 4 x 16 = 64 bytes, so one iteration counts
  // 640,000,000. Four iterations already pass the range of a 32-bit int, hence the 64-bit factor.
  state.SetBytesProcessed(state.iterations() * kItems * int64_t{64});
}

void BM_StreamKernel(benchmark::State& state) {
  const auto threads = LimitThreads(state);
  StreamData d;
  for (auto _ : state) {
    gpubench::Stream(d.positions, d.velocities, kItems, 0.01f, 0.999f);
    cudaDeviceSynchronize();
  }
  SetStreamCounters(state);
}
// Argument 0 runs on all threads and 1 on a single one. Real time is used because the work is
// spread over worker threads, whose time the calling thread's processor clock would miss.
BENCHMARK(BM_StreamKernel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void StreamPlain(float4* positions, float4* velocities) {
  const float dt = 0.01f, damping = 0.999f;
  tbb::parallel_for(tbb::blocked_range<int>(0, kItems), [=](const tbb::blocked_range<int>& r) {
    for (int i = r.begin(); i < r.end(); ++i) {
      // Works on local copies and writes both back, which gives the same 32 bytes read and 32
      // written per item as the kernel. The ranges handed to the threads do not overlap, so no
      // locking is needed.
      float4 p = positions[i];
      float4 v = velocities[i];
      gpubench::StreamItem(p, v, dt, damping);
      positions[i] = p;
      velocities[i] = v;
    }
  });
}

// The one-barrier stream through the layer and the plain loop, in turn within each iteration,
// so that both see the same load; reports both times and their ratio.
void BM_OneBarrierRatio(benchmark::State& state) {
  const auto threads = LimitThreads(state);
  StreamData d;
  double kernel = 0.0, plain = 0.0, kernelCpu = 0.0, plainCpu = 0.0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const std::clock_t c0 = std::clock();
    gpubench::StreamBarrier(d.positions, d.velocities, kItems, 0.01f, 0.999f);
    // The wait must come before the second clock reading; otherwise unfinished kernel work would
    // be charged to the plain loop that follows.
    cudaDeviceSynchronize();
    const auto t1 = Clock::now();
    const std::clock_t c1 = std::clock();
    StreamPlain(d.positions, d.velocities);
    const auto t2 = Clock::now();
    const std::clock_t c2 = std::clock();
    kernel += std::chrono::duration<double, std::milli>(t1 - t0).count();
    plain += std::chrono::duration<double, std::milli>(t2 - t1).count();
    kernelCpu += static_cast<double>(c1 - c0);
    plainCpu += static_cast<double>(c2 - c1);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["kernel_ms"] = kernel / n;
  state.counters["plain_ms"] = plain / n;
  // A ratio of summed times, so long iterations weigh more than short ones. With 60 ms against 50
  // ms it gives 1.2, meaning the kernel took a fifth longer; a zero divisor reports 0.
  state.counters["ratio"] = plain > 0.0 ? kernel / plain : 0.0;
  // Processor time of the process: steadier than the clock on a loaded machine.
  state.counters["cpu_ratio"] = plainCpu > 0.0 ? kernelCpu / plainCpu : 0.0;
}
BENCHMARK(BM_OneBarrierRatio)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StreamPlainTbb(benchmark::State& state) {
  const auto threads = LimitThreads(state);
  StreamData d;
  // parallel_for returns after the whole range is done, so no separate wait is needed here.
  for (auto _ : state) StreamPlain(d.positions, d.velocities);
  SetStreamCounters(state);
}
BENCHMARK(BM_StreamPlainTbb)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

float PlainSum(const float* in) {
  // TBB may hand a body the partial sum of an earlier range, so the lambda must add to s and not
  // start again from zero. With inputs of 1 the partial sums are whole numbers up to 10,000,000,
  // below 2^24 = 16,777,216, so float holds them exactly however the range is split.
  return tbb::parallel_reduce(
      tbb::blocked_range<int>(0, kItems), 0.0f,
      [=](const tbb::blocked_range<int>& r, float s) {
        for (int i = r.begin(); i < r.end(); ++i) s += in[i];
        return s;
      },
      [](float a, float b) { return a + b; });
}

void BM_BlockSumKernel(benchmark::State& state) {
  const auto threads = LimitThreads(state);
  float* in = DeviceArray(kItems, 1.0f);
  float* sum = DeviceArray(1, 0.0f);
  for (auto _ : state) {
    gpubench::BlockSum(in, kItems, sum);
    cudaDeviceSynchronize();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
  cudaFree(in);
  cudaFree(sum);
}
BENCHMARK(BM_BlockSumKernel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BlockSumPlainTbb(benchmark::State& state) {
  const auto threads = LimitThreads(state);
  float* in = DeviceArray(kItems, 1.0f);
  for (auto _ : state) {
    const float total = PlainSum(in);
    // Keeps the otherwise unused total alive, so the compiler cannot drop the reduction.
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kItems);
  cudaFree(in);
}
// The block reduction through the layer and the plain TBB reduction in turn, with their ratio.
void BM_BlockSumRatio(benchmark::State& state) {
  const auto threads = LimitThreads(state);
  float* in = DeviceArray(kItems, 1.0f);
  float* sum = DeviceArray(1, 0.0f);
  double kernelCpu = 0.0, plainCpu = 0.0;
  for (auto _ : state) {
    // Processor time is taken at three points, the middle one ending the kernel's share and
    // starting the plain reduction's. The synchronize before it keeps the two shares apart.
    const std::clock_t c0 = std::clock();
    gpubench::BlockSum(in, kItems, sum);
    cudaDeviceSynchronize();
    const std::clock_t c1 = std::clock();
    const float total = PlainSum(in);
    benchmark::DoNotOptimize(total);
    const std::clock_t c2 = std::clock();
    kernelCpu += static_cast<double>(c1 - c0);
    plainCpu += static_cast<double>(c2 - c1);
  }
  state.counters["cpu_ratio"] = plainCpu > 0.0 ? kernelCpu / plainCpu : 0.0;
  cudaFree(in);
  cudaFree(sum);
}
BENCHMARK(BM_BlockSumRatio)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_BlockSumPlainTbb)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CountKindsKernel(benchmark::State& state) {
  const auto threads = LimitThreads(state);
  std::vector<unsigned> tags(kItems);
  // Puts 0, 1 or 2 into the bits from 24 up, in turn: item 5 gets 2 << 24 = 0x02000000. The three
  // values are thus almost equally frequent, 3,333,334 zeros and 3,333,333 of each other value,
  // and neighbouring items always differ.
  for (int i = 0; i < kItems; ++i) tags[i] = static_cast<unsigned>(i % 3) << 24;
  unsigned* dTags = DeviceArray(kItems, 0u);
  cudaMemcpy(dTags, tags.data(), kItems * sizeof(unsigned), cudaMemcpyHostToDevice);
  int* counts = DeviceArray(3, 0);
  for (auto _ : state) {
    gpubench::CountKinds(dTags, kItems, counts);
    cudaDeviceSynchronize();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
  cudaFree(dTags);
  cudaFree(counts);
}
BENCHMARK(BM_CountKindsKernel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A small launch (one block of 256): what each of the many small launches of a step costs.
void BM_SmallLaunch(benchmark::State& state) {
  float4* p = DeviceArray(256, make_float4(0, 0, 0, 0));
  float4* v = DeviceArray(256, make_float4(1, 1, 1, 0));
  // 256 items move 16,384 bytes against 640 million in the large stream, so the fixed cost of a
  // launch weighs far more in this figure.
  for (auto _ : state) gpubench::Stream(p, v, 256, 0.01f, 0.999f);
  cudaFree(p);
  cudaFree(v);
}
BENCHMARK(BM_SmallLaunch)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
