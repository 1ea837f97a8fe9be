// The sequence export through the tornado object and a fake solver; every file is read back by
// a PRT parser written here from the format, or by OpenVDB.
#include "export/SequenceExport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "export/SequenceFileName.h"
#include "host/Max.h"
#include "platform/Keyboard.h"
#include "platform/Text.h"
#include "plugin/SolverSeam.h"
#include "plugin/TornadoParamIds.h"
#include "tests/export/TestFiles.h"
#include "tests/export/VdbRead.h"
#include "tests/plugin/FakeSolver.h"
#include "tests/plugin/PluginFixture.h"
#include "tests/support/TempDir.h"

namespace {

using tn::test::Bytes;
using tn::test::FakeSolver;
using tn::test::LoadLE32;
using tn::test::LoadLE64;
using tn::test::ReadDensity;

// One record of a PRT file as the channel table places it.
struct PrtRecord {
  // Each component is four bytes wide, which lets ReadPrt copy 4 * arity bytes into a field found
  // by its offset.
  float position[3], velocity[3], colour[3], age;
  int32_t mtlIndex, id;
};

// Reads a PRT file by its format: header, the six channels by name and offset, the zlib stream.
std::vector<PrtRecord> ReadPrt(const std::filesystem::path& path) {
  std::vector<PrtRecord> out;
  const Bytes f = tn::test::ReadBytes(path);
  const unsigned char magic[8] = {0xC0, 0x50, 0x52, 0x54, 0x0D, 0x0A, 0x1A, 0x0A};
  EXPECT_GE(f.size(), 332u + 11u) << path;
  // EXPECT_GE above does not stop the function, so this check must return before the fixed offsets
  // are read. 343 bytes is the smallest file: 332 of header and 11 of empty stream.
  if (f.size() < 343 || std::memcmp(f.data(), magic, 8) != 0) {
    ADD_FAILURE() << path << " is no PRT file";
    return out;
  }
  EXPECT_EQ(LoadLE32(&f[8]), 56u);
  EXPECT_STREQ(reinterpret_cast<const char*>(&f[12]), "Extensible Particle Format");
  EXPECT_EQ(LoadLE32(&f[44]), 1u);
  const uint64_t count = LoadLE64(&f[48]);
  EXPECT_EQ(LoadLE32(&f[56]), 4u);
  EXPECT_EQ(LoadLE32(&f[60]), 6u);
  EXPECT_EQ(LoadLE32(&f[64]), 44u);
  struct Channel {
    const char* name;
    uint32_t type, arity;
    size_t field;
  };
  const Channel expected[6] = {{"Position", 4, 3, offsetof(PrtRecord, position)},
                               {"Velocity", 4, 3, offsetof(PrtRecord, velocity)},
                               {"Color", 4, 3, offsetof(PrtRecord, colour)},
                               {"Age", 4, 1, offsetof(PrtRecord, age)},
                               {"MtlIndex", 1, 1, offsetof(PrtRecord, mtlIndex)},
                               {"ID", 1, 1, offsetof(PrtRecord, id)}};
  // Filled from the file and not assumed, so the records are decoded at the positions the file
  // itself declares.
  uint32_t offsets[6];
  for (int c = 0; c < 6; ++c) {
    const unsigned char* d = &f[68 + 44 * size_t(c)];
    EXPECT_STREQ(reinterpret_cast<const char*>(d), expected[c].name);
    EXPECT_EQ(LoadLE32(d + 32), expected[c].type);
    EXPECT_EQ(LoadLE32(d + 36), expected[c].arity);
    offsets[c] = LoadLE32(d + 40);
  }
  // The spare byte keeps the buffer non-empty for a frame without particles. It also exposes a
  // stream that is one byte too long, since the length would then differ from count * 48.
  std::vector<unsigned char> data(size_t(count) * 48 + 1);
  uLongf length = uLongf(data.size());
  EXPECT_EQ(uncompress(data.data(), &length, &f[332], uLong(f.size() - 332)), Z_OK) << path;
  EXPECT_EQ(length, count * 48);
  out.resize(size_t(count));
  for (size_t i = 0; i < out.size(); ++i) {
    for (int c = 0; c < 6; ++c) {
      std::memcpy(reinterpret_cast<char*>(&out[i]) + expected[c].field, &data[i * 48 + offsets[c]],
                  4 * expected[c].arity);
    }
  }
  return out;
}

// Counts the logged prompt events of the given kind, pushes or pops, since the last ClearRecords.
int Pushes(host::PromptEvent::Kind kind) {
  int n = 0;
  for (const host::PromptEvent& e : GetCOREInterface()->PromptLog()) n += e.kind == kind;
  return n;
}

// Sets up a tornado object driven by the fake solver, with a four-frame range whose export starts
// at frame 1. By default the storm is off, so a test that needs cloud output switches it on
// itself.
class SequenceExport : public tn::test::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // Set before the tornado is created, so the object finds the fake from the start.
    tn::SetActiveSolver(&solver);
    obj = NewTornado(&node);
    obj->pblock2->SetValue(tp::viewportPointsM, 0, 0.001f);
    // The value is in millions: 0.002 allows 2000 particles.
    obj->pblock2->SetValue(tp::particlesM, 0, 0.002f);  // room for the fake's 1000
    obj->pblock2->SetValue(tp::stormCloud, 0, 0);
    obj->pblock2->SetValue(tp::units, 0, 0);
    obj->pblock2->SetValue(tp::startFrame, 0, 1);
    obj->pblock2->SetValue(tp::volumeRes, 0, 16);  // the smallest the range allows
    SetSystemUnitInfo(UNITS_CENTIMETERS, 1.0f);  // 100 scene units a metre
    Ip()->SetAnimRange(Interval(Frame(0), Frame(3)));
    solver.particlesPerFetch = 1000;
    // Drops what the setup itself logged, so the tests see only the prompt events of the export.
    Ip()->ClearRecords();
  }
  // The Esc hook is global and would otherwise stop exports in later tests. The simulation is
  // destroyed through the fake and its pointer cleared while the solver is still active; only then
  // does the base class tear down.
  void TearDown() override {
    platform::SetEscHook({});
    if (obj->sim) solver.DestroySim(obj->sim);
    obj->sim = nullptr;
    PluginTest::TearDown();
    tn::SetActiveSolver(nullptr);
  }

  std::wstring Path(const char* leaf) const { return dir.Wide(leaf); }
  // Asks the exporter's own naming function for the path, so the tests follow its numbering.
  // CloudFile does the same for the separate cloud volumes.
  std::filesystem::path FrameFile(const char* leaf, int frame) const {
    return std::filesystem::path(platform::ToUtf8(SequenceFileName(Path(leaf), frame)));
  }
  std::filesystem::path CloudFile(const char* leaf, int frame) const {
    return std::filesystem::path(platform::ToUtf8(CloudSequenceFileName(Path(leaf), frame)));
  }

  FakeSolver solver;
  TornadoObj* obj = nullptr;
  INode* node = nullptr;
  tn::test::TempDir dir;
};

