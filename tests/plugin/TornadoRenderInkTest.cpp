// RENDER INK FRAME end to end on the CPU runtime: hand-made particles through the solver seam,
// a fixed camera, scene mattes and the destruction's pieces, backgrounds, the three looks, the
// command verb, the button, and every failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "gpu/TestHooks.h"
#include "host/INode.h"
#include "host/Max.h"
#include "host/MaxScript.h"
#include "host/Scene.h"
#include "host/Sinks.h"
#include "platform/Text.h"
#include "plugin/InkButton.h"
#include "plugin/InkParticleSet.h"
#include "plugin/InkSceneWalk.h"
#include "plugin/SolverSeam.h"
#include "plugin/TornadoCommand.h"
#include "plugin/TornadoParamBlock.h"
#include "plugin/TornadoParamIds.h"
#include "render/PngWriter.h"
#include "tests/destruction/DestructFixture.h"
#include "tests/plugin/FakeSolver.h"
#include "tests/plugin/InkScene.h"
#include "tests/plugin/PluginFixture.h"
#include "tests/support/TempDir.h"

namespace {

using tn::test::FakeSolver;

// The column bands in the tests below are worked out for a width of 64, so another width moves
// every one of them.
constexpr int kW = 64, kH = 48;

// The fake solver with particles of the test's making.
class HandSolver : public FakeSolver {
 public:
  // Three floats per particle, in the order x, y, z. SetUp fills in 400 particles, and a test may
  // empty or replace the list before it renders.
  std::vector<float> xyz;  // world metres
  // The base class runs first with null for every array, so its failures and error text pass
  // through unchanged. Its count is then replaced by the number of hand-made particles. The
  // caller's arrays must have room for xyz.size() / 3 particles.
  bool FetchParticles(TnSimContext* context, float* positions, float* velocities, uint8_t* kinds,
                      float* ages, uint32_t* colours, uint64_t* keys, int* count,
                      std::string* error) override {
    if (!FakeSolver::FetchParticles(context, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    count, error))
      return false;
    const int n = int(xyz.size() / 3);
    for (int i = 0; i < n; ++i) {
      for (int k = 0; k < 3; ++k) {
        positions[3 * i + k] = xyz[3 * size_t(i) + k];
        velocities[3 * i + k] = 0.0f;
      }
      // Kind, age and colour are the same for every particle, so position alone decides where the
      // picture shows ink.
      kinds[i] = 0;
      ages[i] = 0.5f;
      colours[i] = 0xC0A080u;
      // The key array may be null. The index serves as the key, which keeps the keys distinct.
      if (keys) keys[i] = uint64_t(i);
    }
    *count = n;
    // An empty list is still a successful fetch, with a count of 0. The "no particles" failure
    // below depends on that.
    return true;
  }
};

// A picture read back from disk, four floats per pixel, row after row.
struct Picture {
  std::vector<float> rgba;
  int width = 0, height = 0;
  // In a picture 64 wide, the alpha of pixel (2, 1) is element (1 x 64 + 2) x 4 + 3 = 267. Nothing
  // checks the range, so x and y must lie inside the picture.
  float At(int x, int y, int channel) const {
    return rgba[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(channel)];
  }
  // The largest alpha in a column band at the middle rows.
  float Cover(int x0, int x1) const {
    float a = 0.0f;
    // For a height of 48 these are rows 21 to 27, level with the clusters because the camera
    // stands at their height. Both column ends are included. Since the largest alpha is returned,
    // one inked pixel is enough for a positive result, and 0 means that the whole band is empty.
    for (int y = height / 2 - 3; y <= height / 2 + 3; ++y)
      for (int x = x0; x <= x1; ++x) a = std::max(a, At(x, y, 3));
    return a;
  }
};

class RenderInk : public tn::test::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // The sinks and the GPU hooks are reset here and again in TearDown, so nothing that one test
    // leaves in them reaches the next.
    host::ResetSinks();
    gpu::test::Reset();
    // The seam is given the address of a fixture member, so TearDown has to clear it before the
    // fixture is destroyed.
    tn::SetActiveSolver(&solver);
    Ip()->SetAnimRange(Interval(Frame(0), Frame(20)));
    obj = NewTornado(&node);
    IParamBlock2* pb = obj->pblock2;
    pb->SetValue(tp::particlesM, 0, 0.002f);
    pb->SetValue(tp::viewportPointsM, 0, 0.001f);
    // With cloud and lightning off, the ink in the picture comes from the hand-made particles.
    pb->SetValue(tp::stormCloud, 0, 0);
    pb->SetValue(tp::lightning, 0, 0);
    pb->SetValue(tp::inkShadowGrid, 0, 64);
    // One render particle for each simulated one, which the report line shows as "400 simulated x
    // 1".
    pb->SetValue(tp::inkMultiplier, 0, 1);
    pb->SetValue(tp::volumeCells, 0, 64);
    // Style 0 is the ink look and style 1 the volume look. Tests that need another style set it
    // themselves.
    pb->SetValue(tp::inkStyle, 0, 0);
    t = Frame(10);
    tn::VortexParams vp;
    TnParticleSettings ps;
    TnGridSettings gs;
    TnViewSettings vs;
    // All five results are filled in, but only the vortex parameters are used here, to find the
    // render cube.
    obj->ReadSimSettings(t, node, vp, ps, gs, vs);
    // Particles, camera and wall are all placed relative to this cube's centre. Each cluster is a
    // lattice of 5 x 5 x 8 points 4 m apart, which reaches from -8 to 8 m in x and y and from -16
    // to 12 m in z.
    cube = InkRenderCubeOf(vp, nullptr, 0);
    // Two clusters, 300 m left and right of the centre, seen from 1500 m in front of it.
    for (float side : {-300.0f, 300.0f})
      for (int i = 0; i < 200; ++i)
        solver.xyz.insert(solver.xyz.end(), {C(0) + side + float(i % 5) * 4.0f - 8.0f,
                                             C(1) + float(i / 5 % 5) * 4.0f - 8.0f,
                                             C(2) + float(i / 25) * 4.0f - 16.0f});
    camera = tn::test::NewCameraNode(L"shot", Point3(C(0), C(1) - 1500.0f, C(2)));
    out = dir.Wide("ink.png");
  }
  // The simulation goes back to the solver that made it, and the pointer is cleared at once so
  // that no later step finds a dead one. The solver stays active through the base teardown and is
  // cleared last.
  void TearDown() override {
    if (obj->sim) solver.DestroySim(obj->sim);
    obj->sim = nullptr;
    gpu::test::Reset();
    host::ResetSinks();
    PluginTest::TearDown();
    tn::SetActiveSolver(nullptr);
  }
  float C(int k) const { return cube.centre[k]; }
  // Renders to the current value of out. The background is an image path, "storm", "nomatte" or
  // empty, and report receives either the summary line or the reason for the failure.
  bool Render(const std::wstring& background, std::wstring& report, int w = kW, int h = kH) {
    return obj->RenderInk(t, node, camera, w, h, background, out, report);
  }
  Picture Read(const std::wstring& path) {
    Picture p;
    EXPECT_TRUE(LoadBackgroundImage(path, p.rgba, p.width, p.height));
    return p;
  }
  // A box in front of the left cluster, between it and the camera, inside the area box.
  INode* LeftBlocker() {
    return tn::test::NewBoxNode(L"wall", Point3(C(0) - 450.0f, C(1) - 500.0f, C(2) - 100.0f),
                                Point3(300.0f, 50.0f, 200.0f));
  }
  // Counted before and after the failing renders, to show that they leave no extra node in the
  // scene.
  size_t NodeCount() { return host::CurrentScene().AllNodes().size(); }

  HandSolver solver;
  TornadoObj* obj = nullptr;
  INode* node = nullptr;
  INode* camera = nullptr;
  InkRenderCube cube;
  TimeValue t = 0;
  std::wstring out;
  tn::test::TempDir dir;
};

