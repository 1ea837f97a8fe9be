// The engine road's calibration scene: a 10 m cube standing 2 m above the ground, cut into 1500
// (then 6000 and 24000) pieces whose bonds have no strength, so that every piece falls. Ten
// frames of 1/24 s; the figure is the mean of frames 5 to 10 over the piece count, the best of
// the trials. Beside it, plain Bullet steps the same hulls with the same substeps, masses and
// contact settings, without the engine road: the difference is what the road and its interface
// cost (contacts gathered and filtered, hits, stress, read-back).
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <LinearMath/btConvexHullComputer.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fracture/FractureObject.h"
#include "shc/PxWorld.h"
#include "shc/World.h"

namespace {

constexpr int kFrames = 10;
constexpr int kSubsteps = 10;  // 1/24 s at 240 substeps a second
constexpr float kFrameTime = 1.0f / 24.0f;

int gBigTrials = 1;     // trials for 6k and 24k pieces (--big_trials=N)
int gSettleFrames = 0;  // frames of the first 1500-piece trial run on (--settle_frames=N)

const shc::FractureResult& Cube(int pieces) {
  static std::map<int, shc::FractureResult> cuts;
  auto found = cuts.find(pieces);
  if (found != cuts.end()) return found->second;
  shc::FractureMesh mesh;
  const float corners[8][3] = {{0, 0, 2},  {10, 0, 2},  {10, 10, 2},  {0, 10, 2},
                               {0, 0, 12}, {10, 0, 12}, {10, 10, 12}, {0, 10, 12}};
  for (const auto& c : corners) mesh.positions.push_back(shc::V3(c[0], c[1], c[2]));
  mesh.triangles = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                    1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7};
  mesh.faceMaterial.assign(12, 0);
  mesh.faceSmoothing.assign(12, 0);
  shc::FractureSettings settings;
  settings.mode = 0;
  settings.pieceCount = pieces;
  settings.seed = 7;
  shc::FractureResult result;
  std::string error;
  if (!shc::FractureObject(mesh, settings, result, error))
    std::fprintf(stderr, "%s\n", error.c_str());
  return cuts.emplace(pieces, std::move(result)).first->second;
}

shc::WorldSettings CalibrationSettings() {
  shc::WorldSettings s;
  s.metresPerUnit = 1.0f;
  s.bondStrengthPerArea = 0.0f;
  s.sleepBonded = false;
  s.anchorGround = false;
  s.groundPlane = true;
  s.groundHeight = 0.0f;
  return s;
}

double Milliseconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
      .count();
}

// Frames 5 to 10 of one trial, averaged.
double TrialValue(const std::vector<double>& frameMs) {
  double sum = 0.0;
  for (int f = 4; f < kFrames; ++f) sum += frameMs[f];
  return sum / (kFrames - 4);
}

struct Figure {
  double frameMs = 0.0;
  double perPiece = 0.0;
  int pieces = 0;
  float lowest = 0.0f;  // lowest piece centre at the end, m
};
std::map<int, std::map<std::string, Figure>>& Figures() {
  static std::map<int, std::map<std::string, Figure>> figures;
  return figures;
}

// The pile run on until it lies, watching its lowest corner and its motion.
void Settle(shc::World& world, const shc::FractureResult& cube) {
  float deepest = 1e30f;
  double kinetic = 0.0;
  for (int f = kFrames; f < gSettleFrames; ++f) {
    shc::FrameIn in;
    in.frameTime = kFrameTime;
    world.StepFrame(in);
    kinetic = 0.0;
    for (size_t i = 0; i < world.bodies.size(); ++i) {
      const shc::BodyS& b = world.bodies[i];
      kinetic += 0.5 * world.bodyConsts[i].mass * shc::V3::Dot(b.velocity, b.velocity);
      for (const shc::V3& v : cube.pieces[i].vertices) {
        deepest = std::fmin(deepest, (shc::V3::Rotate(b.rotation, v) + b.position).z);
      }
    }
  }
  std::printf(
      "settle: %zu pieces after %d frames: lowest corner %.3f m, %d awake, kinetic energy "
      "%.3g J\n",
      cube.pieces.size(), gSettleFrames, deepest, world.awakeCount, kinetic);
}

