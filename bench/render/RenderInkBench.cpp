// RENDER INK FRAME on the demo's scene (its town, tornado path, camera and sun) at frame 50 and
// 1920 x 1080 in the three looks, on 1 and 8 threads, with the seconds of each stage: simulate,
// gather, volume, ink, write. Beside it, the matte gather of a scene of a million triangles and
// a plain loop that transforms the same triangles into the same records.
//
// The machine is shared: the matte figures run as interleaved repetitions (the default here);
// compare their minima.
#include <benchmark/benchmark.h>

#include "bench/InterleavedMain.h"
#include <tbb/global_control.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/DemoInk.h"
#include "app/DemoTown.h"
#include "app/SceneNodes.h"
#include "host/ClassDirectory.h"
#include "host/Max.h"
#include "host/TriObject.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "plugin/InkSceneWalk.h"
#include "plugin/RenderInkTimed.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoObjClassDesc.h"
#include "plugin/TornadoParamIds.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFrame = 50;
constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kMatteNodes = 100, kMatteSide = 50;  // 100 meshes of 2 x 50 x 100 triangles

std::unique_ptr<tbb::global_control> LimitThreads(int threads) {
  return std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                               static_cast<size_t>(threads));
}

void FreshScene() {
  Interface* ip = GetCOREInterface();
  ip->FileReset(TRUE);
  SetFrameRate(30);
  SetSystemUnitInfo(UNITS_METERS, 1.0f);
  host::ClassDirectory& dir = host::ClassDirectory::Instance();
  ClassDesc* cd = &TheTornadoObjClassDesc();
  if (!dir.Find(cd->SuperClassID(), cd->ClassID())) dir.Register(cd, L"bench");
}

// The demo's scene: its tornado path over frames 0 to 100, its town, camera and sun.
INode* DemoScene() {
  FreshScene();
  Interface* ip = GetCOREInterface();
  ip->SetAnimRange(Interval(0, 100 * GetTicksPerFrame()));
  INode* node = app::AddTornadoNode(ip, L"QuorvaneTornado001");
  const Point3 path[] = {{-400, -250, 0}, {-120, -40, 0}, {150, 60, 0}, {420, 280, 0}};
  AnimateOn();
  for (int k = 0; k < 4; ++k)
    node->SetNodeTM(k * 100 * GetTicksPerFrame() / 3, TransMatrix(path[k]));
  AnimateOff();
  app::LowerDemoParticles(node);
  app::AddDemoTown(ip);
  app::AddDemoCameraAndSun(ip, node, kFrame);
  return node;
}

void BM_DemoFrame(benchmark::State& state) {
  const int style = int(state.range(0));
  const auto limit = LimitThreads(int(state.range(1)));
  INode* node = DemoScene();
  TornadoObj* obj = TornadoOfNode(node);
  obj->pblock2->SetValue(tp::inkStyle, 0, style);
  INode* camera = GetCOREInterface()->GetINodeByName(app::kDemoCamera);
  const std::wstring out =
      platform::FromUtf8((fs::path(platform::ToUtf8(platform::TempFolder())) /
                          ("tn-bench-ink-" + std::to_string(::getpid()) + ".png"))
                             .string());
  TnInkFrameTimes sum;
  for (auto _ : state) {
    obj->InvalidateSimulation();  // every frame simulates from the start frame
    TnInkFrameTimes times;
    std::wstring report;
    if (!RenderInkTimed(*obj, kFrame * GetTicksPerFrame(), node, camera, kWidth, kHeight, L"storm",
                        out, report, &times)) {
      state.SkipWithError(platform::ToUtf8(report).c_str());
      break;
    }
    sum.simulate += times.simulate, sum.gather += times.gather, sum.volume += times.volume;
    sum.ink += times.ink, sum.write += times.write;
  }
  const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["simulate_s"] = sum.simulate / n;
  state.counters["gather_s"] = sum.gather / n;
  state.counters["volume_s"] = sum.volume / n;
  state.counters["ink_s"] = sum.ink / n;
  state.counters["write_s"] = sum.write / n;
  std::error_code ec;
  fs::remove(platform::ToPath(out), ec);
  GetCOREInterface()->FileReset(TRUE);
}

