// The render side's particles on a tornado whose solver hands over n living particles (dust,
// debris and condensation as 7 : 1 : 2, every dust particle kept):
// - UpdateRenderInstances at 1 M and 3 M particles on 1 and 8 threads, ms and heap bytes per
//   target, beside a plain loop that computes the same transforms into a flat array;
// - the render mesh (BuildParticleGeometry inside GetRenderMesh, the copy included) at 1 M, 3 M
//   and the full face budget of dust, ms and the process's peak resident memory over the call.
// Run interleaved:
//   bench_renderparticles --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <tbb/global_control.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/ClassDirectory.h"
#include "host/Max.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoObjClassDesc.h"
#include "plugin/TornadoParamIds.h"
#include "render/ParticleGeometry.h"
#include "render/ParticleSampling.h"
#include "tests/plugin/FakeSolver.h"

namespace {

// One time for all calls, so the untimed first call of a benchmark does the simulation and the
// timed ones find it done.
constexpr TimeValue kTime = 4 * 160;

// One tornado with n particles; rebuilt when n changes.
class Scene {
 public:
  // There is one Scene for the process, so a reference from an earlier call sees the new particles
  // once n changes. n must be above 0: n_ starts at 0, and At(0) as the first call would return a
  // Scene without an object.
  static Scene& At(int n) {
    static Scene scene;
    if (scene.n_ != n) scene.Make(n);
    return scene;
  }
  ~Scene() {
    // The fake's context goes back to the fake before the host tears the object down.
    if (obj && obj->sim) solver.DestroySim(obj->sim);
    // Cleared so that the object's own teardown finds no context to destroy a second time.
    if (obj) obj->sim = nullptr;
    // The active solver is this Scene's member, which is about to go, so the global pointer must
    // not keep it.
    tn::SetActiveSolver(nullptr);
  }
  TornadoObj* obj = nullptr;
  INode* node = nullptr;
  tn::test::FakeSolver solver;

 private:
  void Make(int n) {
    n_ = n;
    host::ClassDirectory& dir = host::ClassDirectory::Instance();
    ClassDesc* cd = &TheTornadoObjClassDesc();
    if (!dir.Find(cd->SuperClassID(), cd->ClassID())) dir.Register(cd, L"bench");
    tn::SetActiveSolver(&solver);
    // Object and node are made once; later calls change only the amount and the particle list.
    if (!obj) {
      obj = static_cast<TornadoObj*>(static_cast<Animatable*>(cd->Create(FALSE)));
      node = GetCOREInterface()->CreateObjectNode(obj, L"tornado");
      // Cloud, lightning and rain are off so that they add no work or faces to the particles'
      // figures.
      for (ParamID id : {tp::stormCloud, tp::lightning, tp::rain}) obj->pblock2->SetValue(id, 0, 0);
      obj->pblock2->SetValue(tp::renderDebris, 0, 1);
      obj->pblock2->SetValue(tp::renderDust, 0, 1);
      obj->pblock2->SetValue(tp::dustPercent, 0, 100.0f);
    }
    obj->pblock2->SetValue(tp::particlesM, 0, static_cast<float>(n) / 1e6f);
    solver.fetchList.clear();
    solver.fetchList.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      // The last digit of i picks the kind: 0 to 6 give 0, 7 gives 1 (debris), 8 and 9 give 2, so
      // i = 17 is debris. The three position periods are different primes, so no position repeats
      // within the counts used here, and the key i is unique.
      const int r = i % 10;
      solver.AddParticle(0.013f * static_cast<float>(i % 7919), -0.007f * static_cast<float>(i % 6007),
                 0.02f * static_cast<float>(i % 4999), static_cast<uint8_t>(r < 7 ? 0 : r < 8 ? 1 : 2),
                 static_cast<uint64_t>(i));
    }
  }
  int n_ = 0;
};

// Large arrays get their own mapped blocks, which glibc counts in hblkhd and not in uordblks, so
// the sum is needed.
size_t HeapInUse() {
  return mallinfo2().uordblks + mallinfo2().hblkhd;
}

void BM_UpdateRenderInstances(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                              static_cast<size_t>(state.range(1)));
  Scene& s = Scene::At(static_cast<int>(state.range(0)));
  Interval valid;
  s.obj->UpdateRenderInstances(kTime, valid, nullptr, nullptr, MSTR(L"bench"));  // simulated once
  // Lets the first timed call start without instances, like the later ones.
  s.obj->ReleaseRenderInstances();
  size_t bytes = 0;
  // The heap's count walks its free lists: taken outside the timed part.
  size_t before = HeapInUse();
  for (auto _ : state) {
    s.obj->UpdateRenderInstances(kTime, valid, nullptr, nullptr, MSTR(L"bench"));
    state.PauseTiming();
    bytes = HeapInUse() - before;
    // Released and counted again before the next call, so bytes covers one update alone and not
    // what the object keeps between updates.
    s.obj->ReleaseRenderInstances();
    before = HeapInUse();
    state.ResumeTiming();
  }
  const double targets = static_cast<double>(s.obj->instLast);
  state.counters["targets"] = targets;
  // The floor of 1 avoids a division by zero when no particle was selected.
  state.counters["B/target"] = static_cast<double>(bytes) / std::max(targets, 1.0);
}