TEST_F(SequenceExport, ParticleFramesReadBackInSceneUnits) {
  std::wstring report;
  ASSERT_TRUE(ExportSequence(obj, false, Path("dust.prt"), report));
  // Three frames of 1000 particles are 0.003 million, which prints as 0.0. The second line is the
  // first file written.
  EXPECT_EQ(report, L"3 .prt files, 0.0 M particles\n" + SequenceFileName(Path("dust.prt"), 1));
  EXPECT_FALSE(std::filesystem::exists(FrameFile("dust.prt", 0)));  // before the start frame
  for (int f = 1; f <= 3; ++f) {
    const std::vector<PrtRecord> records = ReadPrt(FrameFile("dust.prt", f));
    ASSERT_EQ(records.size(), 1000u) << f;
    // Samples both ends and the middle; record i must hold particle i, as the fetch order is kept.
    for (int i : {0, 1, 2, 500, 999}) {
      const FakeSolver::Particle p = FakeSolver::FakeParticle(i, f);  // one step a frame
      const PrtRecord& r = records[size_t(i)];
      for (int a = 0; a < 3; ++a) {
        EXPECT_FLOAT_EQ(r.position[a], p.position[a] * 100.0f) << f << " " << i;
        EXPECT_FLOAT_EQ(r.velocity[a], p.velocity[a] * 100.0f) << f << " " << i;
      }
      EXPECT_EQ(r.colour[0], float((p.colour >> 16) & 255) / 255.0f);
      EXPECT_EQ(r.colour[1], float((p.colour >> 8) & 255) / 255.0f);
      EXPECT_EQ(r.colour[2], float(p.colour & 255) / 255.0f);
      EXPECT_EQ(r.age, p.age);
      EXPECT_EQ(r.mtlIndex, p.kind);
      EXPECT_EQ(r.id, i);
    }
  }
  // Progress on the prompt line, popped at the end.
  const auto& log = Ip()->PromptLog();
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(log.front().kind, host::PromptEvent::Kind::Push);
  EXPECT_EQ(log.front().text, L"QuorvaneTornado: exporting... (Esc stops)");
  // The last event is the pop, so the final progress text is the one before it.
  EXPECT_EQ(log[log.size() - 2].text, L"QuorvaneTornado: exported frame 3 / 3");
  EXPECT_EQ(log.back().kind, host::PromptEvent::Kind::Pop);
}