TEST_F(RenderInk, ParticlesCoverThePixelsTheProjectionPutsThemAt) {
  std::wstring report;
  ASSERT_TRUE(Render(L"", report)) << platform::ToUtf8(report);
  EXPECT_TRUE(obj->inkWritten);
  const Picture p = Read(out);
  ASSERT_EQ(p.width, kW);
  ASSERT_EQ(p.height, kH);
  // 300 m at 1500 m with a 45 degree view: x = (0.5 +- 0.5 x 300 / (1500 tan 22.5)) x 64,
  // 16.5 and 47.5.
  EXPECT_GT(p.Cover(15, 18), 0.2f);
  EXPECT_GT(p.Cover(46, 49), 0.2f);
  // The left edge, the gap between the clusters and the right edge must be exactly empty, so a
  // splat that is too wide fails as surely as one in the wrong place.
  EXPECT_EQ(p.Cover(0, 4), 0.0f);
  EXPECT_EQ(p.Cover(29, 34), 0.0f);
  EXPECT_EQ(p.Cover(59, 63), 0.0f);
}

TEST_F(RenderInk, AMatteHidesWhatLiesBehindItAndNomatteKeepsOnlyThePieces) {
  LeftBlocker();
  std::wstring report;
  ASSERT_TRUE(Render(L"", report)) << platform::ToUtf8(report);
  Picture p = Read(out);
  // This band is wider than the 15 to 18 checked for the open cluster, so ink leaking past its
  // soft edge would show as well.
  EXPECT_EQ(p.Cover(12, 21), 0.0f);
  EXPECT_GT(p.Cover(46, 49), 0.2f);
  // Six box faces of two triangles each make 12.
  EXPECT_NE(report.find(L", 12 matte triangles,"), std::wstring::npos) << platform::ToUtf8(report);

  // The destruction's pieces stay mattes under "nomatte"; the wall does not.
  obj->destruct = tn::test::MakeDestructFixture().destruct;
  // A single made-up coordinate serves as a marker: if a render rebuilt the object's mesh
  // coordinates, the size would no longer be 1.
  const std::vector<Point3> uvw = {Point3(1, 2, 3)};
  obj->cornerUvw = uvw;
  // The wall is still in the scene, so a count of 4 means that only the pieces were gathered.
  ASSERT_TRUE(Render(L"nomatte", report)) << platform::ToUtf8(report);
  EXPECT_NE(report.find(L", 4 matte triangles,"), std::wstring::npos) << platform::ToUtf8(report);
  p = Read(out);
  // With the wall out of the mattes, the left cluster shows again.
  EXPECT_GT(p.Cover(15, 18), 0.2f);
  // Any background other than "nomatte" brings the wall back: 12 + 4 = 16.
  ASSERT_TRUE(Render(L"storm", report));
  EXPECT_NE(report.find(L", 16 matte triangles,"), std::wstring::npos) << platform::ToUtf8(report);
  EXPECT_EQ(obj->cornerUvw.size(), 1u);  // the object's mesh coordinates are left alone
}

