// The two script functions: tornadoInfo's line and tornadoCommand's verbs, through the script
// layer as scripts call them and directly.
#include "plugin/TornadoCommand.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/Max.h"
#include "platform/Text.h"
#include "plugin/SolverSeam.h"
#include "plugin/TornadoParamIds.h"
#include "plugin/TornadoScript.h"
#include "plugin/TornadoSimulate.h"
#include "plugin/WindFile.h"
#include "sim/kernels/ParticleSolver.h"
#include "tests/plugin/FakeSolver.h"
#include "tests/plugin/PluginFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/WriterFaults.h"

namespace {

using host::ScriptValue;

// Runs the tornado's script functions against an object built anew for each test and checks the
// reply text, the object's fields and the files written. Most tests go through Command, which
// calls TornadoCommand directly. Those about argument counts and node types go through
// host::CallScriptFunction, which looks functions up by name and so needs the registration in
// SetUp. The active solver is global state shared by all of them. A test that installs a fake must
// destroy obj->sim with that fake before the fake goes out of scope.
class ScriptFunctions : public tn::test::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    RegisterTornadoScriptFunctions();
    obj = NewTornado(&node);
  }
  void TearDown() override {
    // The context goes back to the solver that is still active, so this has to come before
    // SetActiveSolver(nullptr). Clearing the pointer keeps the rest of the teardown from seeing a
    // destroyed context.
    if (obj->sim) tn::ActiveSolver().DestroySim(obj->sim);
    obj->sim = nullptr;
    tn::SetActiveSolver(nullptr);
    PluginTest::TearDown();
  }
  // Bypasses the script layer's argument count check, so a verb given without an argument reaches
  // TornadoCommand with empty text.
  std::wstring Command(const std::wstring& verb, const std::wstring& arg = L"") {
    return TornadoCommand(node, verb, arg);
  }
  // The wind reply computed from the settings at t, for a point in metres (units of 1 m).
  std::wstring ExpectedWind(TimeValue t, float x, float y, float z) {
    tn::VortexParams v;
    TnParticleSettings p;
    TnGridSettings g;
    TnViewSettings view;
    // Fills all four structures at once; only the vortex is used here.
    obj->ReadSimSettings(t, node, v, p, g, view);
    float w[3];
    v.WindAt(x, y, z, w);
    float ax, ay;
    // The axis is looked up by height above the vortex base. The clamp makes a point below the
    // base measure its distance from the foot of the funnel.
    v.FunnelAxisAt(std::max(z - v.z, 0.0f), &ax, &ay);
    return platform::FormatW(L"%.3f %.3f %.3f %.3f %.3f", double(w[0]), double(w[1]), double(w[2]),
                             double(v.coreRadius), double(std::hypot(x - ax, y - ay)));
  }

  TornadoObj* obj = nullptr;
  INode* node = nullptr;
};

TEST_F(ScriptFunctions, InfoLineOfAFreshObject) {
  const host::ScriptCall call =
      host::CallScriptFunction(L"tornadoInfo", {ScriptValue::OfNode(node)});
  ASSERT_TRUE(call.ok) << platform::ToUtf8(call.error);
  ASSERT_TRUE(call.result.IsString());
  // The adapter name depends on the machine, so it is queried here. A failed query and an empty
  // name both count as "none".
  char gpu[128] = {};
  if (!TnGpuInfo(gpu, sizeof gpu, nullptr) || !gpu[0]) std::strcpy(gpu, "none");
  // The frame is INT_MIN, the value held before any simulation has run. The whole line is
  // compared, so adding, renaming or reordering a field breaks this test.
  EXPECT_EQ(call.result.s,
            L"version=1.0 frame=-2147483648 dust=0 debris=0 cloud=0 capacity=0 stepMs=0.00 "
            L"viewMs=0.00 maxWind=0.0 gpuGB=0.00 gridCells=0 cacheFrames=0 cacheMB=0 "
            L"collider=0x0 bursts=0 gpu=" +
                platform::FromUtf8(gpu) + L" instCalls=0 instLast=0 instBy=");
}

