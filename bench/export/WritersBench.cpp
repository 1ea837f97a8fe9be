// Throughput of the three file writers on a large frame, each beside a plain fwrite of the same
// bytes (the ceiling) and, for OpenVDB, beside the library's own writer on the same tree.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openvdb/io/File.h>
#include <openvdb/openvdb.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "export/PrtWriter.h"
#include "export/VdbWriter.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "render/PngSample.h"
#include "render/PngWriter.h"

namespace {

namespace fs = std::filesystem;

const fs::path& BenchFolder() {
  static const fs::path folder = [] {
    fs::path p = platform::ToPath(platform::TempFolder()) /
                 ("tn-bench-writers-" + std::to_string(::getpid()));
    fs::create_directories(p);
    return p;
  }();
  return folder;
}

std::wstring BenchFile(const std::string& name) {
  return platform::FromUtf8((BenchFolder() / name).string());
}

std::vector<char> ReadAll(const std::wstring& path) {
  std::ifstream in(platform::ToPath(path), std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every timed write starts with no dirty pages of earlier ones: otherwise a run pays for the
// writeback of the runs before it, and the order of the benchmarks decides the figures.
void SettleDisk(benchmark::State& state) {
  state.PauseTiming();
  ::sync();
  state.ResumeTiming();
}

// The ceiling: the finished file's bytes through one fopen/fwrite/fclose. With `replace`, the
// bytes go the way every writer's replace takes them: to a temporary that is synced, renamed over
// the target, and the folder synced after it (on ext4 the rename over an existing file also
// starts the new file's writeback).
void FwriteBytes(benchmark::State& state, const std::vector<char>& bytes, const std::string& name,
                 bool replace) {
  const std::string path = platform::ToUtf8(BenchFile(name));
  const std::string temp = path + ".tmp";
  const std::string folder = BenchFolder().string();
  for (auto _ : state) {
    SettleDisk(state);
    std::FILE* f = std::fopen((replace ? temp : path).c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
      state.SkipWithError("fwrite failed");
    }
    if (f && replace && (std::fflush(f) != 0 || ::fsync(::fileno(f)) != 0)) {
      state.SkipWithError("fsync failed");
    }
    if (f) std::fclose(f);
    if (replace && std::rename(temp.c_str(), path.c_str()) != 0) {
      state.SkipWithError("rename failed");
    }
    if (replace) {
      const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
      if (dir < 0 || ::fsync(dir) != 0) state.SkipWithError("folder fsync failed");
      if (dir >= 0) ::close(dir);
    }
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

// A 1920 x 1080 render: smooth colour with alpha falling off toward the edges.
struct PngFrame {
  static constexpr int kWidth = 1920, kHeight = 1080;
  std::vector<float> image;
  PngFrame() : image(size_t(4) * kWidth * kHeight) {
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        float* p = &image[size_t(4) * (size_t(y) * kWidth + size_t(x))];
        const float u = float(x) / kWidth, v = float(y) / kHeight;
        p[0] = u * u * 1.2f;
        p[1] = v * 0.8f + 0.05f * std::sin(40.0f * u);
        p[2] = 0.5f * (u + v);
        p[3] = std::fmax(0.0f, 1.0f - 2.0f * std::fabs(u - 0.5f));
      }
    }
  }
};
const PngFrame& Png() {
  static const PngFrame frame;
  return frame;
}

// One million particles, 48 MB of records.
const std::vector<PrtParticle>& Particles() {
  static const std::vector<PrtParticle> particles = [] {
    std::vector<PrtParticle> v(1000000);
    for (size_t i = 0; i < v.size(); ++i) {
      const float f = float(i);
      v[i] = {{std::sin(f), std::cos(f), f * 1e-4f},
              {1, 2, 3},
              {0.5f, 0.4f, 0.3f},
              0.5f,
              int(i % 3),
              int(i)};
    }
    return v;
  }();
  return particles;
}

// A funnel-shaped density like one export frame: 256 x 256 x 320 cells, about 8 million
// stored voxels.
struct VdbFrame {
  static constexpr int kNx = 256, kNy = 256, kNz = 320;
  VdbFloatTree tree;
  openvdb::FloatGrid::Ptr grid;
  VdbFrame() {
    openvdb::initialize();
    grid = openvdb::FloatGrid::create(0.0f);
    grid->setName("density");
    grid->setGridClass(openvdb::GRID_FOG_VOLUME);
    grid->setTransform(openvdb::math::Transform::createLinearTransform(0.5));
    auto accessor = grid->getAccessor();
    for (int z = 0; z < kNz; ++z) {
      const float radius = 20.0f + 0.3f * float(z);
      for (int y = 0; y < kNy; ++y) {
        for (int x = 0; x < kNx; ++x) {
          const float dx = float(x - kNx / 2), dy = float(y - kNy / 2);
          const float r = std::sqrt(dx * dx + dy * dy);
          if (r >= radius) continue;
          const float value = 1.0f - r / radius + 1e-3f;
          tree.SetVoxel(x - 128, y - 128, z, value);
          accessor.setValue(openvdb::Coord(x - 128, y - 128, z), value);
        }
      }
    }
  }
};
const VdbFrame& Vdb() {
  static const VdbFrame frame;
  return frame;
}
constexpr std::int32_t kBoxMin[3] = {-128, -128, 0};
constexpr std::int32_t kBoxMax[3] = {127, 127, 319};

void BM_PngWrite(benchmark::State& state) {
  const PngFrame& f = Png();
  const std::wstring path = BenchFile("frame.png");
  for (auto _ : state) {
    SettleDisk(state);
    if (!WritePng16(path, f.image, PngFrame::kWidth, PngFrame::kHeight)) {
      state.SkipWithError("WritePng16 failed");
    }
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(ReadAll(path).size()));
}

void BM_PngFwrite(benchmark::State& state) {
  const std::wstring path = BenchFile("frame-ref.png");
  WritePng16(path, Png().image, PngFrame::kWidth, PngFrame::kHeight);
  FwriteBytes(state, ReadAll(path), "frame-fwrite.png", state.range(0) == 1);
}

void BM_PrtWrite(benchmark::State& state) {
  const std::vector<PrtParticle>& p = Particles();
  const std::wstring path = BenchFile("frame.prt");
  for (auto _ : state) {
    SettleDisk(state);
    if (!WritePrt(path, p.data(), int(p.size()))) state.SkipWithError("WritePrt failed");
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(ReadAll(path).size()));
}

void BM_PrtFwrite(benchmark::State& state) {
  const std::wstring path = BenchFile("frame-ref.prt");
  WritePrt(path, Particles().data(), int(Particles().size()));
  FwriteBytes(state, ReadAll(path), "frame-fwrite.prt", state.range(0) == 1);
}

void BM_VdbWrite(benchmark::State& state) {
  const VdbFrame& f = Vdb();
  const std::wstring path = BenchFile("frame.vdb");
  for (auto _ : state) {
    SettleDisk(state);
    if (!WriteVdb(f.tree, path, 0.5, kBoxMin, kBoxMax)) state.SkipWithError("WriteVdb failed");
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(ReadAll(path).size()));
  state.counters["voxels"] = double(f.tree.VoxelCount());
}

void BM_VdbFwrite(benchmark::State& state) {
  const std::wstring path = BenchFile("frame-ref.vdb");
  WriteVdb(Vdb().tree, path, 0.5, kBoxMin, kBoxMax);
  FwriteBytes(state, ReadAll(path), "frame-fwrite.vdb", state.range(0) == 1);
}

// The library's writer on the same voxels; arg 0: the same encoding as ours (active-mask
// compression only), arg 1: the library's default compression.
void BM_VdbOpenVdbWrite(benchmark::State& state) {
  const VdbFrame& f = Vdb();
  const std::string path = platform::ToUtf8(BenchFile("frame-openvdb.vdb"));
  const bool plain = state.range(0) == 0;
  for (auto _ : state) {
    SettleDisk(state);
    openvdb::io::File file(path);
    if (plain) file.setCompression(openvdb::io::COMPRESS_ACTIVE_MASK);
    file.write({f.grid});
    file.close();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fs::file_size(path)));
}

// Filling the tree voxel by voxel, as the sequence export does from its density grid.
void BM_VdbFill(benchmark::State& state) {
  for (auto _ : state) {
    SettleDisk(state);
    VdbFloatTree tree;
    for (int z = 0; z < 320; ++z) {
      for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
          if (((x * 7 + y * 13 + z) & 3) != 0) tree.SetVoxel(x, y, z, 0.5f);
        }
      }
    }
    benchmark::DoNotOptimize(tree.VoxelCount());
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 256 * 256 * 320);
}