TEST_F(RenderInk, TheReportLine) {
  std::wstring report;
  ASSERT_TRUE(Render(L"storm", report));
  // The elapsed seconds differ from run to run, so they are matched by a pattern. 400 particles
  // are 0.0004 million and print as 0.0. The output path is escaped first, because its dots and
  // any backslashes would otherwise act as pattern characters.
  const std::wregex line(
      L"ink: grid 1\\.10 R, 0\\.0 M render particles \\(400 simulated x 1\\), 0 matte "
      L"triangles, [0-9]+\\.[0-9] s -> " +
      std::regex_replace(out, std::wregex(L"[.\\\\^$|()\\[\\]{}*+?]"), L"\\$&"));
  EXPECT_TRUE(std::regex_match(report, line)) << platform::ToUtf8(report);
}

TEST_F(RenderInk, Backgrounds) {
  const float colour[4] = {0.3f, 0.2f, 0.1f, 1.0f};
  // Builds an image of one colour; i % 4 picks the channel, as four floats make a pixel.
  auto flat = [&](int w, int h) {
    std::vector<float> px(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < px.size(); ++i) px[i] = colour[i % 4];
    return px;
  };
  const std::wstring same = dir.Wide("same.png"), other = dir.Wide("other.png");
  ASSERT_TRUE(WritePng16(same, flat(kW, kH), kW, kH));
  // One column too wide: the render must still succeed, but with a transparent background instead
  // of a stretched or cropped image.
  ASSERT_TRUE(WritePng16(other, flat(kW + 1, kH), kW + 1, kH));
  // The keywords are case sensitive. "Storm" is not one of them and names no readable image, so it
  // ends up transparent like the empty string.
  struct Row {
    std::wstring background;
    float rgba[4];  // the corner pixel; alpha 0: transparent
  } rows[] = {{same, {0.3f, 0.2f, 0.1f, 1.0f}},
              {other, {0, 0, 0, 0}},
              {L"storm", {0.055f, 0.06f, 0.07f, 1.0f}},
              {L"nomatte", {0.055f, 0.06f, 0.07f, 1.0f}},
              {L"Storm", {0, 0, 0, 0}},
              {L"", {0, 0, 0, 0}}};
  for (const Row& r : rows) {
    std::wstring report;
    ASSERT_TRUE(Render(r.background, report)) << platform::ToUtf8(report);
    const Picture p = Read(out);
    // No particle reaches the corner, so this pixel shows the background alone.
    EXPECT_NEAR(p.At(0, 0, 3), r.rgba[3], 1e-4f) << platform::ToUtf8(r.background);
    // Under zero alpha the colour carries no meaning and is not compared.
    if (r.rgba[3] > 0.0f) {
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(p.At(0, 0, k), r.rgba[k], 2e-4f) << platform::ToUtf8(r.background) << k;
    }
  }
}