TEST_F(ScriptFunctions, OtherNodesAreNotTornadoes) {
  INode* box = Ip()->CreateObjectNode(CreateNewTriObject(), L"box");
  for (const wchar_t* fn : {L"tornadoInfo", L"tornadoCommand"}) {
    std::vector<ScriptValue> args{ScriptValue::OfNode(box)};
    // Character 7 is the first one after "tornado": 'I' for the info function, 'C' for the
    // command. Only the command needs a verb to get past the argument count check.
    if (fn[7] == L'C') args.push_back(ScriptValue::Text(L"status"));
    const host::ScriptCall call = host::CallScriptFunction(fn, args);
    // A node of another type is an ordinary text reply, not a script error, so the call itself
    // still succeeds.
    ASSERT_TRUE(call.ok);
    EXPECT_EQ(call.result.s, L"not a QuorvaneTornado");
  }
  EXPECT_EQ(TornadoInfo(nullptr), L"not a QuorvaneTornado");
  EXPECT_EQ(TornadoCommand(nullptr, L"status", L""), L"not a QuorvaneTornado");
}

TEST_F(ScriptFunctions, ArgumentCountErrors) {
  const ScriptValue n = ScriptValue::OfNode(node);
  const ScriptValue s = ScriptValue::Text(L"status");
  struct Case {
    const wchar_t* fn;
    std::vector<ScriptValue> args;
    const wchar_t* error;
  };
  const Case cases[] = {
      {L"tornadoInfo", {}, L"-- Argument count error: tornadoInfo wanted 1, got 0"},
      {L"tornadoInfo", {n, n}, L"-- Argument count error: tornadoInfo wanted 1, got 2"},
      {L"tornadoCommand", {n}, L"-- Argument count error: tornadoCommand wanted 2, got 1"},
      {L"tornadoCommand", {n, s, s, s}, L"-- Argument count error: tornadoCommand wanted 2, got 4"},
  };
  for (const Case& c : cases) {
    const host::ScriptCall call = host::CallScriptFunction(c.fn, c.args);
    EXPECT_FALSE(call.ok);
    // Finding the text at position 0 is a prefix test, so the host may add more after the count
    // message.
    EXPECT_EQ(call.error.rfind(c.error, 0), 0u) << platform::ToUtf8(call.error);
  }
  // The message says 2 wanted, but the third argument is optional: two or three pass, one or four
  // fail.
  const host::ScriptCall two = host::CallScriptFunction(L"tornadoCommand", {n, s});
  ASSERT_TRUE(two.ok);
  EXPECT_EQ(two.result.s, L"Ready.");
}

TEST_F(ScriptFunctions, UnknownVerbsAnswerTheUsage) {
  const wchar_t* usage = L"commands: reset simulate collider city prt vdb status";
  EXPECT_STREQ(kTornadoCommandUsage, usage);
  // Verbs match exactly. A capital letter or a trailing space is enough to turn a known verb into
  // an unknown one.
  for (const wchar_t* verb : {L"", L"Reset", L"STATUS", L"status ", L"frobnicate", L"Vpstat",
                              L"Prt", L"vdb ", L"Ink"})
    EXPECT_EQ(Command(verb), usage) << platform::ToUtf8(verb);
}

TEST_F(ScriptFunctions, ResetStatusAndCollider) {
  // The flags start opposite to what reset must leave, so the checks below cannot pass on
  // untouched values.
  obj->frameCacheInvalid = false;
  obj->colliderBuilt = obj->colliderUploaded = true;
  const uint64_t counter = obj->changeCounter;
  EXPECT_EQ(Command(L"reset"), L"ok");
  EXPECT_EQ(obj->changeCounter, counter + 1);
  EXPECT_TRUE(obj->frameCacheInvalid);
  EXPECT_FALSE(obj->colliderBuilt);
  EXPECT_FALSE(obj->colliderUploaded);
  EXPECT_EQ(Command(L"status"), L"Ready.");
  obj->statusText = L"Frame 3";
  EXPECT_EQ(Command(L"status"), L"Frame 3");
  // The verb answers the report and leaves the panel's text alone.
  const std::wstring report = Command(L"collider");
  EXPECT_EQ(report.rfind(L"No targets and no QuorvaneCity in the scene", 0), 0u);
  EXPECT_TRUE(obj->cityReport.empty());
  // One step came from reset; the status and collider calls together added exactly one more.
  EXPECT_EQ(obj->changeCounter, counter + 2);
}

