// BUILD RENDER SETUP over the animation range of a demo-like scene (240 frames, TN_BENCH_FRAMES
// sets another count; the tornado crossing the town's ground with lightning on, 0.2 M particles,
// volumes of 320 cells across) for V-Ray, beside its reference, ExportSequence alone on the same
// range and resolution. The set-up's two own parts run apart as well: the key lines of the flash
// light and the script (its text and its run, answered by a handler as the runner does). The
// storm cloud is off: its volumes would make the export, and so the reference, larger only.
//
// The machine is shared: run interleaved and compare the minima:
//   bench_rendersetup --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "export/SequenceExport.h"
#include "host/ClassDirectory.h"
#include "host/Max.h"
#include "host/MaxScript.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoObjClassDesc.h"
#include "plugin/TornadoParamIds.h"
#include "render/RenderSetup.h"
#include "render/RenderSetupScript.h"

namespace {

namespace fs = std::filesystem;

int FrameCount() {
  const char* v = std::getenv("TN_BENCH_FRAMES");
  const long n = v ? std::atol(v) : 240;
  return int(std::clamp(n, 1L, 100000L));
}

// The scene, saved so that the volumes go beside it.
struct Scene {
  Scene() {
    Interface* ip = GetCOREInterface();
    ip->FileReset(TRUE);
    host::ClassDirectory& dir = host::ClassDirectory::Instance();
    ClassDesc* cd = &TheTornadoObjClassDesc();
    if (!dir.Find(cd->SuperClassID(), cd->ClassID())) dir.Register(cd, L"bench");
    obj = static_cast<TornadoObj*>(static_cast<Animatable*>(cd->Create(FALSE)));
    node = ip->CreateObjectNode(obj, L"QuorvaneTornado001");
    const int last = FrameCount() - 1;
    const int tpf = GetTicksPerFrame();
    ip->SetAnimRange(Interval(0, last * tpf));
    AnimateOn();
    node->SetNodeTM(0, TransMatrix(Point3(-400, -250, 0)));
    node->SetNodeTM(last * tpf, TransMatrix(Point3(420, 280, 0)));
    AnimateOff();
    obj->pblock2->SetValue(tp::particlesM, 0, 0.2f);
    obj->pblock2->SetValue(tp::lightning, 0, 1);
    obj->pblock2->SetValue(tp::stormCloud, 0, 0);
    obj->pblock2->SetValue(tp::volumeRes, 0, 320);
    ip->SetCurrentRendererName(L"V-Ray 6");
    folder = platform::ToPath(platform::TempFolder()) /
             ("tn-bench-rendersetup-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::wstring path = platform::FromUtf8((folder / "town.qscene").string());
    ready = ip->SaveToFile(path.c_str());
    volumes = platform::FromUtf8((folder / "town_tornado").string());
    host::AddScriptHandler(L"VRayVolumeGrid", [](const std::wstring&) {
      host::ScriptReply r;
      r.result = host::ScriptValue::Text(L"ok");
      return r;
    });
  }
  ~Scene() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  TornadoObj* obj = nullptr;
  INode* node = nullptr;
  fs::path folder;
  std::wstring volumes;
  bool ready = false;
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

template <class Body>
void Run(benchmark::State& state, Body&& body) {
  Scene& s = TheScene();
  if (!s.ready) return state.SkipWithError("the scene could not be saved");
  for (auto _ : state) {
    host::ClearScriptLog();
    if (!body(s)) return state.SkipWithError("the run failed");
  }
  state.counters["frames"] = double(FrameCount());
}

// The set-up whole: folder, export, key lines, script.
void BM_RenderSetup(benchmark::State& state) {
  Run(state, [](Scene& s) {
    std::wstring report;
    return BuildRenderSetup(s.obj, 0, s.node, report);
  });
}

// The reference: the export alone into the same folder.
void BM_ExportSequence(benchmark::State& state) {
  Run(state, [](Scene& s) {
    std::wstring report;
    platform::CreateDirectoryPath(s.volumes);
    return ExportSequence(s.obj, true, s.volumes + L"/tornado.vdb", report);
  });
}

void BM_KeyLines(benchmark::State& state) {
  Run(state, [](Scene& s) {
    int lit = 0;
    return !RenderSetupKeyLines(*s.obj, s.node, s.obj->UnitsPerMetre(0), true, lit).empty();
  });
}

void BM_Script(benchmark::State& state) {
  Scene& s = TheScene();
  TnSetupScriptInput in;
  in.handle = s.node->GetHandle();
  in.folder = s.volumes;
  in.look = s.obj->ReadLookSettings(0);
  in.kind = RendererKindOf(L"V-Ray 6");
  int lit = 0;
  in.keyLines = RenderSetupKeyLines(*s.obj, s.node, 1.0f, true, lit);
  Run(state, [&in](Scene&) {
    const std::wstring text = RenderSetupScript(in);
    FPValue result;
    return ExecuteMAXScriptScript(text.c_str(), MAXScript::ScriptSource::NonEmbedded, TRUE,
                                  &result) != FALSE;
  });
}

BENCHMARK(BM_RenderSetup)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ExportSequence)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_KeyLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Script)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
