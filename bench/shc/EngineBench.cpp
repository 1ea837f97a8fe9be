// The engine road's calibration scene: a 10 m cube standing 2 m above the ground, cut into 1500
// (then 6000 and 24000) pieces. Loose, its bonds have no strength and every piece falls; bonded,
// the cube falls whole and breaks where it lands. Thirty frames of 1/24 s: the fall is the mean
// of frames 5 to 10, the landing that of frames 15 to 30 (the cube meets the ground in frame 15),
// the best of the trials. Beside each road, plain Bullet steps the same hulls loose with the same
// substeps, masses and contact settings, frame for frame in turn: the difference is what the road
// and its interface cost (contacts gathered and filtered, hits, stress, breaking, read-back).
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

#include "bench/BulletWorld.h"
#include "fracture/FractureObject.h"
#include "shc/PxWorld.h"
#include "shc/World.h"

namespace {

constexpr int kFrames = 30;
constexpr int kFallFrom = 4, kFallTo = 10;   // frames 5 to 10
constexpr int kLandFrom = 14, kLandTo = 30;  // frames 15 to 30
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

// Frames [from, to) of one trial, averaged.
double Mean(const std::vector<double>& frameMs, int from, int to) {
  double sum = 0.0;
  for (int f = from; f < to; ++f) sum += frameMs[f];
  return sum / (to - from);
}

struct Figure {
  double fallMs = 0.0;
  double landMs = 0.0;
  double perPiece = 0.0;
  int pieces = 0;
  int broken = 0;
  float lowest = 0.0f;  // lowest piece centre at the end, m
  double plainFallMs = 0.0;  // plain Bullet in the same trials
  double plainLandMs = 0.0;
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
struct PlainWorld : tn::bench::BulletWorld {
  std::unique_ptr<btRigidBody> ground;
  std::vector<std::unique_ptr<btConvexHullShape>> shapes;
  std::vector<std::unique_ptr<btRigidBody>> bodies;

  explicit PlainWorld(const shc::FractureResult& cube) {
    config.setConvexConvexMultipointIterations();
    config.setPlaneConvexMultipointIterations();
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
  int broken = 0;
};

// Both worlds side by side, stepped frame for frame in turn, so that the machine's changing
// speed meets both alike.
bool RunTrial(const shc::FractureResult& cube, const shc::WorldSettings& settings, Trial* out) {
  shc::World world;
  std::string report;
  if (!world.Build(cube, settings, {}, shc::FragmentSettings(), report, false) ||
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
  out->broken = world.brokenCount;
  static bool settled = false;
  if (gSettleFrames > kFrames && !settled) {
    settled = true;
    Settle(world, cube);
  }
  return true;
}

// bonded: the cube's bonds hold 5 kN per m^2, so that it falls whole and breaks on landing.
void Calibration(benchmark::State& state, bool bonded) {
  const int count = static_cast<int>(state.range(0));
  const shc::FractureResult& cube = Cube(count);
  shc::WorldSettings settings = CalibrationSettings();
  if (bonded) settings.bondStrengthPerArea = 5.0f;
  const int trials = count <= 1500 ? 3 : gBigTrials;
  Figure road, plain;
  road.landMs = plain.landMs = 1e30;
  for (auto _ : state) {
    for (int t = 0; t < trials; ++t) {
      Trial trial;
      if (!RunTrial(cube, settings, &trial)) {
        state.SkipWithError("no engine world");
        return;
      }
      // The best trial by its landing, the part that costs.
      if (Mean(trial.roadMs, kLandFrom, kLandTo) < road.landMs) {
        road.fallMs = Mean(trial.roadMs, kFallFrom, kFallTo);
        road.landMs = Mean(trial.roadMs, kLandFrom, kLandTo);
        road.lowest = trial.roadLowest;
        road.broken = trial.broken;
      }
      if (Mean(trial.plainMs, kLandFrom, kLandTo) < plain.landMs) {
        plain.fallMs = Mean(trial.plainMs, kFallFrom, kFallTo);
        plain.landMs = Mean(trial.plainMs, kLandFrom, kLandTo);
        plain.lowest = trial.plainLowest;
      }
    }
  }
  road.pieces = plain.pieces = static_cast<int>(cube.pieces.size());
  // The calibration's own floor of 0.01 ms a piece.
  road.perPiece = std::max(road.fallMs / road.pieces, 0.01);
  plain.perPiece = plain.fallMs / plain.pieces;
  road.plainFallMs = plain.fallMs;
  road.plainLandMs = plain.landMs;
  Figures()[count][bonded ? "road, bonded" : "road, loose"] = road;
  if (!bonded) Figures()[count]["plain Bullet"] = plain;
  state.counters["road fall ms/frame"] = road.fallMs;
  state.counters["road landing ms/frame"] = road.landMs;
  state.counters["plain fall ms/frame"] = plain.fallMs;
  state.counters["plain landing ms/frame"] = plain.landMs;
  state.counters["broken bonds"] = road.broken;
  state.counters["trials"] = trials;
}

void PrintSummary() {
  std::printf("\n%8s  %-13s %9s %11s %13s %9s %12s %9s\n", "pieces", "road", "fall ms",
              "landing ms", "lowest centre", "broken", "vs plain fall", "landing");
  for (const auto& [count, roads] : Figures()) {
    for (const auto& [name, figure] : roads) {
      const bool plain = name == "plain Bullet";
      const double fall = plain ? 1.0 : figure.fallMs / std::max(figure.plainFallMs, 1e-9);
      const double land = plain ? 1.0 : figure.landMs / std::max(figure.plainLandMs, 1e-9);
      std::printf("%8d  %-13s %9.1f %11.1f %11.2f m %9d %12.2fx %8.2fx\n", figure.pieces,
                  name.c_str(), figure.fallMs, figure.landMs, figure.lowest, figure.broken, fall,
                  land);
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
    for (const bool bonded : {false, true}) {
      benchmark::RegisterBenchmark(bonded ? "Calibration/bonded" : "Calibration/loose",
                                   Calibration, bonded)
          ->Arg(pieces)
          ->Iterations(1)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  return 0;
}