TEST_F(ScriptFunctions, SimulateAnswersByTheFrameDriver) {
  tn::test::FakeSolver solver;
  tn::SetActiveSolver(&solver);
  // Frame 5 lies before this start frame, so the first simulate is refused and answers with the
  // status text as it stood. Frame 12 lies after it and runs.
  obj->pblock2->SetValue(tp::startFrame, 0, 10);
  Ip()->SetTime(Frame(5), FALSE);
  const std::wstring before = obj->statusText;
  EXPECT_EQ(Command(L"simulate"), L"failed " + before);
  EXPECT_EQ(obj->statusText, before);
  Ip()->SetTime(Frame(12), FALSE);
  const std::wstring ok = Command(L"simulate");
  EXPECT_EQ(ok, L"ok " + obj->statusText);
  EXPECT_EQ(obj->lastSimFrame, 12);
  obj->lookPresetPending = true;
  EXPECT_EQ(Command(L"look"), L"ok");
  EXPECT_FALSE(obj->lookPresetPending);
  // The fake is a local of this test, so the context must go before it does; TearDown then finds a
  // null pointer and skips its own destroy.
  if (obj->sim) solver.DestroySim(obj->sim);
  obj->sim = nullptr;
}

TEST_F(ScriptFunctions, WindAtArgumentForms) {
  // The node moves so that the wind at a fixed point depends on the frame. With a still node, the
  // frame 12.5 reply could match the frame 3 one.
  KeyPosition(node, 0, Point3(0, 0, 0));
  KeyPosition(node, 30, Point3(60, 0, 0));
  Ip()->SetTime(Frame(3), FALSE);
  const std::wstring now = ExpectedWind(Frame(3), 10, 20, 5);
  for (const wchar_t* arg : {L"10 20 5", L"10, 20, 5", L"[10,20,5]", L"10|20|5", L" 10 20 5 "})
    EXPECT_EQ(Command(L"windat", arg), now) << platform::ToUtf8(arg);
  const std::wstring usage = L"windat: \"x y z [frame]\" in scene units";
  for (const wchar_t* arg : {L"", L"10 20", L"x y z", L"10, 20"})
    EXPECT_EQ(Command(L"windat", arg), usage) << platform::ToUtf8(arg);
  // Numbers that are no position or no frame are refused by name.
  const struct {
    const wchar_t* arg;
    const wchar_t* reply;
  } refused[] = {
      {L"nan 0 0", L"windat: nan is not a position in scene units"},
      {L"0 inf 0", L"windat: inf is not a position in scene units"},
      {L"0 0 1e39", L"windat: inf is not a position in scene units"},
      {L"0 0 0 nan", L"windat: frame nan is outside the time line"},
      {L"0 0 0 1e30", L"windat: frame 1e+30 is outside the time line"},
      {L"0 0 0 -3e8", L"windat: frame -3e+08 is outside the time line"},
  };
  // 1e39 is above the largest float, about 3.4e38, so it is reported as inf. Frame -3e8 fits a
  // 32-bit integer as a frame number but not as ticks: eight ticks a frame already give -2.4e9,
  // below the minimum of -2147483648.
  for (const auto& r : refused)
    EXPECT_EQ(Command(L"windat", r.arg), r.reply) << platform::ToUtf8(r.arg);
  // A fourth number is a frame, fractions included.
  const TimeValue t = static_cast<TimeValue>(GetTicksPerFrame() * 12.5);
  const std::wstring later = Command(L"windat", L"10 20 5 12.5");
  EXPECT_EQ(later, ExpectedWind(t, 10, 20, 5));
  EXPECT_NE(later, now);
  // Scene units: a point given in centimetres is the same point in metres.
  obj->pblock2->SetValue(tp::units, 0, 0);
  SetSystemUnitInfo(UNITS_CENTIMETERS, 1.0f);
  // The scale is asserted first, since the next line relies on it: 1000 scene units at 100 a metre
  // are 10 m.
  ASSERT_NEAR(obj->UnitsPerMetre(Frame(3)), 100.0f, 1e-3f);
  EXPECT_EQ(Command(L"windat", L"1000 2000 500"), ExpectedWind(Frame(3), 10, 20, 5));
}