TEST_F(SequenceExport, StormCloudPointsFollowTheParticles) {
  obj->pblock2->SetValue(tp::stormCloud, 0, 1);
  // Also in millions: 0.0002 asks for about 200 points, enough for the check for more than 100
  // below.
  obj->pblock2->SetValue(tp::stormPointsM, 0, 0.0002f);
  Ip()->SetAnimRange(Interval(Frame(0), Frame(1)));
  std::wstring report;
  ASSERT_TRUE(ExportSequence(obj, false, Path("storm.prt"), report)) << report;
  const std::vector<PrtRecord> records = ReadPrt(FrameFile("storm.prt", 1));
  // The cache still holds the cloud of the last exported frame, here the only one, so its size
  // tells how many records follow the 1000 particles.
  const size_t cloud = obj->cloudCache.PointCount();
  ASSERT_GT(cloud, 100u);
  ASSERT_EQ(records.size(), 1000u + cloud);
  // Cloud points carry on the ids from 1000 and share one material, 3, which tells them apart from
  // the simulated particles.
  for (size_t k = 1000; k < records.size(); ++k) {
    const PrtRecord& r = records[k];
    EXPECT_EQ(r.id, int32_t(k));
    EXPECT_EQ(r.mtlIndex, 3);
    EXPECT_EQ(r.age, 0.0f);
    for (float v : r.velocity) EXPECT_EQ(v, 0.0f);
    for (float c : r.colour) EXPECT_TRUE(c >= 0.0f && c <= 1.0f);
  }
  EXPECT_EQ(report, L"1 .prt files, 0.0 M particles\n" + SequenceFileName(Path("storm.prt"), 1));
}

TEST_F(SequenceExport, FrameWithoutParticlesIsAnEmptyPrt) {
  // A frame without particles still gets its file, so the sequence has no gaps in its numbering.
  solver.particlesPerFetch = 0;
  std::wstring report;
  ASSERT_TRUE(ExportSequence(obj, false, Path("none.prt"), report)) << report;
  for (int f = 1; f <= 3; ++f) {
    EXPECT_EQ(std::filesystem::file_size(FrameFile("none.prt", f)), 343u);
    EXPECT_TRUE(ReadPrt(FrameFile("none.prt", f)).empty());
  }
  EXPECT_EQ(report.substr(0, 30), L"3 .prt files, 0.0 M particles\n");
}

