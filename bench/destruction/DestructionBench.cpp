// The destruction's cache file and playback at the size of a large build: 60,000 pieces of 300
// triangles with map coordinates and a track each (TN_BENCH_PIECES sets another count). The
// cache's write and read run beside a plain fwrite and fread of as many bytes, the playback at 1
// and 8 threads beside a plain loop that moves the same corners by one matrix, and the key
// beside one read of the simulation settings (it reads nine of those).
//
// The machine is shared: run with --benchmark_repetitions and interleaving (the defaults here)
// and compare the minima.
#include <benchmark/benchmark.h>

#include "bench/InterleavedMain.h"
#include <tbb/global_control.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "destruction/DestructionKey.h"
#include "destruction/Playback.h"
#include "destruction/TndcFile.h"
#include "host/ClassDirectory.h"
#include "host/Max.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoObjClassDesc.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTriangles = 300;
constexpr int kTrackFrames = 12;

size_t PieceCount() {
  const char* v = std::getenv("TN_BENCH_PIECES");
  const long n = v ? std::atol(v) : 60000;
  return size_t(std::max(1L, n));
}

const fs::path& BenchFolder() {
  static const fs::path folder = [] {
    fs::path p = platform::ToPath(platform::TempFolder()) /
                 ("tn-bench-destruction-" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  return folder;
}

std::wstring BenchFile(const std::string& name) {
  return platform::FromUtf8((BenchFolder() / name).string());
}

// A build's worth of pieces: small closed shells of 300 triangles around a grid of centres,
// breaking over the range with a track to its end.
TnDestruct MakeDestruction(size_t pieces) {
  TnDestruct d;
  d.firstFrame = 0;
  d.lastFrame = 2 * kTrackFrames;
  d.pieces.resize(pieces);
  for (size_t i = 0; i < pieces; ++i) {
    TnPiece& p = d.pieces[i];
    p.node = uint32_t(1 + i / 50);
    const Point3 c(float(i % 250) * 3.0f, float(i / 250) * 3.0f, 0.5f);
    p.restPosition = c;
    p.corners.resize(3 * kTriangles);
    p.cornerUvw.resize(3 * kTriangles);
    for (size_t k = 0; k < p.corners.size(); ++k) {
      const float a = float(k) * 0.0211f;
      p.corners[k] = c + Point3(std::sin(a), std::cos(a), float(k % 7) * 0.1f);
      p.cornerUvw[k] = Point3(float(k % 3) * 0.5f, float(k % 5) * 0.25f, 0.0f);
    }
    p.materialIds.assign(kTriangles, uint16_t(10 + i % 4));
    p.surfaceTriangles = kTriangles;
    p.breakFrame = int32_t(i % kTrackFrames);
    for (int f = p.breakFrame; f <= d.lastFrame; ++f) {
      const float s = std::sin(0.05f * float(f)), co = std::cos(0.05f * float(f));
      p.track.insert(p.track.end(), {c.x + f, c.y, c.z + 0.2f * f, 0.0f, 0.0f, s, co});
    }
    d.triangles += kTriangles;
  }
  for (const TnPiece& p : d.pieces) {
    auto it = d.firstBreak.find(p.node);
    if (it == d.firstBreak.end() || p.breakFrame < it->second) d.firstBreak[p.node] = p.breakFrame;
  }
  return d;
}

const TnDestruct& Big() {
  static const TnDestruct d = MakeDestruction(PieceCount());
  return d;
}

// Playback needs no 1.3 GB of output per call to show its rate per corner.
const TnDestruct& Shown() {
  static const TnDestruct d = MakeDestruction(std::min<size_t>(PieceCount(), 6000));
  return d;
}

// The cache of the big destruction, written once for the readers.
const std::wstring& CacheFile() {
  static const std::wstring path = [] {
    const std::wstring p = BenchFile("destruction.tdc");
    platform::AtomicFile f;
    tn::TndcAtomicSink sink(f);
    if (!f.Open(p) || !tn::WriteTndc(sink, 1, Big(), {}, {}) || !f.Commit()) std::abort();
    return p;
  }();
  return path;
}

uint64_t CacheBytes() { return uint64_t(fs::file_size(platform::ToPath(CacheFile()))); }

// Every timed write starts with no dirty pages of earlier ones.
void SettleDisk(benchmark::State& state) {
  state.PauseTiming();
  ::sync();
  state.ResumeTiming();
}

void BM_TndcWrite(benchmark::State& state) {
  const TnDestruct& d = Big();
  const std::wstring path = BenchFile("write.tdc");
  for (auto _ : state) {
    SettleDisk(state);
    platform::AtomicFile f;
    tn::TndcAtomicSink sink(f);
    if (!f.Open(path) || !tn::WriteTndc(sink, 1, d, {}, {}) || !f.Commit())
      state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(CacheBytes()));
}

// The reference: the same bytes from where they lie, through fopen, plain fwrites (the pieces'
// own memory for their fixed parts, their arrays as they are), fclose and a rename over the
// target, as every safe writer does; no encoding and no checks.
void BM_Fwrite(benchmark::State& state) {
  const TnDestruct& d = Big();
  const std::string path = platform::ToUtf8(BenchFile("fwrite.bin"));
  const std::string temp = path + ".tmp";
  uint64_t written = 0;
  for (auto _ : state) {
    SettleDisk(state);
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
      state.SkipWithError("fopen failed");
      break;
    }
    written = 0;
    auto put = [&](const void* data, size_t n) { written += std::fwrite(data, 1, n, f); };
    const uint8_t header[tn::kTndcHeaderBytes] = {};
    put(header, sizeof header);
    for (const TnPiece& p : d.pieces) {
      put(&p, tn::kTndcPieceFixedBytes);
      const uint64_t counts[4] = {p.corners.size(), p.materialIds.size(), p.cornerUvw.size(),
                                  p.track.size()};
      put(&counts[0], 8);
      put(p.corners.data(), 12 * p.corners.size());
      put(&counts[1], 8);
      put(p.materialIds.data(), 2 * p.materialIds.size());
      put(&counts[2], 8);
      put(p.cornerUvw.data(), 12 * p.cornerUvw.size());
      put(&counts[3], 8);
      put(p.track.data(), 4 * p.track.size());
    }
    const uint64_t pairs = d.firstBreak.size(), empty[3] = {};
    put(&pairs, 8);
    for (const auto& pair : d.firstBreak) put(&pair, 8);
    put(empty, sizeof empty);
    if (std::fclose(f) != 0 || std::rename(temp.c_str(), path.c_str()) != 0)
      state.SkipWithError("fwrite failed");
  }
  if (written != CacheBytes()) state.SkipWithError("not the cache's byte count");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(CacheBytes()));
}

