// BUILD DESTRUCTION on the own road through the tornado object, as the button runs it, on towns
// of 50, 500 and 2,000 box buildings with parked cars, trees and street poles between them,
// crossed by a tornado over 240 frames: the seconds of each stage as the destruction log times
// them, the pieces against the budget and the process's peak memory, at 1 and 8 threads.
// Goal: 2,000 buildings in under 60 s on 8 threads and under 6 GB.
//
// The town is a strip of eight rows along the tornado's path, all within its reach, so every
// building is cut, weighed and solved. Only the town of 50 runs unless a filter asks for more
// (--benchmark_filter=. runs all three). The peak memory is the process's so far, and what one
// build freed stays partly with the allocator's per-thread arenas: for a town's own peak run it
// alone (--benchmark_filter=buildings:2000/threads:8). The 1-thread row is the reference of the
// 8-thread one (the same work; the summary prints the ratio).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <tbb/global_control.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "destruction/CutBudget.h"
#include "host/ClassDirectory.h"
#include "host/Max.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoObjClassDesc.h"
#include "plugin/TornadoParamIds.h"
#include "tests/destruction/SceneBoxes.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 240;
constexpr int kRows = 8;
constexpr float kPitch = 24.0f;  // m between building origins, along and across the path
constexpr float kRunUp = 60.0f;  // m of path before and after the town
constexpr double kGoalSeconds = 60.0;
constexpr double kGoalMegabytes = 6.0 * 1024.0;

