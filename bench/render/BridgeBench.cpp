// The bridge's frame builder on a funnel of 0.5, 1 and 2 M particles at 320 cells with the
// storm cloud on, beside its two big parts alone (TnVolumeGrid on the same particles and
// BakeStormDensity of the same storm), and a call with an unchanged key. Run interleaved:
//   bench_bridge --benchmark_enable_random_interleaving=true --benchmark_repetitions=3
// Counters: ms per stage from the builder's log line and the bytes the kept frame holds.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/ClassDirectory.h"
#include "host/INode.h"
#include "host/Max.h"
#include "host/Units.h"
#include "plugin/SolverSeam.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoObjClassDesc.h"
#include "plugin/TornadoParamIds.h"
#include "render/BridgeFrame.h"
#include "render/BridgeTable.h"
#include "render/TnVolume.h"
#include "sim/storm/StormBake.h"

namespace {

// A solver that holds a fixed funnel of particles around the origin and steps nothing.
class FunnelSolver final : public tn::SolverSeam {
 public:
  // Draws the particles from a generator with a fixed start, so a given count yields the same
  // funnel in each run, and a smaller count is the beginning of a larger one.
  explicit FunnelSolver(int count) {
    unsigned state = 12345u;
    const auto next = [&state] {
      // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The upper 24 bits
      // divided by 2^24 fit a float exactly and give a value from 0 up to, but not including, 1.
      state = state * 1664525u + 1013904223u;
      return static_cast<float>(state >> 8) / 16777216.0f;
    };
    for (int i = 0; i < count; ++i) {
      const float z = 600.0f * next();
      // The funnel widens from radius 40 at z = 0 to 220 at z = 600. The square root spreads
      // points evenly over the disc's area; without it they would crowd towards the axis.
      const float radius = (40.0f + 0.3f * z) * std::sqrt(next());
      const float angle = 6.2831853f * next();
      positions.insert(positions.end(), {radius * std::cos(angle), radius * std::sin(angle), z});
      // The horizontal part is at right angles to the radius with speed 30, so particles circle
      // the axis while rising at 5.
      velocities.insert(velocities.end(), {-30.0f * std::sin(angle), 30.0f * std::cos(angle), 5});
      // Of ten consecutive particles the first is kind 1, the second kind 2 and the other eight
      // kind 0.
      kinds.push_back(static_cast<uint8_t>(i % 10 == 0 ? 1 : i % 10 == 1 ? 2 : 0));
    }
  }
  void SelectDevice() override {}
  // The context is just the address of a member, a non-null token that must not be dereferenced as
  // a TnSimContext. The methods here ignore it, and DestroySim has nothing to free. It is valid as
  // long as this solver lives.
  TnSimContext* CreateSim(const TnParticleSettings&, const TnGridSettings&, std::string*) override {
    return reinterpret_cast<TnSimContext*>(&token_);
  }
  void DestroySim(TnSimContext*) override {}
  void GetStats(TnSimStats* out, const TnSimContext*) override {
    *out = TnSimStats();
    // The same number that FetchParticles writes, so buffers sized by this capacity are large
    // enough.
    out->capacity = static_cast<int>(kinds.size());
  }
  bool SetHeightField(TnSimContext*, const TnHeightField*, std::string*) override { return true; }
  void KillAll(TnSimContext*) override {}
  void QueueBursts(TnSimContext*, const tn::Burst*, int) override {}
  // Reports success without moving anything, so repeated builds work on identical particles.
  bool Step(TnSimContext*, const tn::VortexParams*, const TnParticleSettings*,
            const TnGridSettings*, float, std::string*) override {
    return true;
  }
  bool ViewParticles(TnSimContext*, const TnViewSettings*, float*, uint32_t*, int* count,
                     std::string*) override {
    *count = 0;
    return true;
  }
  // Needs room for 3n floats in p and in v and n bytes in k, all of which must be non-null.
  // Colours and keys are optional and skipped when null; the unnamed float array is left
  // untouched. The keys are the particle indices, hence unique.
  bool FetchParticles(TnSimContext*, float* p, float* v, uint8_t* k, float*, uint32_t* c,
                      uint64_t* keys, int* count, std::string*) override {
    const size_t n = kinds.size();
    std::copy(positions.begin(), positions.end(), p);
    std::copy(velocities.begin(), velocities.end(), v);
    std::copy(kinds.begin(), kinds.end(), k);
    for (size_t i = 0; i < n; ++i) {
      if (c) c[i] = 0x808080u;
      if (keys) keys[i] = i;
    }
    *count = static_cast<int>(n);
    return true;
  }
  // Reports failure and leaves the outputs unset, as does SplatDensityBox: this solver offers
  // particles but no density grid.
  bool SplatDensity(TnSimContext*, const tn::VortexParams&, int, float*, int*, int*, int*, float*,
                    float*, float*, float*, std::string*) override {
    return false;
  }
  bool SplatDensityBox(TnSimContext*, float, float, float, int, int, int, float, float*,
                       std::string*) override {
    return false;
  }