TEST_F(RenderInk, TheThreeLooksShareTheReportLine) {
  std::wstring reports[3];
  Picture pictures[3];
  for (int style = 0; style < 3; ++style) {
    obj->pblock2->SetValue(tp::inkStyle, 0, style);
    ASSERT_TRUE(Render(L"storm", reports[style])) << platform::ToUtf8(reports[style]);
    pictures[style] = Read(out);
    // The elapsed time is the one part that may differ between looks, so it is cut out before the
    // lines are compared.
    reports[style] = std::regex_replace(reports[style], std::wregex(L"[0-9.]+ s ->"), L"s ->");
  }
  // The volume look also reports success under "ink: ", although its failures begin with "volume:
  // ".
  EXPECT_EQ(reports[1], reports[0]);
  EXPECT_EQ(reports[2], reports[0]);
  // The volume look keeps its background at the corners; the ink over it keeps it too.
  for (int style = 1; style < 3; ++style)
    EXPECT_NEAR(pictures[style].At(0, 0, 2), 0.07f, 2e-4f) << style;
  // Different pixels show that the style setting really selects another renderer, which the equal
  // report lines cannot.
  EXPECT_NE(pictures[1].rgba, pictures[0].rgba);
  EXPECT_NE(pictures[2].rgba, pictures[1].rgba);
}

TEST_F(RenderInk, FailuresWriteNothingAndLeaveTheSceneAsItWas) {
  {
    // The inner scope closes the stream, so the text is on disk before the first render.
    std::ofstream keep(dir.File("ink.png"));
    keep << "earlier render";
  }
  const size_t nodes = NodeCount();
  // A failed render must keep the earlier picture, add no node, leave inkWritten false and leave
  // no temporary file beside the output. If the folder cannot be listed, the iterator starts at
  // its end and the count of 0 fails the check too.
  auto expectUntouched = [&](const char* what) {
    std::ifstream in(dir.File("ink.png"));
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "earlier render") << what;
    EXPECT_EQ(NodeCount(), nodes) << what;
    EXPECT_FALSE(obj->inkWritten) << what;
    std::error_code ec;
    size_t files = 0;
    for (auto it = std::filesystem::directory_iterator(dir.Path(), ec);
         it != std::filesystem::directory_iterator(); ++it)
      ++files;
    EXPECT_EQ(files, 1u) << what;
  };
  struct Size {
    // Zero, a negative value, and one past the limit of 16384 in each direction, while the other
    // side stays valid.
    int w, h;
  } sizes[] = {{0, kH}, {-1, kH}, {kW, 16385}, {16385, 1}};
  for (const Size& s : sizes) {
    std::wstring report;
    EXPECT_FALSE(Render(L"storm", report, s.w, s.h));
    EXPECT_EQ(report.rfind(L"ink: the image must be 1 to 16384 pixels wide and high", 0), 0u)
        << platform::ToUtf8(report);
    // The size is refused before any simulation is created or stepped.
    EXPECT_EQ(solver.calls.create + solver.calls.step, 0) << s.w << " x " << s.h;
    expectUntouched("size");
  }
  std::wstring report;
  EXPECT_FALSE(obj->RenderInk(t, node, nullptr, kW, kH, L"storm", out, report));
  EXPECT_EQ(report, L"ink: needs the tornado and a camera");
  EXPECT_FALSE(obj->RenderInk(t, nullptr, camera, kW, kH, L"storm", out, report));
  EXPECT_EQ(report, L"ink: needs the tornado and a camera");
  expectUntouched("no camera");

  // Only one create fails; the next render gets far enough to find that there are no particles.
  solver.failCreateAt = 1;
  EXPECT_FALSE(Render(L"storm", report));
  EXPECT_EQ(report, L"ink: simulation failed");
  expectUntouched("simulation");

  // The particles are put back afterwards, so that the renderer failures below are not hidden by
  // the "no particles" answer.
  const std::vector<float> kept = solver.xyz;
  solver.xyz.clear();
  EXPECT_FALSE(Render(L"storm", report));
  EXPECT_EQ(report, L"ink: no particles");
  expectUntouched("no particles");
  solver.xyz = kept;

  // A renderer's text that carries its prefix already is not prefixed again.
  for (int style : {0, 1}) {
    obj->pblock2->SetValue(tp::inkStyle, 0, style);
    gpu::test::FailAllocation(1);
    EXPECT_FALSE(Render(L"storm", report));
    // Disarmed before the checks, so the planned failure cannot hit later work.
    gpu::test::FailAllocation(0);
    const std::wstring prefix = style == 0 ? L"ink: " : L"volume: ";
    EXPECT_EQ(report.rfind(prefix, 0), 0u) << platform::ToUtf8(report);
    EXPECT_EQ(report.find(prefix + prefix), std::wstring::npos) << platform::ToUtf8(report);
    expectUntouched("renderer");
  }

  // The folder does not exist, so everything succeeds up to the final write. The render must not
  // create the folder either, or the file count would rise to 2.
  out = dir.Wide("missing/ink.png");
  obj->pblock2->SetValue(tp::inkStyle, 0, 0);
  EXPECT_FALSE(Render(L"storm", report));
  EXPECT_EQ(report, L"ink: could not write " + out);
  expectUntouched("write");
}