const fs::path& BenchFolder() {
  static const fs::path folder = [] {
    fs::path p = platform::ToPath(platform::TempFolder()) /
                 ("tn-bench-townbuild-" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  return folder;
}

fs::path LogFile() {
  return BenchFolder() / "qtn_destroy.log";
}

void ResetHost() {
  AnimateOff();
  Interface* ip = GetCOREInterface();
  ip->FileReset(TRUE);
  ip->ClearRecords();
  SetFrameRate(30);
  SetSystemUnitInfo(UNITS_METERS, 1.0f);
}

void Tag(INode* node, const wchar_t* key, const std::wstring& value) {
  node->SetUserPropString(MSTR(key), MSTR(value));
}

// Buildings 10 to 14 m wide and 9 to 37 m tall in rows across the path, tagged as the city's
// detached buildings; every fourth has a parked car beside it, every sixth a tree, every eighth
// a street pole, tagged with their part kinds. The town's length along x.
float AddTown(int buildings) {
  const int columns = (buildings + kRows - 1) / kRows;
  for (int i = 0; i < buildings; ++i) {
    const int col = i / kRows;
    const int row = i % kRows;
    const float x = kPitch * static_cast<float>(col);
    const float y = kPitch * (static_cast<float>(row) - 0.5f * (kRows - 1));
    const float side = 10.0f + 2.0f * static_cast<float>((row + col) % 3);
    const float height = 9.0f + 7.0f * static_cast<float>((row * 3 + col * 5) % 5);
    INode* b = tn::test::NewBoxNode(platform::FormatW(L"Building%04d", i + 1).c_str(),
                                    Point3(x, y, 0), Point3(x + side, y + side, height));
    Tag(b, L"QuorvaneCityBuildingIndex", platform::FormatW(L"%d", i));
    const float street = x + side + 3.0f;  // the street beside the building, along y
    if (i % 4 == 0) {
      INode* car =
          tn::test::NewBoxNode(platform::FormatW(L"car%04d", i).c_str(), Point3(street, y + 2, 0),
                               Point3(street + 1.8f, y + 6.2f, 1.5f));
      Tag(car, L"QuorvaneCityPartKind", L"car");
    }
    if (i % 6 == 1) {
      INode* tree =
          tn::test::NewBoxNode(platform::FormatW(L"tree%04d", i).c_str(),
                               Point3(street + 4, y + 8, 0), Point3(street + 4.7f, y + 8.7f, 8));
      Tag(tree, L"QuorvaneCityPartKind", L"tree");
    }
    if (i % 8 == 2) {
      INode* pole =
          tn::test::NewBoxNode(platform::FormatW(L"pole%04d", i).c_str(), Point3(street + 5, y, 0),
                               Point3(street + 5.3f, y + 0.3f, 9));
      Tag(pole, L"QuorvaneCityPartKind", L"pole");
    }
  }
  return kPitch * static_cast<float>(columns);
}

// A fresh scene: the town, and a tornado with its defaults on the own road, lightning and cloud
// off, keyed along the strip's middle over frames 0 to 239; saved, so the cache has its place.
TornadoObj* MakeScene(int buildings, INode** node, std::string& error) {
  ResetHost();
  host::ClassDirectory& dir = host::ClassDirectory::Instance();
  ClassDesc* cd = &TheTornadoObjClassDesc();
  if (!dir.Find(cd->SuperClassID(), cd->ClassID())) dir.Register(cd, L"bench");
  Interface* ip = GetCOREInterface();
  const int tpf = GetTicksPerFrame();
  ip->SetAnimRange(Interval(0, (kFrames - 1) * tpf));
  auto* obj = static_cast<TornadoObj*>(static_cast<Animatable*>(cd->Create(FALSE)));
  *node = ip->CreateObjectNode(obj, L"storm");
  obj->pblock2->SetValue(tp::destructEngine, 0, 0);
  obj->pblock2->SetValue(tp::lightning, 0, 0);
  obj->pblock2->SetValue(tp::stormCloud, 0, 0);
  const float length = AddTown(buildings);
  AnimateOn();
  (*node)->SetNodeTM(0, TransMatrix(Point3(-kRunUp, 0, 0)));
  (*node)->SetNodeTM((kFrames - 1) * tpf, TransMatrix(Point3(length + kRunUp, 0, 0)));
  AnimateOff();
  const std::wstring scene = platform::FromUtf8((BenchFolder() / "town.qscene").string());
  if (!ip->SaveToFile(scene.c_str())) {
    error = platform::ToUtf8(ip->LastFileReport());
    return nullptr;
  }
  return obj;
}

// The log's lines as (seconds, message).
std::vector<std::pair<double, std::string>> ReadLog() {
  std::vector<std::pair<double, std::string>> lines;
  std::ifstream in(LogFile());
  std::string line;
  while (std::getline(in, line)) {
    double s = 0.0;
    int used = 0;
    if (std::sscanf(line.c_str(), "%lf %n", &s, &used) == 1)
      lines.emplace_back(s, line.substr(used));
  }
  return lines;
}

struct Figures {
  double targets = 0.0;  // entry to the nodes in reach: the vortex track and the reach test
  double cut = 0.0;      // the budget's attempts, thickening, mass and strength
  double solve = 0.0;    // roofs and the solve, as the log times it
  double solver = 0.0;   // the solver's own seconds
  double store = 0.0;    // storing, the scene's nodes, the cache and events
  double total = 0.0;
  int attempts = 0;
  std::vector<int> overBudget;  // the pieces of each attempt over the budget
  size_t pieces = 0;
  int broken = 0;
  int inReach = 0;
  double peakMegabytes = 0.0;
};
std::map<std::pair<int, int>, Figures>& Results() {
  static std::map<std::pair<int, int>, Figures> results;
  return results;
}

// The stages between the log's lines of one build that took total seconds; false when a line
// is missing.
bool StagesFromLog(double total, Figures& f) {
  double start = -1, candidates = -1, strength = -1, solved = -1;
  f.overBudget.clear();
  for (const auto& [s, text] : ReadLog()) {
    if (text.rfind("---- BuildDestruction", 0) == 0) start = s;
    if (text.rfind("candidates ", 0) == 0) {
      candidates = s;
      std::sscanf(text.c_str(), "candidates %*d, in reach %d", &f.inReach);
    }
    int chunks = 0;
    if (std::sscanf(text.c_str(), "attempt %*d: %d chunks", &chunks) == 1)
      f.overBudget.push_back(chunks);
    if (text.rfind("stats + strength done", 0) == 0) strength = s;
    if (text.rfind("solver ", 0) == 0 && std::sscanf(text.c_str(), "solver %lf", &f.solver) == 1)
      solved = s;
  }
  if (start < 0 || candidates < 0 || strength < 0 || solved < 0) return false;
  f.targets = candidates - start;
  f.cut = strength - candidates;
  f.solve = solved - strength;
  f.store = total - (solved - start);
  f.total = total;
  f.attempts = std::min(static_cast<int>(f.overBudget.size()) + 1, kTnCutAttempts);
  return true;
}

double PeakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void TownBuild(benchmark::State& state, int buildings, int threads) {
  Figures& f = Results()[{buildings, threads}];
  for (auto _ : state) {
    state.PauseTiming();
    std::string error;
    INode* node = nullptr;
    TornadoObj* obj = MakeScene(buildings, &node, error);
    if (!obj) {
      state.SkipWithError(("the scene was not saved: " + error).c_str());
      state.ResumeTiming();
      break;
    }
    std::ofstream(LogFile(), std::ios::trunc).close();
    state.ResumeTiming();
    std::wstring report;
    bool built = false;
    const Clock::time_point t0 = Clock::now();
    {
      tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                                static_cast<size_t>(threads));
      built = obj->BuildDestruction(0, node, report, true);
    }
    const double total = std::chrono::duration<double>(Clock::now() - t0).count();
    state.PauseTiming();
    f.peakMegabytes = PeakMegabytes();
    if (!built || !obj->destruct) {
      state.SkipWithError(("BUILD DESTRUCTION failed: " + platform::ToUtf8(report)).c_str());
    } else if (!StagesFromLog(total, f)) {
      state.SkipWithError("the destruction log lacks a stage's line");
    } else {
      f.pieces = obj->destruct->pieces.size();
      f.broken = 0;
      for (const TnPiece& p : obj->destruct->pieces) f.broken += p.Breaks() ? 1 : 0;
    }
    ResetHost();
    state.ResumeTiming();
  }
  state.counters["in_reach"] = f.inReach;
  state.counters["targets_s"] = f.targets;
  state.counters["cut_strength_s"] = f.cut;
  state.counters["attempts"] = f.attempts;
  state.counters["solve_s"] = f.solve;
  state.counters["store_s"] = f.store;
  state.counters["pieces"] = static_cast<double>(f.pieces);
  state.counters["broken"] = f.broken;
  state.counters["peak_MB"] = f.peakMegabytes;
}

void Register() {
  for (const int buildings : {50, 500, 2000})
    for (const int threads : {1, 8})
      benchmark::RegisterBenchmark(("BuildDestruction/buildings:" + std::to_string(buildings) +
                                    "/threads:" + std::to_string(threads))
                                       .c_str(),
                                   TownBuild, buildings, threads)
          ->Iterations(1)
          ->Unit(benchmark::kSecond)
          ->UseRealTime();
}

void PrintSummary() {
  std::printf("\n%9s %7s %8s %9s %11s %8s %8s %9s %8s %8s %7s %9s %9s\n", "buildings", "threads",
              "in reach", "targets s", "cut+str s", "attempts", "solve s", "(solver)", "store s",
              "total s", "pieces", "broken", "peak MB");
  for (const auto& [key, f] : Results())
    std::printf("%9d %7d %8d %9.2f %11.2f %8d %8.2f %9.1f %8.2f %8.2f %7zu %9d %9.0f\n", key.first,
                key.second, f.inReach, f.targets, f.cut, f.attempts, f.solve, f.solver, f.store,
                f.total, f.pieces, f.broken, f.peakMegabytes);
  // The same pieces at any thread count: one line a town.
  int shown = -1;
  for (const auto& [key, f] : Results()) {
    if (key.first == shown || f.overBudget.empty()) continue;
    shown = key.first;
    std::printf("%d buildings: pieces of the attempts over the budget", key.first);
    for (const int n : f.overBudget) std::printf(" %d", n);
    std::printf(", then %zu\n", f.pieces);
  }
  for (const auto& [key, f] : Results()) {
    if (key.second != 8) continue;
    const auto one = Results().find({key.first, 1});
    if (one != Results().end() && f.total > 0)
      std::printf("%d buildings: 8 threads %.2f s against 1 thread %.2f s, %.2fx\n", key.first,
                  f.total, one->second.total, one->second.total / f.total);
  }
  std::printf(
      "budget %zu pieces; goal for 2000 buildings: under %.0f s on 8 threads and under "
      "%.0f MB\n",
      kTnOwnRoadBudget, kGoalSeconds, kGoalMegabytes);
}

}  // namespace

int main(int argc, char** argv) {
  // Only the small town unless the command line chooses.
  std::vector<char*> args(argv, argv + argc);
  std::string small = "--benchmark_filter=buildings:50/";
  bool filtered = false;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind("--benchmark_filter", 0) == 0) filtered = true;
  if (!filtered) args.push_back(small.data());
  setenv("QTN_LOG", LogFile().string().c_str(), 1);
  Register();
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  std::error_code ec;
  fs::remove_all(BenchFolder(), ec);
  return 0;
}