  // Three floats per particle, x, y, z in sequence, parallel to one entry in kinds. They stay
  // unchanged after construction, which lets BM_VolumeGridAlone point straight into them.
  std::vector<float> positions, velocities;
  std::vector<uint8_t> kinds;

 private:
  int token_ = 0;
};

// The solver is owned here; the object and node are plain pointers to things that belong to the
// host's scene.
struct Scene {
  std::unique_ptr<FunnelSolver> solver;
  TornadoObj* object = nullptr;
  INode* node = nullptr;
};

// A map keeps its elements in place when others are added, so a Scene reference stays valid while
// further sizes are built.
std::map<int, Scene>& Scenes() {
  static std::map<int, Scene> scenes;
  return scenes;
}

// Builds the scene for a particle count on first use and returns the same one afterwards. The
// solver is made active on both paths, because a benchmark of another size may have run in
// between.
Scene& SceneOf(int count) {
  Scene& s = Scenes()[count];
  if (s.object) {
    tn::SetActiveSolver(s.solver.get());
    return s;
  }
  static bool hostReady = false;
  // The host is prepared once, before the first object exists; repeating the reset for the next
  // size would hit scenes that are already in use.
  if (!hostReady) {
    GetCOREInterface()->FileReset(TRUE);
    SetSystemUnitInfo(UNITS_METERS, 1.0f);
    host::ClassDirectory& dir = host::ClassDirectory::Instance();
    ClassDesc* cd = &TheTornadoObjClassDesc();
    if (!dir.Find(cd->SuperClassID(), cd->ClassID())) dir.Register(cd, L"bridge bench");
    static const std::string log =
        (std::filesystem::temp_directory_path() / "qtn_bridge_bench.log").string();
    // Overwrites any earlier setting, so that StageCounters reads the file named here.
    setenv("QTN_LOG", log.c_str(), 1);
    hostReady = true;
  }
  s.solver = std::make_unique<FunnelSolver>(count);
  tn::SetActiveSolver(s.solver.get());
  // An untyped pointer has to go back to the base class it was made from before the downcast; a
  // direct cast could give a wrong address if the bases are laid out differently.
  s.object =
      static_cast<TornadoObj*>(static_cast<Animatable*>(TheTornadoObjClassDesc().Create(FALSE)));
  s.node = GetCOREInterface()->CreateObjectNode(s.object, L"tornado");
  IParamBlock2* pb = s.object->pblock2;
  // The parameter counts in millions: 500,000 particles become 0.5.
  pb->SetValue(tp::particlesM, 0, float(count) / 1e6f);
  pb->SetValue(tp::inkStyle, 0, 1);
  pb->SetValue(tp::volumeCells, 0, 320);
  pb->SetValue(tp::stormCloud, 0, 1);
  pb->SetValue(tp::lightning, 0, 1);
  return s;
}

// The numbers of the builder's last log line: ensure, particles, grid, cloud+bolts.
void StageCounters(benchmark::State& state) {
  // SceneOf must have run first, since it sets the variable read here. The whole log is scanned
  // and the last matching line wins, so the counters describe the latest build and not an average
  // over iterations.
  std::ifstream in(std::getenv("QTN_LOG"));
  std::string line, last;
  while (std::getline(in, line))
    if (line.find(": ensure ") != std::string::npos) last = line;
  double e = 0, p = 0, g = 0, c = 0;
  const size_t at = last.find("ensure ");
  // The position is tested before it is used as an offset, which covers an empty log. The counters
  // are set when all four numbers were read, so a partial line adds none.
  if (at != std::string::npos && std::sscanf(last.c_str() + at,
                                             "ensure %lf ms, particles %lf ms, grid %lf ms, "
                                             "cloud+bolts %lf ms",
                                             &e, &p, &g, &c) == 4) {
    state.counters["ensureMs"] = e;
    state.counters["particlesMs"] = p;
    state.counters["gridMs"] = g;
    state.counters["cloudBoltsMs"] = c;
  }
}

// Adds up element counts, not reserved capacity, and needs keep.arrays to be set. A million
// particles alone contribute 32,000,000 bytes, shown as 32 in keptMB.
double KeptBytes(const QTNKeep& keep) {
  const TnBridgeArrays& a = *keep.arrays;
  double bytes = 0;
  for (int l = 0; l < 4; ++l)
    bytes += 4.0 * double(a.density[l].size() + a.velocity[l].size() + a.colour[l].size());
  bytes += 32.0 * double(a.segments.size() + a.particles.size()) + 16.0 * double(a.flashes.size());
  return bytes;
}

void BM_BuildBridgeFrame(benchmark::State& state) {
  Scene& s = SceneOf(int(state.range(0)));
  const bool extended = state.range(1) != 0;
  double bytes = 0;
  for (auto _ : state) {
    // Starts from a zeroed frame in each iteration, so keep is null unless the builder sets it.
    // What it sets is deleted inside the timed loop, so kept frames do not pile up and their
    // release is part of the measured time.
    QTNFrame frame{};
    benchmark::DoNotOptimize(BuildBridgeFrame(s.node, 0, frame, extended));
    if (frame.keep) bytes = KeptBytes(*frame.keep);
    delete frame.keep;
  }
  StageCounters(state);
  state.counters["keptMB"] = bytes / 1e6;
}

void BM_VolumeGridAlone(benchmark::State& state) {
  Scene& s = SceneOf(int(state.range(0)));
  const size_t n = s.solver->kinds.size();
  std::vector<float> colours(n * 3, 0.5f), weights(n, 1.0f);
  TnVolumeSettings vs;
  // The settings hold bare pointers into the solver's and the local vectors, which therefore must
  // outlive the loop and not be resized.
  vs.positions = s.solver->positions.data();
  vs.colours = colours.data();
  vs.weights = weights.data();
  vs.count = int64_t(n);
  vs.halfExtent = 400.0f;
  vs.cells = 320;
  for (auto _ : state) {
    // A fresh vector each time, so allocating the grid is included in the measurement.
    std::vector<float> density;
    std::string error;
    benchmark::DoNotOptimize(TnVolumeGrid(vs, density, nullptr, error));
  }
}

void BM_StormBakeAlone(benchmark::State& state) {
  Scene& s = SceneOf(int(state.range(0)));
  tn::VortexParams vortex;
  TnParticleSettings particles;
  TnGridSettings grid;
  TnViewSettings view;
  // Takes the vortex and storm from the same object at time 0, so the bake sees the settings of
  // the whole-frame benchmark. The particle, grid and view settings are filled because the call
  // asks for them and are not used further.
  s.object->ReadSimSettings(0, s.node, vortex, particles, grid, view);
  TnStormSettings storm;
  s.object->ReadStormSettings(0, storm);
  // Done once before the loop, so that the bake alone is timed; it fills the object's own cache.
  BuildStormCloud(vortex, storm, s.object->cloudCache);
  for (auto _ : state) {
    std::vector<float> out;
    int nx, ny, nz;
    float ox, oy, oz, cell;
    BakeStormDensity(vortex, storm, s.object->cloudCache, 256, out, nx, ny, nz, ox, oy, oz, cell);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_UnchangedKeyCall(benchmark::State& state) {
  Scene& s = SceneOf(int(state.range(0)));
  QTNFrame frame{};
  // Drops what earlier benchmarks kept, then makes one untimed call so that the timed ones repeat
  // a request already answered.
  BridgeReleaseKept();
  BridgeGetFrameEx(s.node, 0, &frame, kQtnFrameExtended);
  BridgeFreeFrame(frame.keep);
  // Read after the priming call, so the counter covers the timed calls alone: 0 means none of them
  // rebuilt the frame, while a value equal to the iterations means all did.
  const uint64_t builds = BridgeBuildCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(BridgeGetFrameEx(s.node, 0, &frame, kQtnFrameExtended));
    BridgeFreeFrame(frame.keep);
  }
  state.counters["builds"] = double(BridgeBuildCount() - builds);
}

// Three sizes times two values of the extended flag give six runs.
BENCHMARK(BM_BuildBridgeFrame)
    ->ArgsProduct({{500000, 1000000, 2000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_VolumeGridAlone)
    ->Arg(500000)
    ->Arg(1000000)
    ->Arg(2000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// One size is enough, as the bake takes no particles and the count merely selects the scene.
BENCHMARK(BM_StormBakeAlone)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnchangedKeyCall)->Arg(2000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The objects' contexts are the fake solver's tokens: they are let go before the host's scene
// deletes the objects at exit.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (auto& [count, scene] : Scenes())
    if (scene.object) scene.object->sim = nullptr;
  // The solvers belong to the static scene map, which is destroyed at exit, so the active pointer
  // is cleared while they still exist.
  tn::SetActiveSolver(nullptr);
  return 0;
}