TEST_F(RenderInk, TheVerbSplitsItsArgument) {
  const std::wstring full = L"shot|64|48|storm|" + out;
  // Four fields instead of five give the usage line, before the camera is looked up.
  EXPECT_EQ(TornadoCommand(node, L"ink", L"shot|64|48|storm"),
            L"ink: camera|width|height|background|output");
  // An unknown camera name ends in the same answer as a null camera.
  EXPECT_EQ(TornadoCommand(node, L"ink", L"nobody|64|48|storm|" + out),
            L"ink: needs the tornado and a camera");
  // Text that is not a number gets no message of its own; it fails the size check.
  EXPECT_EQ(TornadoCommand(node, L"ink", L"shot|sixty|48|storm|" + out)
                .rfind(L"ink: the image must be", 0),
            0u);
  // The verb's argument carries no time, so the host's current time is moved to the fixture's
  // frame.
  Ip()->SetTime(t);
  const std::wstring reply = TornadoCommand(node, L"ink", full + L"|ignored");
  EXPECT_EQ(reply.rfind(L"ink: grid ", 0), 0u) << platform::ToUtf8(reply);
  EXPECT_TRUE(std::filesystem::exists(dir.File("ink.png")));
}

TEST_F(RenderInk, TheButtonRunsItsScriptAndKeepsTheRendersResultForItsIcon) {
  // The panel exists only while the object is being edited, so the button and the report text need
  // this call first.
  obj->BeginEditParams(static_cast<IObjParam*>(Ip()), 0, nullptr);
  HWND panel = obj->pblock2->GetMap(tmap::look)->GetHWnd();
  // The script stand-in answers as the host would once the script has called the verb.
  std::wstring answer = L"Make a camera view active first.";
  bool render = false;
  // Answers any script that calls the ink verb. The lambdas hold references to locals of this
  // test, so the handler is removed before they go out of scope.
  const int handler = host::AddScriptHandler(
      [](const std::wstring& text) {
        return text.find(L"tornadoCommand tor \"ink\"") != std::wstring::npos;
      },
      [&](const std::wstring&) {
        host::ScriptReply r;
        r.result = host::ScriptValue::Text(
            render ? TornadoCommand(node, L"ink", L"shot|64|48|storm|" + out) : answer);
        return r;
      });
  // First the script returns a plain message without rendering, then it runs the real verb.
  struct Row {
    bool render;
    bool ok;
  } rows[] = {{false, false}, {true, true}};
  for (const Row& r : rows) {
    render = r.render;
    INT_PTR handled = 0;
    ASSERT_TRUE(host::PressButton(panel, kTnRenderInkButton, &handled));
    EXPECT_EQ(handled, TRUE);
    const auto& log = host::SinkLog();
    // Searched from the newest entry backwards, so the second pass finds its own dialog and not
    // the one from the first.
    auto box = std::find_if(log.rbegin(), log.rend(), [](const host::SinkEvent& e) {
      return e.kind == host::SinkEvent::Kind::TaskDialog;
    });
    ASSERT_NE(box, log.rend());
    EXPECT_EQ(box->title, L"QuorvaneTornado - Ink");
    EXPECT_EQ(box->text, obj->lookReport);
    // The icon follows this flag, not the wording of the report: a message from the script leaves
    // it false and gives a warning.
    EXPECT_EQ(obj->inkWritten, r.ok);
    EXPECT_EQ(box->icon, r.ok ? L"information" : L"warning");
    EXPECT_EQ(host::DialogItemText(panel, tctl::lookReport), obj->lookReport);
  }
  EXPECT_EQ(host::ScriptLog().back().text, InkButtonScript(node->GetHandle()));
  host::RemoveScriptHandler(handler);
  obj->EndEditParams(static_cast<IObjParam*>(Ip()), 0, nullptr);
}

}  // namespace