TEST_F(SequenceExport, VolumeFramesReadBackThroughOpenVdb) {
  std::wstring report;
  ASSERT_TRUE(ExportSequence(obj, true, Path("fog.vdb"), report)) << report;
  // Read after the export, because origin, cell size and layer count describe the grid the fake
  // has just splatted.
  const float* o = solver.splatOrigin;
  const double cell = solver.splatCell;
  const int n = 16, nz = solver.splatLayers;
  uint64_t total = 0;
  for (int f = 1; f <= 3; ++f) {
    EXPECT_FALSE(std::filesystem::exists(CloudFile("fog.vdb", f)));  // the storm is off
    const openvdb::FloatGrid::Ptr grid = ReadDensity(FrameFile("fog.vdb", f));
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->getGridClass(), openvdb::GRID_FOG_VOLUME);
    EXPECT_DOUBLE_EQ(grid->voxelSize()[0], cell * 100.0);
    // The stored box gives the index of the first cell, so grid cell (x, y, z) is looked up at lo
    // + (x, y, z).
    const openvdb::Vec3i lo = grid->metaValue<openvdb::Vec3i>("file_bbox_min");
    const openvdb::Vec3i hi = grid->metaValue<openvdb::Vec3i>("file_bbox_max");
    uint64_t above = 0;
    const auto access = grid->getConstAccessor();
    for (int z = 0; z < nz; ++z)
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
          const float v = FakeSolver::FakeDensity(x, y, z, f);
          const openvdb::Coord c(lo.x() + x, lo.y() + y, lo.z() + z);
          // The comparison is strict: a density of exactly 1e-4 stays inactive, as in the tree
          // fill. Inactive cells are skipped before their value is compared.
          EXPECT_EQ(access.isValueOn(c), v > 1e-4f) << c;
          if (v <= 1e-4f) continue;
          ++above;
          EXPECT_EQ(access.getValue(c), v);
          // The voxel's centre is its cell's centre.
          const openvdb::Vec3d w = grid->indexToWorld(c);
          const double centre[3] = {(o[0] + (x + 0.5) * cell) * 100.0,
                                    (o[1] + (y + 0.5) * cell) * 100.0,
                                    (o[2] + (z + 0.5) * cell) * 100.0};
          // The tolerance is a ten-thousandth of a voxel edge, so a shift by half a cell, from
          // corner to centre, would fail.
          for (int a = 0; a < 3; ++a) EXPECT_NEAR(w[a], centre[a], 1e-4 * cell * 100.0) << c;
        }
    // Equal counts show that no active voxel lies outside the cells visited above.
    EXPECT_EQ(grid->activeVoxelCount(), above);
    // Both ends of the box are inclusive, so 16 cells span a difference of 15.
    EXPECT_EQ(hi - lo, openvdb::Vec3i(n - 1, n - 1, nz - 1));
    EXPECT_EQ(lo, openvdb::Vec3i(int(std::floor(o[0] / cell)), int(std::floor(o[1] / cell)),
                                 int(std::floor(o[2] / cell))));
    total += above;
  }
  // The voxel count in the report is the sum over all frames, not that of the last one.
  EXPECT_EQ(report, platform::FormatW(L"3 .vdb files, %.1f M voxels\n", double(total) / 1e6) +
                        SequenceFileName(Path("fog.vdb"), 1));
}

TEST_F(SequenceExport, StormCloudGetsItsOwnVolumeFile) {
  obj->pblock2->SetValue(tp::stormCloud, 0, 1);
  obj->pblock2->SetValue(tp::stormPointsM, 0, 0.0002f);
  Ip()->SetAnimRange(Interval(Frame(0), Frame(1)));
  solver.splatCell = 200.0f;  // the coarsest cloud bake, 64 cells across
  std::wstring report;
  ASSERT_TRUE(ExportSequence(obj, true, Path("tornado_density.vdb"), report)) << report;
  // The cloud suffix goes before the frame number, which is padded to four digits.
  EXPECT_EQ(CloudFile("tornado_density.vdb", 1).filename(), "tornado_density_cloud_0001.vdb");
  const openvdb::FloatGrid::Ptr cloud = ReadDensity(CloudFile("tornado_density.vdb", 1));
  ASSERT_TRUE(cloud);
  EXPECT_GT(cloud->activeVoxelCount(), 0u);
  // This map type holds one scale for all axes and a translation, with no rotation or shear.
  EXPECT_EQ(cloud->transform().mapType(), "UniformScaleTranslateMap");
  for (auto it = cloud->cbeginValueOn(); it; ++it) EXPECT_GT(*it, 1e-4f);
}

TEST_F(SequenceExport, NothingAboveTheThresholdStillWritesAValidFile) {
  // Scales the densities to zero, so no cell passes the threshold.
  solver.densityScale = 0.0f;
  std::wstring report;
  ASSERT_TRUE(ExportSequence(obj, true, Path("thin.vdb"), report)) << report;
  const openvdb::FloatGrid::Ptr grid = ReadDensity(FrameFile("thin.vdb", 2));
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->activeVoxelCount(), 0u);
  const openvdb::Vec3i lo = grid->metaValue<openvdb::Vec3i>("file_bbox_min");
  const openvdb::Vec3i hi = grid->metaValue<openvdb::Vec3i>("file_bbox_max");
  // The box describes the whole grid of 16 x 16 cells and its layers, even with no voxel active. A
  // box taken from the active voxels would be empty here.
  EXPECT_EQ(hi - lo, openvdb::Vec3i(15, 15, solver.splatLayers - 1));
  EXPECT_EQ(report.substr(0, 26), L"3 .vdb files, 0.0 M voxels");
}

