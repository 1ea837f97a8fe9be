// The engine road's run at the budget the calibration gives: a town of box buildings cut by the
// fracture cutter to the budget of secondsPerFrame 2.5 and 0.5 (at most --max_pieces, 1500 by
// default, so that a run stays short; --ms_per_piece=X stands for the calibration), then RunPhysX
// under a tornado crossing it. Reported: the seconds a frame measured over the frames stepped
// against secondsPerFrame (goal: not above), and the run's step time beside plain Bullet stepping
// the same hulls and masses with the same substeps, frame for frame in turn (the plain world steps
// inside the run's once-a-frame Esc poll, and its time is taken out of the run's frame).
//
// The machine is shared: the two sides meet its changing speed alike, so compare the ratio.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <LinearMath/btConvexHullComputer.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "bench/BulletWorld.h"
#include "destruction/CalibratePhysX.h"
#include "destruction/EngineCut.h"
#include "destruction/PhysXRun.h"
#include "destruction/PhysXRunSetup.h"
#include "fracture/FractureObject.h"
#include "platform/Keyboard.h"

namespace {

constexpr int kSubsteps = 10;  // 1/24 s at 240 substeps a second, as the road steps
constexpr float kFps = 24.0f;
constexpr int kPiecesPerHouse = 150;

size_t gMaxPieces = 1500;
float gMsPerPiece = 0.0f;  // --ms_per_piece=X skips the calibration
int gFrames = 12;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Houses of 10 x 10 x 8 m in rows across the path, each cut into kPiecesPerHouse pieces.
void BuildTown(size_t pieces, TnDestruct& d, TnPhysXScratch& scratch) {
  const int houses = static_cast<int>((pieces + kPiecesPerHouse - 1) / kPiecesPerHouse);
  for (int h = 0; h < houses; ++h) {
    const float x0 = 14.0f * float(h % 8) - 50.0f, y0 = 14.0f * float(h / 8) - 20.0f;
    shc::FractureMesh mesh;
    for (int i = 0; i < 8; ++i)
      mesh.positions.emplace_back(x0 + ((i & 1) ? 10.0f : 0.0f), y0 + ((i & 2) ? 10.0f : 0.0f),
                                  (i & 4) ? 8.0f : 0.0f);
    mesh.triangles = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                      2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
    shc::FractureSettings s;
    s.pieceCount = kPiecesPerHouse;
    s.seed = 7 + h;
    s.metresPerUnit = 1.0f;
    shc::FractureResult r;
    std::string error;
    std::wstring report;
    if (shc::FractureObject(mesh, s, r, error))
      AppendFracturePieces(r, static_cast<uint32_t>(100 + h), 1.0f, 0, 10, 1, d, scratch, report);
  }
  for (TnPiece& p : d.pieces) p.size = 1.5f;
}

std::vector<tn::VortexParams> Crossing(int frames) {
  std::vector<tn::VortexParams> wind(static_cast<size_t>(frames + 1));
  for (size_t k = 0; k < wind.size(); ++k) {
    wind[k].x = -60.0f + 4.0f * float(k);
    wind[k].maxWind = 90.0f;
  }
  return wind;
}

// The run's hulls, masses and ground straight on Bullet. A piece is kinematic where it stands
// until the run has torn it loose, then dynamic, so that both sides move the same pieces.
struct PlainWorld : tn::bench::BulletWorld {
  std::unique_ptr<btRigidBody> ground;
  std::vector<std::unique_ptr<btConvexHullShape>> shapes;
  std::vector<std::unique_ptr<btRigidBody>> bodies;