// The pieces of the PNG writer's work, in bytes of image data per second.
void BM_PngEncodeSamples(benchmark::State& state) {
  const PngFrame& f = Png();
  std::vector<unsigned char> out(size_t(8) * PngFrame::kWidth * PngFrame::kHeight);
  for (auto _ : state) {
    PngEncodeRgba16(f.image.data(), size_t(PngFrame::kWidth) * PngFrame::kHeight, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(out.size()));
}

void BM_Crc32(benchmark::State& state) {
  const std::vector<char> data(size_t(16) << 20, 'x');
  for (auto _ : state) benchmark::DoNotOptimize(Crc32Update(data.data(), data.size(), ~0u));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
}

void BM_Adler32(benchmark::State& state) {
  const std::vector<char> data(size_t(16) << 20, 'x');
  for (auto _ : state) benchmark::DoNotOptimize(Adler32Update(data.data(), data.size(), 1));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(data.size()));
}

// The machine is shared: the fastest repetition is the least disturbed one.
double MinOf(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

BENCHMARK(BM_PngEncodeSamples)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Adler32)->Unit(benchmark::kMillisecond);
void Timed(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", MinOf);
}

BENCHMARK(BM_PngWrite)->Apply(Timed);
BENCHMARK(BM_PngFwrite)->ArgName("replace")->Arg(0)->Arg(1)->Apply(Timed);
BENCHMARK(BM_PrtWrite)->Apply(Timed);
BENCHMARK(BM_PrtFwrite)->ArgName("replace")->Arg(0)->Arg(1)->Apply(Timed);
BENCHMARK(BM_VdbWrite)->Apply(Timed);
BENCHMARK(BM_VdbFwrite)->ArgName("replace")->Arg(0)->Arg(1)->Apply(Timed);
BENCHMARK(BM_VdbOpenVdbWrite)->ArgName("zip")->Arg(0)->Arg(1)->Apply(Timed);
BENCHMARK(BM_VdbFill)->Apply(Timed);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(BenchFolder(), ec);
  return 0;
}