// Each case stops (or not) at frame k of 1..10; the files before it stay.
TEST_F(SequenceExport, FailuresKeepTheFramesBeforeThemAndSaySo) {
  struct Case {
    const char* what;
    bool volume;
    int at;      // the frame the fault is set up for
    int stopAt;  // first frame not written; 11: all written
    bool ok;
    // A plain function pointer, so the lambdas capture nothing and get the solver, path and frame
    // as arguments.
    void (*arrange)(FakeSolver&, const std::wstring& path, int k);
    const wchar_t* reason;  // after the summary; the name is added for "Could not write "
  };
  const Case cases[] = {
      {"simulation fails at k every time", false, 7, 7, false,
       [](FakeSolver& s, const std::wstring&, int k) { s.failStepReaching = k; },
       L"Simulation failed at frame 7"},
      {"simulation fails once, then passes", false, 7, 11, true,
       [](FakeSolver& s, const std::wstring&, int k) { s.failStepAt = k; }, nullptr},
      {"fetch fails", false, 4, 4, false,
       [](FakeSolver& s, const std::wstring&, int k) { s.failFetchAt = k; }, L"Fetch failed"},
      {"density fails", true, 4, 4, false,
       [](FakeSolver& s, const std::wstring&, int k) { s.failSplatAt = k; }, L"Density failed"},
      {"a folder takes the frame's name", false, 6, 6, false,
       [](FakeSolver&, const std::wstring& path, int k) {
         // A folder with the frame's name cannot be replaced by a file, so this write fails while
         // frames 1 to 5 go through.
         std::filesystem::create_directories(platform::ToUtf8(SequenceFileName(path, k)));
       },
       L"Could not write "},
      {"voxels outside the tree", true, 1, 1, false,
       [](FakeSolver& s, const std::wstring&, int) { s.splatOrigin[1] = 3e6f; }, L"Frame 1: "},
      {"Esc during frame 5", false, 5, 6, false,
       [](FakeSolver&, const std::wstring&, int) { platform::SetEscAfterPolls(4); },
       L"Stopped by Esc after frame 5."},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Assigning a fresh value clears the faults of the previous case but keeps the address, so the
    // active solver pointer stays valid.
    solver = FakeSolver();
    solver.particlesPerFetch = 50;
    // Discards the frames cached by the previous case; otherwise they could be reused and the
    // fault at frame k might not be reached.
    obj->InvalidateSimulation();
    Ip()->SetAnimRange(Interval(Frame(0), Frame(10)));
    Ip()->ClearRecords();
    platform::SetEscHook({});
    // A name of its own for each case keeps files from earlier runs out of the checks below.
    const std::string leaf = "run" + std::to_string(run++) + (c.volume ? ".vdb" : ".prt");
    const std::wstring path = Path(leaf.c_str());
    c.arrange(solver, path, c.at);
    std::wstring report;
    EXPECT_EQ(ExportSequence(obj, c.volume, path, report), c.ok) << platform::ToUtf8(report);
    for (int f = 1; f <= 10; ++f) {
      const std::filesystem::path file = FrameFile(leaf.c_str(), f);
      // Tests for a regular file, because in the folder case something does exist under the name
      // of frame 6.
      EXPECT_EQ(std::filesystem::is_regular_file(file), f < c.stopAt) << f;
    }
    // Stays empty when the first frame fails, as then there is no summary to check. With stopAt 7
    // it becomes "6 .prt files, ".
    std::wstring expected;
    if (c.stopAt > 1)
      expected =
          platform::FormatW(c.volume ? L"%d .vdb files, " : L"%d .prt files, ", c.stopAt - 1);
    EXPECT_EQ(report.substr(0, expected.size()), expected) << platform::ToUtf8(report);
    if (c.reason) {
      std::wstring reason = c.reason;
      // The message names the file that failed, which is the first one not written.
      if (reason == L"Could not write ") reason += SequenceFileName(path, c.stopAt);
      const size_t at = report.find(reason);
      ASSERT_NE(at, std::wstring::npos) << platform::ToUtf8(report);
      // This reason is followed by a voxel count that is not pinned here, so only the texts around
      // it are checked.
      if (reason.rfind(L"Frame 1: ", 0) == 0) {
        EXPECT_NE(report.find(L"voxels could not be stored in the OpenVDB tree."),
                  std::wstring::npos);
      } else {
        EXPECT_EQ(at + reason.size(), report.size()) << "the reason ends the report";
      }
      // The first line names the first frame's file when any was written.
      if (c.stopAt > 1) {
        EXPECT_NE(report.find(SequenceFileName(path, 1)), std::wstring::npos);
      }
    }
    // One push and one pop whatever the outcome: an early return must also take the text off the
    // prompt line.
    EXPECT_EQ(Pushes(host::PromptEvent::Kind::Push), 1);
    EXPECT_EQ(Pushes(host::PromptEvent::Kind::Pop), 1);
  }
}