// The same transforms, as plain data: select, hash and place each particle into a flat array.
void BM_PlainTransforms(benchmark::State& state) {
  // Runs on the calling thread with no TBB, so it takes no thread argument.
  Scene& s = Scene::At(static_cast<int>(state.range(0)));
  const std::vector<tn::test::FakeSolver::Particle>& list = s.solver.fetchList;
  TnParticleLook look;
  look.renderDebris = look.renderDust = true;
  look.share = 1.0f;
  look.debrisScale = 0.3f;
  look.dustScale = 0.02f;
  // Particle positions are in world space; the inverse brings the transforms into the node's
  // space.
  look.inverse = Inverse(s.node->GetObjectTM(kTime));
  std::vector<Matrix3> out;
  std::vector<uint64_t> ids;
  for (auto _ : state) {
    // clear keeps the capacity, so from the second iteration on the loop allocates nothing.
    out.clear();
    ids.clear();
    out.reserve(list.size());
    ids.reserve(list.size());
    for (const auto& p : list) {
      const uint32_t h = tn::ParticleHash(p.key);
      if (!tn::ParticleSelected(look, p.kind, h)) continue;
      const bool debris = p.kind == 1;
      const float scale = tn::ParticleSizeJitter(h) * (debris ? look.debrisScale : look.dustScale);
      // Debris is flattened along z by a factor of its own: a hash unit of 0.5 gives 0.65 of the
      // scale. Hashing h + 5 again keeps that factor apart from the size jitter. Dust keeps equal
      // axes.
      const float sz =
          debris ? scale * (tn::HashUnit(tn::Lowbias32(h + 5u)) * 0.6f + 0.35f) : scale;
      out.push_back(tn::ParticleTransform(h, Point3(scale, scale, sz), p.position, look));
      // The shift by one keeps key 0 from giving the id 0.
      ids.push_back(p.key + 1);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["targets"] = static_cast<double>(out.size());
  state.counters["B/target"] = static_cast<double>(sizeof(Matrix3) + sizeof(uint64_t));
}

// The particles' triangle lists alone, without the mesh they become.
void BM_ParticleGeometryLists(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                              static_cast<size_t>(state.range(1)));
  Scene& s = Scene::At(static_cast<int>(state.range(0)));
  const auto& list = s.solver.fetchList;
  // TnFetchedParticles takes bare pointers, so the list is split into one array per field, and
  // these must outlive the loop. Filling them is not timed.
  std::vector<float> positions;
  std::vector<uint8_t> kinds;
  std::vector<uint64_t> keys;
  std::vector<uint32_t> colours;
  for (const auto& p : list) {
    positions.insert(positions.end(), p.position, p.position + 3);
    kinds.push_back(p.kind);
    keys.push_back(p.key);
    colours.push_back(p.colour);
  }
  TnFetchedParticles particles{positions.data(), kinds.data(), keys.data(), colours.data(),
                               static_cast<int>(list.size())};
  TnParticleLook look;
  look.renderDebris = look.renderDust = true;
  look.share = 1.0f;
  look.debrisScale = 0.3f;
  look.dustScale = 0.02f;
  std::vector<Point3> shard;
  DebrisShapeCorners(nullptr, shard);
  size_t faces = 0;
  for (auto _ : state) {
    // Fresh vectors on each pass, so their growth is part of the time, unlike in
    // BM_PlainTransforms.
    std::vector<Point3> corners, faceColours;
    std::vector<MtlID> ids;
    AppendParticleGeometry(particles, look, shard, {corners, ids, faceColours});
    // There is one material id per face, so their number is the face count.
    faces = ids.size();
    benchmark::DoNotOptimize(corners.data());
  }
  state.counters["faces"] = static_cast<double>(faces);
}

// VmHWM is the peak resident size in kB. Six characters skip the label, and stol passes over the
// blanks and stops at the unit. Without such a line the result is 0.
long ResidentPeakKB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// Writing 5 makes Linux set the peak back to the current resident size. If the file cannot be
// opened, the old peak stays and aboveMB shows only growth beyond it.
void ResetResidentPeak() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

void BM_RenderMeshParticles(benchmark::State& state) {
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                              static_cast<size_t>(state.range(1)));
  Scene& s = Scene::At(static_cast<int>(state.range(0)));
  View view;
  BOOL needDelete = FALSE;
  delete s.obj->GetRenderMesh(kTime, s.node, view, needDelete);  // simulated once
  long peakKB = 0, baseKB = 0;
  int faces = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The order matters: free heap pages go back to the system first, then the peak is reset, then
    // the base is read. Otherwise memory left from the last mesh would hide part of the new one's
    // growth.
    malloc_trim(0);
    ResetResidentPeak();
    baseKB = ResidentPeakKB();
    state.ResumeTiming();
    Mesh* m = s.obj->GetRenderMesh(kTime, s.node, view, needDelete);
    state.PauseTiming();
    peakKB = ResidentPeakKB();
    // A null mesh shows as -1 faces, which sets it apart from an empty one.
    faces = m ? m->getNumFaces() : -1;
    delete m;
    state.ResumeTiming();
  }
  state.counters["faces"] = faces;
  state.counters["peakMB"] = static_cast<double>(peakKB) / 1024.0;
  state.counters["aboveMB"] = static_cast<double>(peakKB - baseKB) / 1024.0;
}

}  // namespace

BENCHMARK(BM_UpdateRenderInstances)
    ->Args({1000000, 1})
    ->Args({1000000, 8})
    ->Args({3000000, 1})
    ->Args({3000000, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PlainTransforms)->Arg(1000000)->Arg(3000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParticleGeometryLists)
    ->Args({1000000, 1})
    ->Args({1000000, 8})
    ->Args({3000000, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The last count follows kParticleFaceBudget: a budget of 4008 would give 4000 / 4 + 1000 = 2000
// particles.
BENCHMARK(BM_RenderMeshParticles)
    ->Args({1000000, 8})
    ->Args({3000000, 8})
    ->Args({static_cast<int64_t>((kParticleFaceBudget - 8) / 4 + 1000), 8})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
