// Piles of falling boxes stepped by the own CPU solver (one core and all cores) and, as the
// reference in the same run, by Bullet stepping the same boxes with the same substep. Prints
// body-substeps and sphere-substeps per second and the ratio to Bullet.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shc/ThreadPool.h"
#include "shc/World.h"
#include "tests/shc/ShcScenes.h"

namespace {

constexpr float kSide = 0.5f;
constexpr float kGap = 0.03f;
constexpr int kSubsteps = 8;
constexpr float kFrameTime = 1.0f / 24.0f;
constexpr int kWarmupFrames = 4;  // the lowest layers have landed; contacts everywhere after

// A pile of about `count` boxes: a square footprint, stacked.
shc::FractureResult PileOf(int count) {
  const int side = std::max(1, static_cast<int>(std::cbrt(static_cast<double>(count)) * 1.2));
  const int layers = (count + side * side - 1) / (side * side);
  shc::FractureResult r = shc::test::Pile(side, side, layers, kSide, kGap, 0.01f);
  r.pieces.resize(static_cast<size_t>(count));
  return r;
}

struct Rate {
  double bodySubsteps = 0.0;
  double sphereSubsteps = 0.0;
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

void OwnSolver(benchmark::State& state, bool allCores) {
  const int count = static_cast<int>(state.range(0));
  shc::ThreadPool single(0);
  shc::World world;
  if (!allCores) world.SetThreadPool(&single);
  shc::WorldSettings settings;
  settings.metresPerUnit = 1.0f;
  std::string report;
  if (!world.Build(PileOf(count), settings, {}, shc::FragmentSettings(), report, true)) {
    state.SkipWithError(report.c_str());
    return;
  }
  for (int i = 0; i < kWarmupFrames; ++i) world.StepFrame(Frame());
  double seconds = 0.0;
  long frames = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    world.StepFrame(Frame());
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++frames;
  }
  const double substeps = static_cast<double>(frames) * kSubsteps;
  Rate& rate = Results()[{count, allCores ? "own, all cores" : "own, 1 core"}];
  rate.bodySubsteps = world.bodyCount * substeps / seconds;
  rate.sphereSubsteps = world.sphereCount * substeps / seconds;
  state.counters["bodies"] = world.bodyCount;
  state.counters["spheres"] = world.sphereCount;
  state.counters["body_substeps/s"] = rate.bodySubsteps;
  state.counters["sphere_substeps/s"] = rate.sphereSubsteps;
  state.counters["workers"] = allCores ? shc::ThreadPool::Instance().WorkerCount() + 1 : 1;
}

// The same boxes as Bullet rigid bodies on a static plane, one thread.
struct BulletPile {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  btBoxShape box{btVector3(kSide * 0.5f, kSide * 0.5f, kSide * 0.5f)};
  btStaticPlaneShape plane{btVector3(0, 0, 1), 0};
  std::vector<std::unique_ptr<btDefaultMotionState>> states;
  std::vector<std::unique_ptr<btRigidBody>> bodies;

  explicit BulletPile(const shc::FractureResult& pile) {
    world.setGravity(btVector3(0, 0, -9.81f));
    states.push_back(std::make_unique<btDefaultMotionState>());
    bodies.push_back(std::make_unique<btRigidBody>(0.0f, states.back().get(), &plane));
    world.addRigidBody(bodies.back().get());
    const float mass = 2400.0f * kSide * kSide * kSide;
    btVector3 inertia;
    box.calculateLocalInertia(mass, inertia);
    for (const shc::Piece& p : pile.pieces) {
      btTransform t;
      t.setIdentity();
      t.setOrigin(btVector3(p.position.x, p.position.y, p.position.z));
      states.push_back(std::make_unique<btDefaultMotionState>(t));
      btRigidBody::btRigidBodyConstructionInfo info(mass, states.back().get(), &box, inertia);
      info.m_friction = 0.5f;
      info.m_restitution = 0.2f;
      info.m_linearDamping = 0.05f;
      info.m_angularDamping = 0.1f;
      bodies.push_back(std::make_unique<btRigidBody>(info));
      world.addRigidBody(bodies.back().get());
    }
  }
  ~BulletPile() {
    for (auto& b : bodies) world.removeRigidBody(b.get());
  }
  void Frame() { world.stepSimulation(kFrameTime, kSubsteps, kFrameTime / kSubsteps); }
};

void Bullet(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  BulletPile pile(PileOf(count));
  for (int i = 0; i < kWarmupFrames; ++i) pile.Frame();
  double seconds = 0.0;
  long frames = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    pile.Frame();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++frames;
  }
  Rate& rate = Results()[{count, "Bullet, 1 core"}];
  rate.bodySubsteps = count * static_cast<double>(frames) * kSubsteps / seconds;
  state.counters["bodies"] = count;
  state.counters["body_substeps/s"] = rate.bodySubsteps;
}

// Each size with a fixed number of frames, so that every pile is built once per run.
void RegisterPiles() {
  const struct {
    int pieces;
    int frames;
  } sizes[] = {{1000, 24}, {10000, 6}, {60000, 2}};
  for (const auto& size : sizes) {
    const auto setup = [&](benchmark::internal::Benchmark* b) {
      b->Arg(size.pieces)->Iterations(size.frames)->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    setup(benchmark::RegisterBenchmark("OwnSolver/one_core", OwnSolver, false));
    setup(benchmark::RegisterBenchmark("OwnSolver/all_cores", OwnSolver, true));
    setup(benchmark::RegisterBenchmark("Bullet", Bullet));
  }
}

void PrintSummary() {
  std::printf("\n%8s  %-16s %16s %18s %12s\n", "pieces", "solver", "body-substeps/s",
              "sphere-substeps/s", "vs Bullet");
  for (const auto& [key, rate] : Results()) {
    const auto bullet = Results().find({key.first, "Bullet, 1 core"});
    const double ratio = bullet != Results().end() && bullet->second.bodySubsteps > 0
                             ? rate.bodySubsteps / bullet->second.bodySubsteps
                             : 0.0;
    char spheres[32] = "-";
    if (rate.sphereSubsteps > 0)
      std::snprintf(spheres, sizeof spheres, "%.3g", rate.sphereSubsteps);
    std::printf("%8d  %-16s %16.3g %18s %11.2fx\n", key.first, key.second.c_str(),
                rate.bodySubsteps, spheres, ratio);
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
