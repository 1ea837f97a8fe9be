// The storm cloud's two costs: building the default cloud on all cores (and on one, its
// reference), and raw evaluations of the density field at full detail and at a coarse hint,
// beside a plain value-noise loop as the floor.
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "plugin/SettingsRecords.h"
#include "vortex/VortexParams.h"
#include "sim/storm/StormCloud.h"
#include "sim/storm/StormModel.h"
#include "sim/storm/StormNoise.h"

namespace {

// The default storm over a default tornado: 400,000 points.
struct DefaultStorm {
  tn::VortexParams vortex;
  TnStormSettings storm;
};

void BuildCloud(benchmark::State& state) {
  const DefaultStorm scene;
  const int workers = static_cast<int>(state.range(0));
  size_t points = 0;
  for (auto _ : state) {
    TnCloudCache cache;
    BuildStormCloud(scene.vortex, scene.storm, cache, workers);
    points = cache.PointCount();
    benchmark::DoNotOptimize(cache.xyz.data());
  }
  state.counters["points"] = static_cast<double>(points);
  state.counters["workers"] = workers > 0 ? workers : std::thread::hardware_concurrency();
}
BENCHMARK(BuildCloud)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Points spread over the cloud's box, so that the early outs (outside the layer, no tower)
// weigh as they do in the sampler.
std::vector<tn::V3f> BoxPoints(const TnStormModel& m, float radius, int count) {
  std::vector<tn::V3f> pts;
  pts.reserve(size_t(count));
  uint32_t s = 12345u;
  auto next = [&] {
    s = s * 1664525u + 1013904223u;
    return static_cast<float>(s >> 8) / 16777216.0f;
  };
  for (int i = 0; i < count; ++i) {
    const float x = (2.0f * next() - 1.0f) * radius, y = (2.0f * next() - 1.0f) * radius;
    const float z = m.base + next() * 1.45f * m.thickness;
    pts.push_back(tn::V3f{x, y, z});
  }
  return pts;
}

void DensityAt(benchmark::State& state) {
  const DefaultStorm scene;
  const TnStormModel m = MakeStormModel(scene.vortex, scene.storm);
  const std::vector<tn::V3f> pts = BoxPoints(m, scene.storm.radius, 4096);
  const float hint = static_cast<float>(state.range(0));
  size_t i = 0;
  for (auto _ : state) {
    const tn::V3f p = pts[i++ & 4095];
    benchmark::DoNotOptimize(StormDensityAt(p.x, p.y, p.z, m, hint));
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(DensityAt)->Arg(0)->Arg(50)->Arg(300);

// Inside the layer and under a tower: the full cost of one evaluation.
void DensityAtInCloud(benchmark::State& state) {
  const DefaultStorm scene;
  const TnStormModel m = MakeStormModel(scene.vortex, scene.storm);
  std::vector<tn::V3f> pts;
  for (const tn::V3f& p : BoxPoints(m, scene.storm.radius, 200000)) {
    if (StormDensityAt(p.x, p.y, p.z, m, 0.0f) > 0.03f) pts.push_back(p);
    if (pts.size() == 4096) break;
  }
  if (pts.empty()) {
    state.SkipWithError("no cloud in the box");
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    const tn::V3f p = pts[i++ % pts.size()];
    benchmark::DoNotOptimize(StormDensityAt(p.x, p.y, p.z, m, 0.0f));
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(DensityAtInCloud);

// The floor: one value-noise lookup per evaluation.
void ValueNoise(benchmark::State& state) {
  float x = 0.1f;
  for (auto _ : state) {
    x += 0.37f;
    benchmark::DoNotOptimize(StormValueNoise(tn::V3f{x, 0.5f * x, 0.25f * x}, 7u));
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(ValueNoise);

}  // namespace

BENCHMARK_MAIN();