TEST_F(ScriptFunctions, ExportWindWritesEveryFrameOfTheRange) {
  tn::test::TempDir dir;
  Ip()->SetAnimRange(Interval(0, 100 * GetTicksPerFrame()));
  KeyPosition(node, 0, Point3(0, 0, 0));
  KeyPosition(node, 100, Point3(200, 50, 0));
  const std::wstring path = dir.Wide("a.qtwind");
  EXPECT_EQ(Command(L"exportwind", path), L"exportwind: 101 frames -> " + path);
  std::ifstream in(dir.File("a.qtwind"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string header = "QTWIND 1 101 0 30 1 140\n";
  // Both ends of the range count, giving 101 records of 140 bytes after a 24-byte header, 14164 in
  // all. Asserting the size first keeps the comparisons below inside the buffer.
  ASSERT_EQ(bytes.size(), header.size() + 101 * 140);
  EXPECT_EQ(bytes.substr(0, header.size()), header);
  for (int f = 0; f <= 100; ++f) {
    tn::VortexParams v;
    TnParticleSettings p;
    TnGridSettings g;
    TnViewSettings view;
    obj->ReadSimSettings(Frame(f), node, v, p, g, view);
    // Records are the leading 140 bytes of VortexParams as they lie in memory, so changing that
    // part of the structure's layout changes the file format. Frame 2 starts at byte 24 + 280 =
    // 304.
    ASSERT_EQ(std::memcmp(bytes.data() + header.size() + f * 140, &v, 140), 0) << f;
  }
  // A range that starts later: the first frame is its start.
  Ip()->SetAnimRange(Interval(5 * GetTicksPerFrame(), 7 * GetTicksPerFrame()));
  EXPECT_EQ(Command(L"exportwind", path), L"exportwind: 3 frames -> " + path);
}

TEST_F(ScriptFunctions, ExportWindThatCannotWriteSaysSo) {
  tn::test::TempDir dir;
  const std::wstring path = dir.Wide("no/such/folder/a.qtwind");
  EXPECT_EQ(Command(L"exportwind", path), L"exportwind: cannot write " + path);
  EXPECT_EQ(Command(L"exportwind", L""), L"exportwind: cannot write ");
  // An existing file is replaced only by a complete new one; what lies at the old temporary
  // name is not the writer's.
  std::filesystem::create_directory(dir.File("keep.qtwind.tmp"));
  EXPECT_EQ(tn::test::ExpectFaultsKeepTheOldFile(
                dir, "keep.qtwind",
                [&](bool next) {
                  // The old file covers 3 frames and the new one 6, so the two differ in length
                  // and a mix-up would show.
                  Ip()->SetAnimRange(Interval(0, (next ? 5 : 2) * GetTicksPerFrame()));
                  const std::wstring reply = Command(L"exportwind", dir.Wide("keep.qtwind"));
                  return reply.rfind(L"exportwind: cannot write", 0) != 0;
                }),
            0);
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("keep.qtwind.tmp")));
}

TEST_F(ScriptFunctions, WindProbeNeedsASpaceWarp) {
  EXPECT_EQ(Command(L"windprobe", L"nothing"), L"windprobe: no space warp named nothing");
  Ip()->CreateObjectNode(CreateNewTriObject(), L"box");
  // A node with the right name but the wrong type gets the same answer as a missing one.
  EXPECT_EQ(Command(L"windprobe", L"box"), L"windprobe: no space warp named box");
}

TEST_F(ScriptFunctions, DustHeightsOfTheFrameItNames) {
  // Null selects the default solver, so this test runs a real solve; its heights are not fixed
  // numbers, and only the shape of the reply is checked.
  tn::SetActiveSolver(nullptr);
  obj->pblock2->SetValue(tp::particlesM, 0, 0.004f);
  obj->pblock2->SetValue(tp::viewportPointsM, 0, 0.001f);
  Ip()->SetTime(Frame(4), FALSE);
  ASSERT_TRUE(obj->SimulateToFrame(Frame(4), node, false));
  // Frame 2 is cached but the solver stands at 4: the verb steps the solver to 2 itself.
  Ip()->SetTime(Frame(2), FALSE);
  const std::wstring reply = Command(L"dustz");
  EXPECT_EQ(SolverFrame(*obj), 2);
  EXPECT_EQ(reply.rfind(L"base 0 m; dust n=", 0), 0u) << platform::ToUtf8(reply);
  EXPECT_NE(reply.find(L" cloud"), std::wstring::npos);
  EXPECT_EQ(reply.back(), L';');
}

// A fake solver installed for one test; the object's context goes with it.
struct InstalledFake {
  explicit InstalledFake(TornadoObj* o) : obj(o) { tn::SetActiveSolver(&fake); }
  // Runs before the fixture's TearDown, while the fake member is still alive, so the context is
  // destroyed by the solver that made it.
  ~InstalledFake() {
    if (obj->sim) fake.DestroySim(obj->sim);
    obj->sim = nullptr;
    tn::SetActiveSolver(nullptr);
  }
  tn::test::FakeSolver fake;
  TornadoObj* obj;
};

