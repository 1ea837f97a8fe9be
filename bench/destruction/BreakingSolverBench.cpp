// The own breaking solver on a town of glued buildings crossed by a tornado over 240 frames:
// seconds of the strength stage, the peak-wind pass and the frames, and piece-substeps per
// second; beside it, in the same run and interleaved by size, Bullet stepping the same boxes
// (one box per piece, the same substep, over fewer frames) as the reference. Goal: 60,000 pieces
// over 240 frames in at most 30 s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/BulletBoxes.h"
#include "destruction/FlightStep.h"
#include "destruction/PieceStrength.h"
#include "destruction/SolvePieces.h"
#include "tests/destruction/PieceScenes.h"

namespace {

constexpr int kFrames = 240;
constexpr float kFps = 24.0f;
constexpr float kSide = 2.0f;       // m, one piece
constexpr int kBuildingSide = 4;    // pieces along x and y
constexpr int kBuildingFloors = 6;  // pieces up
constexpr float kStreet = 8.0f;     // m between buildings

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Buildings of 4 x 4 x 6 pieces of 2 m on a square grid, each its own node, cut to count.
TnDestruct TownOf(int count) {
  const int perBuilding = kBuildingSide * kBuildingSide * kBuildingFloors;
  const int buildings = (count + perBuilding - 1) / perBuilding;
  const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(buildings))));
  const float pitch = kBuildingSide * kSide + kStreet;
  TnDestruct d;
  d.pieces.reserve(static_cast<size_t>(count));
  for (int b = 0; b < buildings && static_cast<int>(d.pieces.size()) < count; ++b) {
    const Point3 origin((b % columns) * pitch, (b / columns) * pitch, 0.0f);
    for (int z = 0; z < kBuildingFloors; ++z)
      for (int y = 0; y < kBuildingSide; ++y)
        for (int x = 0; x < kBuildingSide && static_cast<int>(d.pieces.size()) < count; ++x) {
          const Point3 lo = origin + Point3(x * kSide, y * kSide, z * kSide);
          d.pieces.push_back(tn::test::BoxPiece(lo, lo + Point3(kSide, kSide, kSide),
                                                kTnPieceBuilding, static_cast<uint32_t>(b + 1)));
        }
  }
  return d;
}

// The tornado crosses the town along x through its middle at 35 m/s.
std::vector<tn::VortexParams> TrackOver(const TnDestruct& d) {
  float maxX = 0.0f;
  float maxY = 0.0f;
  for (const TnPiece& p : d.pieces) {
    maxX = std::max(maxX, p.corners.front().x);
    maxY = std::max(maxY, p.corners.front().y);
  }
  std::vector<tn::VortexParams> track = tn::test::PassingTrack(kFrames, -60.0f, 35.0f, kFps);
  for (tn::VortexParams& v : track) v.y = 0.5f * maxY;
  return track;
}

struct Figures {
  double strength = 0.0;
  double peakWind = 0.0;
  double frames = 0.0;
  double pieceSubsteps = 0.0;   // per second
  double bulletSubsteps = 0.0;  // body-substeps per second
  int broken = 0;
};
std::map<int, Figures>& Results() {
  static std::map<int, Figures> results;
  return results;
}

void OwnSolver(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Figures& fig = Results()[count];
  for (auto _ : state) {
    state.PauseTiming();
    TnDestruct d = TownOf(count);
    const std::vector<tn::VortexParams> track = TrackOver(d);
    state.ResumeTiming();
    auto t0 = Clock::now();
    SetPieceStatistics(d, 1.0f, TnStrengthSettings());
    SetPieceStrengths(d, 1.0f, TnStrengthSettings());
    fig.strength = Since(t0);
    t0 = Clock::now();
    ApplyPeakWind(d, PeakWindAtPieces(d, track, 0, kFrames - 1, 1.0f));
    fig.peakWind = Since(t0);
    t0 = Clock::now();
    std::vector<float> wind(d.pieces.size(), 0.0f);
    std::wstring report;
    SolvePieces(d, track, 0, kFrames - 1, 1.0f, TnSolverCfg(), wind, report);
    fig.frames = Since(t0);
    fig.broken = 0;
    for (const TnPiece& p : d.pieces) fig.broken += p.Breaks() ? 1 : 0;
  }
  fig.pieceSubsteps = static_cast<double>(count) * kFrames * kTnSubsteps / fig.frames;
  state.counters["strength_s"] = fig.strength;
  state.counters["peak_wind_s"] = fig.peakWind;
  state.counters["frames_s"] = fig.frames;
  state.counters["piece_substeps/s"] = fig.pieceSubsteps;
  state.counters["broken"] = fig.broken;
}

// The same boxes as Bullet rigid bodies on a static plane, one thread.
struct BulletTown {
  tn::bench::BulletBoxes boxes{kSide};

  explicit BulletTown(TnDestruct& d) {
    SetPieceStatistics(d, 1.0f, TnStrengthSettings());
    const tn::bench::BulletBoxContact contact{0.45f, 0.2f};
    for (const TnPiece& p : d.pieces)
      boxes.Add(p.restPosition.x, p.restPosition.y, p.restPosition.z, p.mass, contact);
  }
  void Frame() { boxes.Frame(1.0f / kFps, kTnSubsteps); }
};

// Bullet's rate is measured over fewer frames, fewer the more boxes.
int BulletFrames(int count) {
  return count <= 5000 ? 12 : (count <= 20000 ? 4 : 2);
}

void Bullet(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const int frames = BulletFrames(count);
  TnDestruct d = TownOf(count);
  BulletTown town(d);
  double seconds = 0.0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int f = 0; f < frames; ++f) town.Frame();
    seconds += Since(t0);
  }
  Figures& fig = Results()[count];
  fig.bulletSubsteps = static_cast<double>(count) * frames * kTnSubsteps *
                       static_cast<double>(state.iterations()) / seconds;
  state.counters["body_substeps/s"] = fig.bulletSubsteps;
}

void Register() {
  for (const int count : {5000, 20000, 60000}) {
    benchmark::RegisterBenchmark("SolvePieces/240_frames", OwnSolver)
        ->Arg(count)
        ->Iterations(1)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Bullet", Bullet)
        ->Arg(count)
        ->Iterations(1)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
  }
}

void PrintSummary() {
  std::printf("\n%7s %8s %10s %11s %9s %9s %16s %16s %10s\n", "pieces", "broken", "strength s",
              "peak wind s", "frames s", "total s", "piece-substeps/s", "Bullet body-ss/s",
              "vs Bullet");
  for (const auto& [count, f] : Results()) {
    const double total = f.strength + f.peakWind + f.frames;
    std::printf("%7d %8d %10.3f %11.3f %9.3f %9.3f %16.3g %16.3g %9.2fx\n", count, f.broken,
                f.strength, f.peakWind, f.frames, total, f.pieceSubsteps, f.bulletSubsteps,
                f.bulletSubsteps > 0 ? f.pieceSubsteps / f.bulletSubsteps : 0.0);
  }
  std::printf("goal: 60000 pieces over %d frames in at most 30 s\n", kFrames);
}

}  // namespace

int main(int argc, char** argv) {
  // The solver's log line goes nowhere while measuring.
  setenv("QTN_LOG", "", 1);
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  return 0;
}