void BM_TndcRead(benchmark::State& state) {
  const std::wstring& path = CacheFile();
  for (auto _ : state) {
    tn::TndcFileSource in;
    tn::TnCachedDestruction out;
    if (!in.Open(path) || !tn::ReadTndc(in, 1, out, nullptr)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(out.destruct.get());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(CacheBytes()));
}

// The ceiling: the whole file with one fread into a fresh buffer (which, like the reader's
// arrays, is new memory every time).
void BM_Fread(benchmark::State& state) {
  const std::string path = platform::ToUtf8(CacheFile());
  const uint64_t total = CacheBytes();
  for (auto _ : state) {
    std::unique_ptr<char[]> buffer(new char[size_t(total)]);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f || std::fread(buffer.get(), 1, size_t(total), f) != total)
      state.SkipWithError("fread failed");
    if (f) std::fclose(f);
    benchmark::DoNotOptimize(buffer.get());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(total));
}

struct Output {
  std::vector<Point3> corners, uvw;
  std::vector<uint16_t> ids;
};

void BM_PiecesAtFrame(benchmark::State& state) {
  const TnDestruct& d = Shown();
  tbb::global_control threads(tbb::global_control::max_allowed_parallelism,
                              size_t(state.range(0)));
  const Matrix3 toObject = Inverse(TransMatrix(Point3(10, 20, 0)));
  Output out;
  for (auto _ : state) {
    out.corners.clear();
    out.ids.clear();
    out.uvw.clear();
    tn::AppendPiecesAtFrame(d, 2 * kTrackFrames - 3, toObject, out.corners, out.ids, out.uvw);
    benchmark::DoNotOptimize(out.corners.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(out.corners.size()));
}

// The reference: the same corners moved by one matrix in a plain loop on one thread.
void BM_PlainCornerLoop(benchmark::State& state) {
  const TnDestruct& d = Shown();
  const Matrix3 m = RotateZMatrix(0.3f) * Inverse(TransMatrix(Point3(10, 20, 0)));
  Output out;
  size_t corners = 0;
  for (auto _ : state) {
    out.corners.clear();
    for (const TnPiece& p : d.pieces)
      for (const Point3& c : p.corners) out.corners.push_back((c - p.restPosition) * m);
    corners = out.corners.size();
    benchmark::DoNotOptimize(out.corners.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(corners));
}

struct KeyScene {
  TornadoObj* obj = nullptr;
  INode* node = nullptr;
  KeyScene() {
    host::ClassDirectory& dir = host::ClassDirectory::Instance();
    ClassDesc* cd = &TheTornadoObjClassDesc();
    if (!dir.Find(cd->SuperClassID(), cd->ClassID())) dir.Register(cd, L"bench");
    SetFrameRate(30);
    Interface* ip = GetCOREInterface();
    ip->SetAnimRange(Interval(0, 100 * GetTicksPerFrame()));
    obj = static_cast<TornadoObj*>(static_cast<Animatable*>(cd->Create(FALSE)));
    node = ip->CreateObjectNode(obj, L"tornado");
    AnimateOn();
    node->SetNodeTM(0, TransMatrix(Point3(0, 0, 0)));
    node->SetNodeTM(100 * GetTicksPerFrame(), TransMatrix(Point3(300, 40, 0)));
    AnimateOff();
  }
};
KeyScene& Scene() {
  static KeyScene scene;
  return scene;
}

void BM_DestructionKey(benchmark::State& state) {
  KeyScene& s = Scene();
  for (auto _ : state) benchmark::DoNotOptimize(tn::DestructionKey(s.node));
}

void BM_ReadSimSettings(benchmark::State& state) {
  KeyScene& s = Scene();
  for (auto _ : state) {
    tn::VortexParams v;
    TnParticleSettings p;
    TnGridSettings g;
    TnViewSettings w;
    s.obj->ReadSimSettings(50 * GetTicksPerFrame(), s.node, v, p, g, w);
    benchmark::DoNotOptimize(v);
  }
}

double MinOf(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void Timed(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", MinOf);
}

BENCHMARK(BM_TndcWrite)->Apply(Timed)->Iterations(1);
BENCHMARK(BM_Fwrite)->Apply(Timed)->Iterations(1);
BENCHMARK(BM_TndcRead)->Apply(Timed)->Iterations(1);
BENCHMARK(BM_Fread)->Apply(Timed)->Iterations(1);
BENCHMARK(BM_PiecesAtFrame)->ArgName("threads")->Arg(1)->Arg(8)->Apply(Timed);
BENCHMARK(BM_PlainCornerLoop)->Apply(Timed);
BENCHMARK(BM_DestructionKey)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", MinOf);
BENCHMARK(BM_ReadSimSettings)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", MinOf);

}  // namespace

int main(int argc, char** argv) {
  const int status = tn::bench::RunInterleaved(argc, argv);
  std::error_code ec;
  fs::remove_all(BenchFolder(), ec);
  return status;
}