// The same hulls, masses, margins and contact settings straight on Bullet.
struct PlainWorld {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  btStaticPlaneShape plane{btVector3(0, 0, 1), 0};
  std::unique_ptr<btRigidBody> ground;
  std::vector<std::unique_ptr<btConvexHullShape>> shapes;
  std::vector<std::unique_ptr<btRigidBody>> bodies;

  explicit PlainWorld(const shc::FractureResult& cube) {
    config.setConvexConvexMultipointIterations();
    config.setPlaneConvexMultipointIterations();
    world.setGravity(btVector3(0, 0, -9.81f));
    world.getSolverInfo().m_restitutionVelocityThreshold = 2.0f;
    world.setForceUpdateAllAabbs(false);
    gDeactivationTime = 0.4f;
    // Bullet multiplies both sides' values: the square roots give the road's 0.5 and 0.2.
    const float friction = std::sqrt(0.5f), restitution = std::sqrt(0.2f);
    btRigidBody::btRigidBodyConstructionInfo groundInfo(0.0f, nullptr, &plane);
    groundInfo.m_friction = friction;
    groundInfo.m_restitution = restitution;
    ground = std::make_unique<btRigidBody>(groundInfo);
    world.addRigidBody(ground.get());
    for (const shc::Piece& p : cube.pieces) {
      const float size = std::cbrt(std::max(p.volume, 1e-12f));
      const float margin = std::clamp(0.15f * size, 0.002f, 0.02f);
      btConvexHullComputer hull;
      const float shrunk = hull.compute(&p.vertices[0].x, sizeof(shc::V3),
                                        static_cast<int>(p.vertices.size()), margin, 0.4f);
      shapes.push_back(std::make_unique<btConvexHullShape>(
          &hull.vertices[0][0], hull.vertices.size(), static_cast<int>(sizeof(btVector3))));
      shapes.back()->setMargin(std::max(shrunk, 0.001f));
      shapes.back()->initializePolyhedralFeatures();
      const float mass = 2400.0f * p.volume;
      const btVector3 inertia(2400.0f * p.inertia.x, 2400.0f * p.inertia.y, 2400.0f * p.inertia.z);
      btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shapes.back().get(), inertia);
      info.m_startWorldTransform =
          btTransform(btQuaternion(p.rotation[1], p.rotation[2], p.rotation[3], p.rotation[0]),
                      btVector3(p.position.x, p.position.y, p.position.z));
      info.m_friction = friction;
      info.m_restitution = restitution;
      info.m_linearDamping = 1.0f - std::exp(-0.05f);
      info.m_angularDamping = 1.0f - std::exp(-0.2f);
      bodies.push_back(std::make_unique<btRigidBody>(info));
      world.addRigidBody(bodies.back().get());
    }
  }
  ~PlainWorld() {
    for (auto& b : bodies) world.removeRigidBody(b.get());
    world.removeRigidBody(ground.get());
  }
  void Frame() {
    for (int k = 0; k < kSubsteps; ++k)
      world.stepSimulation(kFrameTime / kSubsteps, 0, kFrameTime / kSubsteps);
  }
};

struct Trial {
  std::vector<double> roadMs;
  std::vector<double> plainMs;
  float roadLowest = 0.0f;
  float plainLowest = 0.0f;
};

