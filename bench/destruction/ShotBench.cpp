// BUILD SHOT on an empty scene against BUILD DESTRUCTION alone on the same town. The runner's
// answer to the shot's scene step builds the demo town; BM_ShotSceneStep times that step alone,
// BM_Shot the whole shot (preset, scene step, destruction, renderer text), BM_DestructionAlone
// the destruction of the town the scene step left under the shot's preset (both made
// beforehand, untimed). The shot's rest is BM_Shot - BM_ShotSceneStep - BM_DestructionAlone;
// the goal is BM_Shot at most 1.1 x BM_DestructionAlone. The own road builds (destructEngine 0).
//
// The machine is shared: the defaults run interleaved repetitions; compare the minima.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/ShotScripts.h"
#include "bench/InterleavedMain.h"
#include "destruction/BuildShot.h"
#include "destruction/ShotPreset.h"
#include "destruction/ShotScripts.h"
#include "host/ClassDirectory.h"
#include "host/Max.h"
#include "host/MaxScript.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoObjClassDesc.h"
#include "plugin/TornadoParamIds.h"

namespace {

using Clock = std::chrono::steady_clock;

struct ShotScene {
  TornadoObj* obj = nullptr;
  INode* node = nullptr;
};

// A scene of only a tornado on the own road.
ShotScene EmptyScene() {
  host::ClassDirectory& dir = host::ClassDirectory::Instance();
  ClassDesc* cd = &TheTornadoObjClassDesc();
  if (!dir.Find(cd->SuperClassID(), cd->ClassID())) dir.Register(cd, L"bench");
  static std::vector<int> handlers;
  if (handlers.empty()) app::RegisterShotScripts(handlers);
  Interface* ip = GetCOREInterface();
  ip->FileReset(TRUE);
  host::ClearScriptLog();
  ShotScene s;
  s.obj = static_cast<TornadoObj*>(static_cast<Animatable*>(cd->Create(FALSE)));
  s.node = ip->CreateObjectNode(s.obj, L"tornado");
  s.obj->pblock2->SetValue(tp::destructEngine, 0, 0);
  return s;
}

void RunSceneStep(const ShotScene& s) {
  FPValue result;
  ExecuteMAXScriptScript(ShotSceneScript(s.node->GetHandle()).c_str(),
                         MAXScript::ScriptSource::NonEmbedded, TRUE, &result);
}

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

void BM_ShotSceneStep(benchmark::State& state) {
  for (auto _ : state) {
    const ShotScene s = EmptyScene();
    const Clock::time_point t0 = Clock::now();
    RunSceneStep(s);
    state.SetIterationTime(Seconds(t0));
  }
}

void BM_Shot(benchmark::State& state) {
  for (auto _ : state) {
    const ShotScene s = EmptyScene();
    std::wstring reply;
    const Clock::time_point t0 = Clock::now();
    tn::BuildShot(s.obj, 0, s.node, reply);
    state.SetIterationTime(Seconds(t0));
  }
}

void BM_DestructionAlone(benchmark::State& state) {
  for (auto _ : state) {
    const ShotScene s = EmptyScene();
    // The shot's own preset and town, so that both build the same destruction.
    ApplyShotPreset(*s.obj, 0, 0);
    RunSceneStep(s);
    std::wstring report;
    const Clock::time_point t0 = Clock::now();
    s.obj->BuildDestruction(GetCOREInterface()->GetAnimRange().Start(), s.node, report, true);
    state.SetIterationTime(Seconds(t0));
  }
}

double MinOf(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

void Timed(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseManualTime()->ComputeStatistics("min", MinOf);
}

BENCHMARK(BM_ShotSceneStep)->Apply(Timed);
BENCHMARK(BM_Shot)->Apply(Timed);
BENCHMARK(BM_DestructionAlone)->Apply(Timed);

}  // namespace

int main(int argc, char** argv) {
  return tn::bench::RunInterleaved(argc, argv);
}