// A million triangles in the area box: 100 grids of 2 x 50 x 100 triangles, each node placed
// and turned by its own transform.
struct MatteScene {
  std::vector<INode*> nodes;
  MatteScene() {
    FreshScene();
    for (int i = 0; i < kMatteNodes; ++i) {
      auto* tri = new TriObject;
      Mesh& m = tri->GetMesh();
      const int cols = kMatteSide * 2 + 1, rows = kMatteSide + 1;
      m.setNumVerts(cols * rows);
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x)
          m.setVert(y * cols + x, Point3(float(x), float(y), float((x * 7 + y * 3) % 5)));
      m.setNumFaces(2 * (cols - 1) * (rows - 1));
      int f = 0;
      for (int y = 0; y + 1 < rows; ++y)
        for (int x = 0; x + 1 < cols; ++x) {
          const DWORD a = DWORD(y * cols + x), b = a + 1, c = a + DWORD(cols), d = c + 1;
          m.faces[f++].setVerts(a, b, d);
          m.faces[f++].setVerts(a, d, c);
        }
      INode* node = GetCOREInterface()->CreateObjectNode(tri, L"matte");
      Matrix3 tm = RotateZMatrix(0.01f * float(i));
      tm.SetTrans(Point3(float(i % 10) * 60.0f - 300.0f, float(i / 10) * 60.0f - 300.0f, 0));
      node->SetNodeTM(0, tm);
      nodes.push_back(node);
    }
  }
  static MatteScene& Get() {
    static MatteScene scene;
    return scene;
  }
};

InkSceneWalk MatteWalk() {
  InkSceneWalk w;
  w.centre[0] = 0.0f, w.centre[1] = 0.0f, w.centre[2] = 100.0f;
  w.areaHalf = 2000.0f;
  return w;
}

void BM_MatteGather(benchmark::State& state) {
  MatteScene::Get();
  for (auto _ : state) {
    InkSceneWalk w = MatteWalk();
    w.CollectMatteTriangles(GetCOREInterface()->GetRootNode());
    benchmark::DoNotOptimize(w.mattes.data());
    state.counters["triangles"] = double(w.mattes.size());
  }
}

// The reference: the same triangles transformed into the same records, nothing else asked.
void BM_PlainTransform(benchmark::State& state) {
  MatteScene& scene = MatteScene::Get();
  for (auto _ : state) {
    const InkSceneWalk ref = MatteWalk();
    std::vector<InkMatteTriangle> out;
    for (INode* node : scene.nodes) {
      const Matrix3 tm = node->GetObjTMAfterWSM(0);
      const Mesh& m = static_cast<TriObject*>(node->GetObjectRef())->GetMesh();
      for (int f = 0; f < m.getNumFaces(); ++f) {
        InkMatteTriangle t;
        float* p[3] = {t.p0, t.p1, t.p2};
        for (int k = 0; k < 3; ++k) {
          const Point3 v = m.getVert(int(m.faces[f].v[k])) * tm;
          p[k][0] = v.x - ref.centre[0], p[k][1] = v.y - ref.centre[1];
          p[k][2] = v.z - ref.centre[2];
        }
        t.layer = 0.0f;
        out.push_back(t);
      }
    }
    benchmark::DoNotOptimize(out.data());
    state.counters["triangles"] = double(out.size());
  }
}

BENCHMARK(BM_DemoFrame)
    ->ArgNames({"style", "threads"})
    ->Args({2, 8})
    ->Args({2, 1})
    ->Args({0, 8})
    ->Args({1, 8})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_MatteGather)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainTransform)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return tn::bench::RunInterleaved(argc, argv);
}