// Both worlds side by side, stepped frame for frame in turn, so that the machine's changing
// speed meets both alike.
bool RunTrial(const shc::FractureResult& cube, Trial* out) {
  shc::World world;
  std::string report;
  if (!world.Build(cube, CalibrationSettings(), {}, shc::FragmentSettings(), report, false) ||
      world.px == nullptr) {
    return false;
  }
  PlainWorld plain(cube);
  for (int f = 0; f < kFrames; ++f) {
    shc::FrameIn in;
    in.frameTime = kFrameTime;
    in.frameIndex = 0.0f;
    auto t0 = std::chrono::steady_clock::now();
    world.StepFrame(in);
    out->roadMs.push_back(Milliseconds(t0));
    t0 = std::chrono::steady_clock::now();
    plain.Frame();
    out->plainMs.push_back(Milliseconds(t0));
  }
  out->roadLowest = out->plainLowest = 1e30f;
  for (const shc::BodyS& b : world.bodies) {
    out->roadLowest = std::fmin(out->roadLowest, b.position.z);
  }
  for (const auto& b : plain.bodies) {
    out->plainLowest = std::fmin(out->plainLowest, b->getCenterOfMassPosition().z());
  }
  static bool settled = false;
  if (gSettleFrames > kFrames && !settled) {
    settled = true;
    Settle(world, cube);
  }
  return true;
}

void Calibration(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const shc::FractureResult& cube = Cube(count);
  const int trials = count <= 1500 ? 3 : gBigTrials;
  Figure engine, plain;
  engine.frameMs = plain.frameMs = 1e30;
  for (auto _ : state) {
    for (int t = 0; t < trials; ++t) {
      Trial trial;
      if (!RunTrial(cube, &trial)) {
        state.SkipWithError("no engine world");
        return;
      }
      if (TrialValue(trial.roadMs) < engine.frameMs) {
        engine.frameMs = TrialValue(trial.roadMs);
        engine.lowest = trial.roadLowest;
      }
      if (TrialValue(trial.plainMs) < plain.frameMs) {
        plain.frameMs = TrialValue(trial.plainMs);
        plain.lowest = trial.plainLowest;
      }
    }
  }
  engine.pieces = plain.pieces = static_cast<int>(cube.pieces.size());
  // The calibration's own floor of 0.01 ms a piece.
  engine.perPiece = std::max(engine.frameMs / engine.pieces, 0.01);
  plain.perPiece = plain.frameMs / plain.pieces;
  Figures()[count]["engine road"] = engine;
  Figures()[count]["plain Bullet"] = plain;
  state.counters["road ms/frame"] = engine.frameMs;
  state.counters["road ms/piece"] = engine.perPiece;
  state.counters["plain ms/frame"] = plain.frameMs;
  state.counters["trials"] = trials;
}

void PrintSummary() {
  std::printf("\n%8s  %-12s %12s %14s %14s %10s\n", "pieces", "road", "ms a frame", "ms a piece",
              "lowest centre", "vs plain");
  for (const auto& [count, roads] : Figures()) {
    const auto plain = roads.find("plain Bullet");
    for (const auto& [road, figure] : roads) {
      const double ratio = plain != roads.end() && plain->second.frameMs > 0.0
                               ? figure.frameMs / plain->second.frameMs
                               : 0.0;
      std::printf("%8d  %-12s %12.1f %14.4f %12.2f m %9.2fx\n", figure.pieces, road.c_str(),
                  figure.frameMs, figure.perPiece, figure.lowest, ratio);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const bool big = std::strncmp(argv[i], "--big_trials=", 13) == 0;
    const bool settle = std::strncmp(argv[i], "--settle_frames=", 16) == 0;
    if (big || settle) {
      if (big) gBigTrials = std::max(1, std::atoi(argv[i] + 13));
      if (settle) gSettleFrames = std::max(0, std::atoi(argv[i] + 16));
      for (int k = i; k + 1 < argc; ++k) argv[k] = argv[k + 1];
      --argc;
      --i;
    }
  }
  for (const int pieces : {1500, 6000, 24000}) {
    benchmark::RegisterBenchmark("Calibration", Calibration)
        ->Arg(pieces)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  return 0;
}