TEST_F(SequenceExport, EmptyRangeOrPathWritesNothing) {
  Ip()->SetAnimRange(Interval(Frame(-5), Frame(0)));  // ends before start frame 1
  // Starts with old text to show that the report is replaced, not appended to.
  std::wstring report = L"old";
  EXPECT_FALSE(ExportSequence(obj, false, Path("a.prt"), report));
  EXPECT_EQ(report, L"Nothing to export: the animation range ends before the start frame.");
  Ip()->SetAnimRange(Interval(Frame(0), Frame(3)));
  EXPECT_FALSE(ExportSequence(obj, true, L"", report));
  EXPECT_EQ(report, L"Nothing to export: no file name was given.");
  // Both refusals come before any simulation step, so a bad call costs no solver time.
  EXPECT_EQ(solver.calls.step, 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  EXPECT_EQ(Pushes(host::PromptEvent::Kind::Push), Pushes(host::PromptEvent::Kind::Pop));
}

// A cloud volume is secondary to the density volume: its failure makes the result false, but later
// frames are still exported. A density file that cannot be written ends the export instead.
TEST_F(SequenceExport, CloudFileThatCannotBeWrittenIsReportedAndTheExportGoesOn) {
  obj->pblock2->SetValue(tp::stormCloud, 0, 1);
  obj->pblock2->SetValue(tp::stormPointsM, 0, 0.0002f);
  Ip()->SetAnimRange(Interval(Frame(0), Frame(2)));
  solver.splatCell = 200.0f;
  // Blocks only the cloud file of frame 1, leaving its density file and all of frame 2 writable.
  std::filesystem::create_directories(CloudFile("c.vdb", 1));
  std::wstring report;
  EXPECT_FALSE(ExportSequence(obj, true, Path("c.vdb"), report));
  EXPECT_TRUE(std::filesystem::is_regular_file(FrameFile("c.vdb", 1)));
  EXPECT_TRUE(std::filesystem::is_regular_file(FrameFile("c.vdb", 2)));
  EXPECT_TRUE(std::filesystem::is_regular_file(CloudFile("c.vdb", 2)));
  // The summary still counts both density files; the failed cloud file is reported on a line of
  // its own.
  EXPECT_EQ(report.substr(0, 14), L"2 .vdb files, ");
  EXPECT_NE(report.find(L"\nCould not write " + CloudSequenceFileName(Path("c.vdb"), 1)),
            std::wstring::npos)
      << platform::ToUtf8(report);
}

TEST_F(SequenceExport, CachedFrameWithTheSolverElsewhereIsSimulatedAgain) {
  ASSERT_TRUE(obj->SimulateToFrame(Frame(3), node, false));
  ASSERT_TRUE(obj->SimulateToFrame(Frame(2), node, false));  // from the cache
  // Clears the counters after the two preparing calls, so the checks below count only what the
  // export does.
  solver.calls = {};
  Ip()->SetAnimRange(Interval(Frame(0), Frame(2)));
  std::wstring report;
  ASSERT_TRUE(ExportSequence(obj, false, Path("again.prt"), report));
  // Frame 1 is cached but the solver stands at 3: one restart, then one step a frame.
  EXPECT_EQ(solver.calls.killAll, 1);
  EXPECT_EQ(solver.calls.step, 2);
  // The first particle after two steps, 2 metres up at 100 units a metre. The fake's data depends
  // on its step, so this shows which state was fetched.
  EXPECT_EQ(ReadPrt(FrameFile("again.prt", 2))[0].position[1], 200.0f);
}

}  // namespace