  explicit PlainWorld(const TnRunBodies& run) {
    const float friction = std::sqrt(0.5f), restitution = std::sqrt(0.2f);
    btRigidBody::btRigidBodyConstructionInfo groundInfo(0.0f, nullptr, &plane);
    groundInfo.m_friction = friction;
    groundInfo.m_restitution = restitution;
    ground = std::make_unique<btRigidBody>(groundInfo);
    world.addRigidBody(ground.get());
    for (size_t i = 0; i < run.world.pieces.size(); ++i) {
      const shc::Piece& p = run.world.pieces[i];
      const float size = std::cbrt(std::max(p.volume, 1e-12f));
      const float margin = std::clamp(0.15f * size, 0.002f, 0.02f);
      btConvexHullComputer hull;
      const float shrunk = hull.compute(&p.vertices[0].x, sizeof(shc::V3),
                                        static_cast<int>(p.vertices.size()), margin, 0.4f);
      shapes.push_back(std::make_unique<btConvexHullShape>(
          &hull.vertices[0][0], hull.vertices.size(), static_cast<int>(sizeof(btVector3))));
      shapes.back()->setMargin(std::max(shrunk, 0.001f));
      const float density = run.settings.pieceDensity[i];
      const btVector3 inertia(density * p.inertia.x, density * p.inertia.y, density * p.inertia.z);
      btRigidBody::btRigidBodyConstructionInfo info(density * p.volume, nullptr,
                                                    shapes.back().get(), inertia);
      info.m_startWorldTransform =
          btTransform(btQuaternion(p.rotation[1], p.rotation[2], p.rotation[3], p.rotation[0]),
                      btVector3(p.position.x, p.position.y, p.position.z));
      info.m_friction = friction;
      info.m_restitution = restitution;
      bodies.push_back(std::make_unique<btRigidBody>(info));
      btRigidBody& body = *bodies.back();
      body.setCollisionFlags(body.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
      body.setActivationState(DISABLE_DEACTIVATION);
      world.addRigidBody(&body);
    }
  }
  void Free(size_t i) {
    btRigidBody& body = *bodies[i];
    if ((body.getCollisionFlags() & btCollisionObject::CF_KINEMATIC_OBJECT) == 0) return;
    world.removeRigidBody(&body);
    body.setCollisionFlags(body.getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
    body.forceActivationState(ACTIVE_TAG);
    world.addRigidBody(&body);
  }
  ~PlainWorld() {
    for (auto& b : bodies) world.removeRigidBody(b.get());
    world.removeRigidBody(ground.get());
  }
  void Frame() {
    for (int k = 0; k < kSubsteps; ++k)
      world.stepSimulation(1.0f / kFps / kSubsteps, 0, 1.0f / kFps / kSubsteps);
  }
};

void RunAtBudget(benchmark::State& state) {
  const float secondsPerFrame = static_cast<float>(state.range(0)) / 10.0f;
  std::wstring failure;
  const float ms = gMsPerPiece > 0.0f ? gMsPerPiece : CalibratePhysX(failure);
  const size_t budget = BudgetFromCalibration(ms, secondsPerFrame);
  const size_t pieces = std::min(budget, gMaxPieces);
  for (auto _ : state) {
    TnDestruct d;
    TnPhysXScratch scratch;
    BuildTown(pieces, d, scratch);
    TnRunBodies bodies;
    TnDestruct copy = d;
    PrepareRunBodies(copy, scratch, 1.0f, TnPhysXCfg(), bodies);
    PlainWorld plain(bodies);
    double last = 0.0, plainSum = 0.0, runSum = 0.0;
    int frames = 0;
    platform::SetEscHook([&] {
      const double t = Now();
      if (last > 0.0) runSum += t - last;
      const double t0 = Now();
      for (size_t i = 0; i < d.pieces.size(); ++i)
        if (d.pieces[i].Breaks()) plain.Free(i);
      plain.Frame();
      plainSum += Now() - t0;
      ++frames;
      last = Now();
      return false;
    });
    TnPhysXCfg cfg;
    cfg.destructStart = 0;
    std::wstring report;
    last = Now();
    const double start = Now();
    RunPhysX(d, scratch, Crossing(gFrames), 0, gFrames, 1.0f, cfg, report);
    const double total = Now() - start;
    platform::SetEscHook({});
    const double runFrame = (total - plainSum) / std::max(1, frames);
    state.counters["budget"] = static_cast<double>(budget);
    state.counters["pieces"] = static_cast<double>(d.pieces.size());
    state.counters["s a frame"] = runFrame;
    state.counters["secondsPerFrame"] = secondsPerFrame;
    state.counters["run ms/frame"] = 1000.0 * runSum / std::max(1, frames - 1);
    state.counters["plain ms/frame"] = 1000.0 * plainSum / std::max(1, frames);
    std::printf(
        "secondsPerFrame %.1f: calibrated %.4f ms a piece, budget %zu, %zu pieces; "
        "%.3f s a frame (%.2f of the allowed); run %.1f ms a frame, plain Bullet %.1f "
        "ms, %.2fx\n",
        static_cast<double>(secondsPerFrame), static_cast<double>(ms), budget, d.pieces.size(),
        runFrame, runFrame / static_cast<double>(secondsPerFrame),
        1000.0 * runSum / std::max(1, frames - 1), 1000.0 * plainSum / std::max(1, frames),
        (runSum / std::max(1, frames - 1)) / (plainSum / std::max(1, frames)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const bool most = std::strncmp(argv[i], "--max_pieces=", 13) == 0;
    const bool frames = std::strncmp(argv[i], "--frames=", 9) == 0;
    const bool perPiece = std::strncmp(argv[i], "--ms_per_piece=", 15) == 0;
    if (most || frames || perPiece) {
      if (perPiece) gMsPerPiece = static_cast<float>(std::atof(argv[i] + 15));
      if (most) gMaxPieces = static_cast<size_t>(std::max(150, std::atoi(argv[i] + 13)));
      if (frames) gFrames = std::max(2, std::atoi(argv[i] + 9));
      for (int k = i; k + 1 < argc; ++k) argv[k] = argv[k + 1];
      --argc;
      --i;
    }
  }
  for (const int tenths : {25, 5})
    benchmark::RegisterBenchmark("EngineRunAtBudget/secondsPerFrame_x10", RunAtBudget)
        ->Arg(tenths)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