TEST_F(ScriptFunctions, DustHeightsComeThroughTheSolversFetch) {
  InstalledFake installed(obj);
  tn::test::FakeSolver& fake = installed.fake;
  obj->pblock2->SetValue(tp::particlesM, 0, 0.002f);
  obj->pblock2->SetValue(tp::viewportPointsM, 0, 0.001f);
  fake.particlesPerFetch = 30;  // ten of each kind, z = 0.5 i
  Ip()->SetTime(Frame(3), FALSE);
  // Kinds alternate, so dust has z = 0, 1.5, 3 up to 13.5. Entries 1, 5 and 9 of the ten are 1.5,
  // 7.5 and 13.5, printed as 2, 8 and 14. Debris gives 2, 8 and 14 exactly; cloud gives 2.5, 8.5
  // and 14.5, whose ties round to the even number, hence the same text.
  EXPECT_EQ(Command(L"dustz"),
            L"base 0 m; dust n=10 z10=2 z50=8 z90=14; debris n=10 z10=2 z50=8 z90=14;"
            L" cloud n=10 z10=2 z50=8 z90=14;");
  // A single fetch serves all three kinds.
  EXPECT_EQ(fake.calls.fetch, 1);
  fake.failFetchAt = 2;
  EXPECT_EQ(Command(L"dustz"), L"dustz: fetch failed");
  fake.failStepReaching = 1;
  // Without this the solver already stands at frame 3 and no step would be taken, so the step
  // failure set above would never be met.
  obj->InvalidateSimulation();
  EXPECT_EQ(Command(L"dustz"), L"dustz: no simulation at this frame");
}

TEST_F(ScriptFunctions, PrtAndVdbExportTheAnimationRange) {
  InstalledFake installed(obj);
  tn::test::FakeSolver& fake = installed.fake;
  obj->pblock2->SetValue(tp::particlesM, 0, 0.002f);
  obj->pblock2->SetValue(tp::viewportPointsM, 0, 0.001f);
  obj->pblock2->SetValue(tp::stormCloud, 0, 0);
  obj->pblock2->SetValue(tp::volumeRes, 0, 8);
  fake.particlesPerFetch = 20;
  Ip()->SetAnimRange(Interval(Frame(0), Frame(2)));
  tn::test::TempDir dir;
  const host::ScriptCall prt = host::CallScriptFunction(
      L"tornadoCommand",
      {ScriptValue::OfNode(node), ScriptValue::Text(L"prt"), ScriptValue::Text(dir.Wide("p.prt"))});
  ASSERT_TRUE(prt.ok);
  // The frame number goes in before the extension, and the reply names the first file. Three
  // frames of 20 particles make 60, which rounds to 0.0 M.
  EXPECT_EQ(prt.result.s, L"3 .prt files, 0.0 M particles\n" + dir.Wide("p_0000.prt"));
  // Each particle takes 48 bytes, so the 20 here make 960 and the file 1303.
  EXPECT_EQ(std::filesystem::file_size(dir.File("p_0002.prt")), 332u + 11u + 20u * 48u);
  EXPECT_EQ(Command(L"vdb", dir.Wide("v.vdb")),
            L"3 .vdb files, 0.0 M voxels\n" + dir.Wide("v_0000.vdb"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.File("v_0001.vdb")));
  EXPECT_EQ(Command(L"prt", L""), L"Nothing to export: no file name was given.");
  // The verbs leave the panel's Export report alone.
  EXPECT_TRUE(obj->exportReport.empty());
}

TEST(AppendLogFileName, BoundedByItsBuffer) {
  char path[260] = "/tmp/";
  AppendLogFileName(path);
  EXPECT_STREQ(path, "/tmp/qtn_destroy.log");
  char full[260];
  std::memset(full, 'a', sizeof full);
  full[259] = '\0';
  // Ending the text at 250 leaves nine characters before the final terminator, so the name is cut
  // to "qtn_destr" and the length becomes 259.
  full[250] = '\0';
  AppendLogFileName(full);
  EXPECT_EQ(std::strlen(full), 259u);
  EXPECT_EQ(std::string(full + 250), "qtn_destr");
  std::memset(full, 'b', sizeof full);  // not terminated at all
  // With no terminator to find, the search for the end must stop at the buffer's size, and the
  // result must still be terminated.
  AppendLogFileName(full);
  EXPECT_EQ(full[259], '\0');
}

}  // namespace
