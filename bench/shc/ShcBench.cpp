// Piles of falling boxes stepped by the own CPU solver (one core and all cores) and, as the
// reference, by Bullet stepping the same boxes with the same substep: the three stepped frame for
// frame in turn, so that a machine shared with other work slows all alike. Two windows of eight
// frames each: while the pile falls and lands (frames 2 to 9) and after it lies (frames 21 to 28).
// Prints body-substeps per second and the ratio to Bullet, per window.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/BulletBoxes.h"
#include "shc/ThreadPool.h"
#include "shc/World.h"
#include "tests/shc/ShcScenes.h"

namespace {

constexpr float kSide = 0.5f;
constexpr float kGap = 0.03f;
constexpr int kSubsteps = 8;
constexpr float kFrameTime = 1.0f / 24.0f;
constexpr int kWindowFrames = 8;
constexpr int kMovingFrom = 1;   // the lowest layer lands in the first frames, the top by 16
constexpr int kLandedFrom = 20;  // every layer lies

// A pile of `count` boxes: a square footprint, four layers, so that it lies within 20 frames.
shc::FractureResult PileOf(int count) {
  const int side = std::max(1, static_cast<int>(std::ceil(std::sqrt(count / 4.0))));
  const int layers = (count + side * side - 1) / (side * side);
  shc::FractureResult r = shc::test::Pile(side, side, layers, kSide, kGap, 0.01f);
  r.pieces.resize(static_cast<size_t>(count));
  return r;
}

struct Rate {
  double moving = 0.0;  // body-substeps per second
  double landed = 0.0;
};
std::map<std::pair<int, std::string>, Rate>& Results() {
  static std::map<std::pair<int, std::string>, Rate> results;
  return results;
}

shc::FrameIn Frame() {
  shc::FrameIn in;
  in.substeps = kSubsteps;
  in.frameTime = kFrameTime;
  return in;
}

// The same boxes as Bullet rigid bodies on a static plane, one thread.
struct BulletPile {
  tn::bench::BulletBoxes boxes{kSide};

  explicit BulletPile(const shc::FractureResult& pile) {
    const float mass = 2400.0f * kSide * kSide * kSide;
    const tn::bench::BulletBoxContact contact{0.5f, 0.2f, 0.05f, 0.1f};
    for (const shc::Piece& p : pile.pieces)
      boxes.Add(p.position.x, p.position.y, p.position.z, mass, contact);
  }
  void Frame() { boxes.Frame(kFrameTime, kSubsteps); }
};

// Seconds of each frame of one stepper.
struct Clocked {
  std::string name;
  std::function<void()> frame;
  std::vector<double> seconds;
};

double WindowSeconds(const std::vector<double>& seconds, int from) {
  double sum = 0.0;
  for (int f = from; f < from + kWindowFrames; ++f) sum += seconds[f];
  return sum;
}

void Interleaved(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const shc::FractureResult pile = PileOf(count);
  shc::WorldSettings settings;
  settings.metresPerUnit = 1.0f;
  shc::ThreadPool single(0);
  shc::World one, all;
  one.SetThreadPool(&single);
  std::string report;
  for (shc::World* w : {&one, &all}) {
    if (!w->Build(pile, settings, {}, shc::FragmentSettings(), report, true)) {
      state.SkipWithError(report.c_str());
      return;
    }
  }
  BulletPile bullet(pile);
  std::vector<Clocked> steppers = {{"own, 1 core", [&] { one.StepFrame(Frame()); }, {}},
                                   {"own, all cores", [&] { all.StepFrame(Frame()); }, {}},
                                   {"Bullet, 1 core", [&] { bullet.Frame(); }, {}}};
  for (auto _ : state) {
    for (int f = 0; f < kLandedFrom + kWindowFrames; ++f) {
      for (Clocked& c : steppers) {
        const auto t0 = std::chrono::steady_clock::now();
        c.frame();
        c.seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      }
    }
  }
  const double bodySubsteps = static_cast<double>(count) * kWindowFrames * kSubsteps;
  for (const Clocked& c : steppers) {
    Rate& rate = Results()[{count, c.name}];
    rate.moving = bodySubsteps / WindowSeconds(c.seconds, kMovingFrom);
    rate.landed = bodySubsteps / WindowSeconds(c.seconds, kLandedFrom);
    state.counters[c.name + " moving ms/frame"] =
        1000.0 * WindowSeconds(c.seconds, kMovingFrom) / kWindowFrames;
    state.counters[c.name + " landed ms/frame"] =
        1000.0 * WindowSeconds(c.seconds, kLandedFrom) / kWindowFrames;
  }
  state.counters["spheres"] = one.sphereCount;
  state.counters["workers"] = shc::ThreadPool::Instance().WorkerCount() + 1;
}

// 2000 boxes of 0.25 m with and without a 20 m cube 100 m away, frame for frame in turn on all
// cores: the cube must not make the contact search of the boxes slower by much.
void LargePiece(benchmark::State& state) {
  shc::FractureResult boxes = shc::test::Pile(20, 20, 5, 0.25f, 0.03f, 0.01f);
  shc::FractureResult withCube = boxes;
  withCube.pieces.push_back(shc::test::BoxPiece(shc::V3(100, 0, 10.01f), shc::V3(10, 10, 10)));
  shc::WorldSettings settings;
  settings.metresPerUnit = 1.0f;
  shc::World plain, cube;
  std::string report;
  if (!plain.Build(boxes, settings, {}, shc::FragmentSettings(), report, true) ||
      !cube.Build(withCube, settings, {}, shc::FragmentSettings(), report, true)) {
    state.SkipWithError(report.c_str());
    return;
  }
  double plainSeconds = 0.0, cubeSeconds = 0.0;
  for (auto _ : state) {
    for (int f = 0; f < 2 + kWindowFrames; ++f) {
      auto t0 = std::chrono::steady_clock::now();
      plain.StepFrame(Frame());
      const double a = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      t0 = std::chrono::steady_clock::now();
      cube.StepFrame(Frame());
      const double b = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (f >= 2) {
        plainSeconds += a;
        cubeSeconds += b;
      }
    }
  }
  state.counters["boxes ms/frame"] = 1000.0 * plainSeconds / kWindowFrames;
  state.counters["boxes+cube ms/frame"] = 1000.0 * cubeSeconds / kWindowFrames;
  state.counters["ratio"] = cubeSeconds / plainSeconds;
  std::printf("2000 boxes: %.1f ms a frame, with a 20 m cube: %.1f ms (%.2fx)\n",
              1000.0 * plainSeconds / kWindowFrames, 1000.0 * cubeSeconds / kWindowFrames,
              cubeSeconds / plainSeconds);
}

void RegisterPiles() {
  for (const int pieces : {1000, 10000, 60000}) {
    benchmark::RegisterBenchmark("Interleaved", Interleaved)
        ->Arg(pieces)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("LargePiece", LargePiece)
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

void PrintSummary() {
  std::printf("\n%8s  %-16s %22s %11s %22s %11s\n", "pieces", "solver", "moving body-substeps/s",
              "vs Bullet", "landed body-substeps/s", "vs Bullet");
  for (const auto& [key, rate] : Results()) {
    const auto bullet = Results().find({key.first, "Bullet, 1 core"});
    if (bullet == Results().end()) continue;
    std::printf("%8d  %-16s %22.3g %10.2fx %22.3g %10.2fx\n", key.first, key.second.c_str(),
                rate.moving, rate.moving / bullet->second.moving, rate.landed,
                rate.landed / bullet->second.landed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterPiles();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  return 0;
}
