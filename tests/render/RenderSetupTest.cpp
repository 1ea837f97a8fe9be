// BUILD RENDER SETUP through a headless host: the scene saved under an awkward path, the
// tornado on a fake solver, and script handlers standing in for V-Ray, Corona and the sister
// renderer (the host runs no script). The scripts are compared whole with texts assembled here.
#include "render/RenderSetup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "destruction/DestructionKey.h"
#include "host/Max.h"
#include "host/MaxScript.h"
#include "host/Sinks.h"
#include "platform/Text.h"
#include "plugin/RenderSetupButton.h"
#include "plugin/ResultDialog.h"
#include "plugin/SolverSeam.h"
#include "plugin/TornadoCommand.h"
#include "plugin/TornadoParamBlock.h"
#include "plugin/TornadoParamIds.h"
#include "tests/plugin/FakeSolver.h"
#include "tests/plugin/PluginFixture.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using tn::test::FakeSolver;

// This gives six significant digits, as printf does, so 1000000 reads 1e+06. The decimal mark
// follows LC_NUMERIC, so the expected scripts carry a point only while the process runs under a
// locale that writes one.
std::wstring G(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return platform::FromUtf8(buf);
}

// The script literal of a text, written out by hand: quotes and backslashes escaped.
std::wstring Lit(const std::wstring& s) {
  std::wstring out = L"\"";
  for (const wchar_t c : s) {
    // The backslash goes in ahead of the character it protects, and a backslash is itself escaped.
    // The folder name back\slash therefore reads back\\slash in the literal, and "A" reads \"A\".
    if (c == L'"' || c == L'\\') out += L'\\';
    out += c;
  }
  return out + L"\"";
}

// Newlines go between the lines only, with none after the last, and an empty list gives an empty
// text. An empty first line makes the text begin with a newline, which the sister renderer's
// expected script relies on.
std::wstring Join(const std::vector<std::wstring>& lines) {
  std::wstring text;
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? L"\n" : L"") + lines[i];
  return text;
}

std::wstring C(float r, float g, float b) {
  return platform::FormatW(L"(color %d %d %d)", int(double(r) * 255.0), int(double(g) * 255.0),
                           int(double(b) * 255.0));
}

// HOME set (or unset) for a scope.
class HomeAs {
 public:
  // The old value is copied into a string before HOME changes, because the pointer from getenv may
  // not outlive a setenv or unsetenv. Passing nullopt removes the variable, which is different
  // from setting it to an empty text.
  explicit HomeAs(const std::optional<std::string>& value) {
    if (const char* old = std::getenv("HOME")) old_ = old;
    if (value)
      setenv("HOME", value->c_str(), 1);
    else
      unsetenv("HOME");
  }
  // Restores what the constructor found, so that a HOME which was unset is unset again and not
  // left as an empty text. Nested scopes must end in reverse order for this to hold, as blocks do.
  ~HomeAs() {
    if (old_)
      setenv("HOME", old_->c_str(), 1);
    else
      unsetenv("HOME");
  }

 private:
  // Empty when HOME was not set on entry; a HOME that was set to nothing is held as an empty
  // string.
  std::optional<std::string> old_;
};

TEST(RenderSetupFolder, CutsTheFileNameAndMakesEveryLevel) {
  tn::test::TempDir dir;
  const std::wstring d = dir.Wide();
  // A plain file stands where the last case needs a folder, so making the levels beneath it has to
  // fail. The temporary stream closes at the end of the statement, which puts the file on disk
  // before the call.
  std::ofstream(dir.File("blocked")) << "a file";
  struct Case {
    std::wstring scene, folder;
  };
  // Only an extension of the last path part is cut, and only one: take.2.qscene becomes take.2.
  // The dot in shots.v2 belongs to a folder and must survive even when the scene's own name has no
  // extension. The last case needs two missing levels made.
  const Case cases[] = {
      {d + L"/scene.qscene", d + L"/scene_tornado"},
      {d + L"/scene", d + L"/scene_tornado"},
      {d + L"/shots.v2/scene", d + L"/shots.v2/scene_tornado"},
      {d + L"/shots.v2/take.2.qscene", d + L"/shots.v2/take.2_tornado"},
      {d + L"/new/deeper/scene.qscene", d + L"/new/deeper/scene_tornado"},
  };
  for (const Case& c : cases) {
    std::wstring folder, failure;
    ASSERT_TRUE(RenderSetupFolderFor(c.scene, folder, failure)) << failure;
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(folder, tn::SceneTornadoFolder(c.scene)) << "one folder with the destruction's";
    EXPECT_TRUE(fs::is_directory(platform::ToPath(folder)));
    EXPECT_TRUE(failure.empty());
  }
  // Fresh strings start empty, so the last check shows that a failed call puts no half-made path
  // into the folder, while the failure text does name the path it tried.
  std::wstring folder, failure;
  EXPECT_FALSE(RenderSetupFolderFor(d + L"/blocked/scene.qscene", folder, failure));
  EXPECT_EQ(failure,
            L"Could not make the folder " + d + L"/blocked/scene_tornado for the volumes.");
  EXPECT_TRUE(folder.empty());
}

TEST(RenderSetupFolder, AnUnsavedSceneWritesIntoTheUsersDocuments) {
  tn::test::TempDir dir;
  {
    // HOME ends in a slash here, and the expected path has a single one, so the trailing slash
    // must not be doubled when Documents is appended.
    HomeAs home(platform::ToUtf8(dir.Wide("home")) + "/");
    std::wstring folder, failure;
    // An empty scene path is how a scene that was never saved reaches the function.
    ASSERT_TRUE(RenderSetupFolderFor(L"", folder, failure)) << failure;
    EXPECT_EQ(folder, dir.Wide("home") + L"/Documents/QuorvaneTornado_render");
    EXPECT_TRUE(fs::is_directory(platform::ToPath(folder)));
  }
  // The block above has ended, so its HOME is already restored when this one takes over. This
  // object must stay alive across the call below, or HOME would be back before it is read.
  HomeAs none(std::nullopt);
  std::wstring folder, failure;
  EXPECT_FALSE(RenderSetupFolderFor(L"", folder, failure));
  EXPECT_EQ(failure,
            L"The scene was never saved and HOME is not set, so the volumes have no folder. Save "
            L"the scene first.");
}

// Gives each test a saved scene, a tornado and a fake solver. A test picks a renderer name, sets
// the script's answer with AnswerSetup, runs Build, and then compares scripts[0] with Expected and
// the report with ReportHead.
class RenderSetup : public tn::test::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // Sinks, script handlers and the script log live outside the fixture, so whatever an earlier
    // test left is dropped before anything is counted or answered here.
    host::ResetSinks();
    host::ClearScriptHandlers();
    host::ClearScriptLog();
    // The solver is made active before the tornado exists and is withdrawn only after the base
    // TearDown, so neither the tornado's creation nor the base clean-up runs without it.
    tn::SetActiveSolver(&solver);
    obj = NewTornado(&node);
    // The capacities are kept small and the cloud and lightning are off. Expected depends on the
    // latter: without lightning, each frame's flash key is dark and at the funnel top. A test that
    // turns lightning on can't use Expected or ReportHead.
    obj->pblock2->SetValue(tp::viewportPointsM, 0, 0.001f);
    obj->pblock2->SetValue(tp::particlesM, 0, 0.002f);
    obj->pblock2->SetValue(tp::stormCloud, 0, 0);
    obj->pblock2->SetValue(tp::lightning, 0, 0);
    obj->pblock2->SetValue(tp::units, 0, 0);
    SetSystemUnitInfo(UNITS_CENTIMETERS, 1.0f);  // 100 scene units a metre
    // Three frames, 0 to 2. ReportHead's "3 .vdb files" and the three key lines in Expected both
    // rest on this range.
    Ip()->SetAnimRange(Interval(Frame(0), Frame(2)));
    solver.particlesPerFetch = 100;
    solver.splatLayers = 2;
    // A quote, a backslash, a space and a dotted folder: none of it may change a script.
    const fs::path folder = dir.Path() / "Shots \"A\" back\\slash.v2";
    fs::create_directories(folder);
    // Only .qscene is an extension here, so the volumes belong in "my scene.final_tornado" and the
    // dot inside the name has to stay.
    scene = platform::FromUtf8((folder / "my scene.final.qscene").string());
    ASSERT_TRUE(Ip()->SaveToFile(scene.c_str()));
    // The folder is spelled out by hand instead of being asked from RenderSetupFolderFor, so a
    // wrong folder shows up as a difference in the script and the report.
    volumes = platform::FromUtf8((folder / "my scene.final_tornado").string());
  }
  void TearDown() override {
    host::ClearScriptHandlers();
    // Runs that stop before the simulation leave no sim, hence the test. The sim is destroyed
    // while its solver is still active, and the pointer is cleared so that later clean-up can't
    // destroy it a second time.
    if (obj->sim) solver.DestroySim(obj->sim);
    obj->sim = nullptr;
    host::ResetSinks();
    PluginTest::TearDown();
    tn::SetActiveSolver(nullptr);
  }

  // Answers the renderer's script with reply (ran, text), keeping the text it was given.
  void AnswerSetup(bool ran, host::ScriptValue value = host::ScriptValue::Text(L"ok")) {
    // The handler keeps a pointer to the fixture, which is why TearDown clears the handlers before
    // anything else. The value is copied in, so the caller's answer may be a temporary.
    host::AddScriptHandler(
        [](const std::wstring& text) {
          // Recognises a set-up script by how it starts: the Corona and V-Ray script opens with
          // the delete, the sister renderer's with a newline and a bracket. A change to either
          // opening leaves the script unanswered, and Build then reports a script that did not
          // run.
          return text.rfind(L"(delete (for o in objects", 0) == 0 || text.rfind(L"\n(", 0) == 0;
        },
        [this, ran, value](const std::wstring& text) {
          scripts.push_back(text);
          // The effect is applied before the reply goes back, as a real script would have changed
          // the scene by the time its caller reads the parameters again.
          if (effect) effect();
          host::ScriptReply r;
          // A script that ran carries a result and one that did not carries an error text; the two
          // are never filled together.
          r.ran = ran;
          if (ran)
            r.result = value;
          else
            r.error = L"-- Unknown property: \"inpathraw\"";
          return r;
        },
        L"renderer");
  }

  bool Build(std::wstring& report) { return BuildRenderSetup(obj, 0, node, report); }

  // The Corona / V-Ray script of this scene as its lines read, for a renderer class name.
  std::wstring Expected(bool corona, bool vray) {
    // The tornado's node handle marks what belongs to this set-up. The delete lines require it
    // beside the name pattern, so objects tagged for another tornado in the same scene stay.
    const std::wstring h = std::to_wstring(node->GetHandle());
    const std::wstring own =
        L" and (getUserProp o \"QuorvaneTornadoSetup\") as string == \"" + h + L"\"";
    auto tag = [&](const wchar_t* v) {
      return std::wstring(L"; setUserProp ") + v + L" \"QuorvaneTornadoSetup\" " + h;
    };
    // The look is read from the parameter block at time 0, as Build does its work at time 0, so
    // the expected numbers follow the parameters and not copied defaults.
    const TnLookSettings look = obj->ReadLookSettings(0);
    std::vector<std::wstring> l;
    // This line opens the bracket that the last line closes. Deleting the earlier volumes comes
    // first, before new ones with the same names are made; otherwise the delete would take the new
    // ones too.
    l.push_back(
        L"(delete (for o in objects where matchPattern o.name "
        L"pattern:\"QuorvaneTornado_Vol*\"" +
        own + L" collect o)");
    // The folder holds a quote and a backslash, so both paths must go through Lit. The four #
    // signs stand for the frame number, padded to four digits as in tornado_0000.vdb.
    l.push_back(L"local fT = " + Lit(volumes + L"/tornado_####.vdb") + L", fC = " +
                Lit(volumes + L"/tornado_cloud_####.vdb"));
    // Corona decides the volume part, so a renderer name with both words gets Corona's materials
    // and no volume grids. The flash light and the haze below look at vray instead, which is how
    // the mixed case comes about.
    if (!corona) {
      l.push_back(
          L"local a = VRayVolumeGrid name:\"QuorvaneTornado_VolFunnel\"; a.inpathraw = "
          L"fT; a.usrchmap = \"2,density;\"" +
          tag(L"a"));
      l.push_back(
          L"local b = VRayVolumeGrid name:\"QuorvaneTornado_VolCloud\"; b.inpathraw = "
          L"fC; b.usrchmap = \"2,density;\"" +
          tag(L"b"));
      // The products are made in double before formatting, because a float product could differ in
      // the sixth digit. A renderer without this property falls into the empty catch and keeps its
      // own scale.
      l.push_back(L"try (a.basedensityscale = " + G(0.7 * double(look.funnelDensity)) +
                  L"; b.basedensityscale = " + G(0.6 * double(look.cloudDensity)) + L") catch ()");
      l.push_back(
          L"delete (for o in objects where classof o == VRaySun and matchPattern o.name "
          L"pattern:\"QuorvaneTornado_*\"" +
          own + L" collect o)");
      l.push_back(
          L"local sn = VRaySun name:\"QuorvaneTornado_Sun\" pos:[3000,-2000,5000]; "
          L"sn.target = Targetobject pos:[0,0,0]; sn.intensity_multiplier = 0.03" +
          tag(L"sn") +
          L"; local sk = VRaySky(); environmentMap = sk; try (sk.manual_sun_node = true; "
          L"sk.sun_node = sn; sk.sun_intensity_multiplier = 0.03) catch ()");
    } else {
      const std::wstring dust = C(look.dustR, look.dustG, look.dustB);
      const std::wstring funnel = C(look.funnelR, look.funnelG, look.funnelB);
      l.push_back(L"local nd = maxOps.getNodeByHandle " + h);
      l.push_back(L"local mm = MultiMaterial numsubs:3 name:\"QuorvaneTornado_Look\"");
      // The distance is 100 scene units a metre times 60, divided by 60 times the density. A
      // density of 1 gives 100 units; a density of 0 meets the floor of 0.05 and gives 120000,
      // where it would otherwise divide by zero.
      l.push_back(L"local vd = CoronaVolumeMtl(); vd.scatteringColor = " + dust +
                  L"; vd.absorptionColor = " + dust + L"; vd.absorptionDist = " +
                  G(100.0 * 60.0 / std::max(60.0 * double(look.dustDensity), 0.05)) +
                  L"; vd.scatteringDirectionality = 0.4");
      l.push_back(L"local vf = CoronaVolumeMtl(); vf.scatteringColor = " + funnel +
                  L"; vf.absorptionColor = " + funnel + L"; vf.absorptionDist = " +
                  G(100.0 * 60.0 / std::max(60.0 * double(look.funnelDensity), 0.05)) +
                  L"; vf.scatteringDirectionality = 0.4");
      // The two property names are tried in turn, and a material that has neither is left with its
      // default colour without stopping the script.
      l.push_back(
          L"local db = CoronaPhysicalMtl(); try (db.baseColor = (color 70 60 52)) catch "
          L"(try (db.diffuse = (color 70 60 52)) catch ())");
      // Slot 1 is the dust, 2 the debris and 3 the funnel, the same order in which the report
      // names them. MAXScript counts array items from 1.
      l.push_back(
          L"mm.materialList[1] = vd; mm.materialList[2] = db; mm.materialList[3] = vf; "
          L"nd.material = mm");
      l.push_back(L"nd.dustPercent = 45; nd.dustSize = 2.5");
      l.push_back(L"try (renderers.current.denoise_filterType = 2) catch ()");
      l.push_back(
          L"delete (for o in objects where classof o == CoronaSun and matchPattern "
          L"o.name pattern:\"QuorvaneTornado_*\"" +
          own + L" collect o)");
      l.push_back(L"local sn = CoronaSun name:\"QuorvaneTornado_Sun\"; sn.intensity = 0.05" +
                  tag(L"sn") +
                  L"; local sk = CoronaSky(); sk.intensityMultiplier = 0.05; environmentMap = sk");
    }
    // The search runs over all lights with no class test, so a flash left by the other renderer's
    // set-up is removed as well when the user switches renderers.
    l.push_back(
        L"delete (for o in lights where matchPattern o.name "
        L"pattern:\"QuorvaneTornado_Flash*\"" +
        own + L" collect o)");
    // With both words in the name this takes the V-Ray branch, although the volumes took Corona's.
    if (vray)
      l.push_back(
          L"local fl = VRayLight name:\"QuorvaneTornado_Flash\" type:2 size0:4000 "
          L"color:(color 200 215 255) invisible:true" +
          tag(L"fl"));
    else
      l.push_back(
          L"local fl = CoronaLight name:\"QuorvaneTornado_Flash\" shape:1 width:4000 "
          L"color:(color 200 215 255) visibleDirectly:false" +
          tag(L"fl"));
    // Inside this block an assignment at a time sets a key, so each following line makes a
    // position key and a multiplier key for its frame. Outside it, the lines would only overwrite
    // one value.
    l.push_back(L"with animate on (");
    // No lightning: the funnel top (600 m cloud base, 150 m below) dark, in centimetres.
    for (int f = 0; f <= 2; ++f)
      l.push_back(L"at time " + std::to_wstring(f) + L" (fl.pos = [0,0,45000]; fl.multiplier = 0)");
    l.push_back(L")");
    // Stepped tangents hold each key until the next frame's, so a flash doesn't fade in or slide
    // between two places. A controller without such keys drops into the catch and leaves the rest
    // of the set-up standing.
    l.push_back(
        L"try (for c in #(fl.pos.controller[1].controller, "
        L"fl.pos.controller[2].controller, fl.pos.controller[3].controller, "
        L"fl.multiplier.controller) do for k in c.keys do (k.inTangentType = #step; "
        L"k.outTangentType = #step)) catch ()");
    // The old haze is removed by counting down, because deleting an atmospheric moves the later
    // ones to lower indexes and a loop counting up would skip some.
    if (vray) {
      l.push_back(
          L"for i = numAtmospherics to 1 by -1 where (getAtmospheric i).name == "
          L"\"QuorvaneTornado_Haze\" do deleteAtmospheric i");
      l.push_back(
          L"try (local fg = VRayEnvironmentFog name:\"QuorvaneTornado_Haze\"; "
          L"fg.fog_distance = 140000; fg.fog_height = 26000; fg.fog_color = (color 92 98 "
          L"108); addAtmospheric fg) catch ()");
    }
    // The last expression is the script's value. AnswerSetup replies the same "ok" unless a test
    // gives another value.
    l.push_back(L"\"ok\")");
    return Join(l);
  }

  // The report's common part for a run that got as far as the script.
  // The export's own line (its voxel count is the fake density's) is taken from report.
  std::wstring ReportHead(bool ran, const std::wstring& renderer, const std::wstring& report) {
    // Takes the report's second line, between its first and second newline. Only its start and its
    // end are checked here, since the voxel count between them depends on the fake density; " M
    // voxels" is 9 characters long.
    const size_t from = report.find(L"\n") + 1, to = report.find(L"\n", from);
    const std::wstring exported = report.substr(from, to - from);
    EXPECT_EQ(exported.rfind(L"3 .vdb files, ", 0), 0u);
    EXPECT_EQ(exported.substr(exported.size() - 9), L" M voxels");
    // The count of 0 lit frames holds only for runs without lightning.
    return (ran ? L"Built for " : L"Could not build the volume grids for ") + renderer + L".\n" +
           exported + L"\n" + volumes + L"/tornado_0000.vdb\nVolumes: " + volumes +
           L"\nThe debris, the broken pieces and the lightning render as the tornado's own "
           L"geometry.\nLightning light keyed: 0 lit frames.";
  }

  FakeSolver solver;
  // NewTornado fills both; a test that resets the scene must fill them again.
  TornadoObj* obj = nullptr;
  INode* node = nullptr;
  tn::test::TempDir dir;
  std::wstring scene, volumes;
  // One entry for each script the handler answered, in order. An empty list shows that the run
  // stopped before it reached the renderer.
  std::vector<std::wstring> scripts;
  std::function<void()> effect;  // what the answered script does to the scene
};

TEST_F(RenderSetup, VRayGetsVolumeGridsSunSkyFlashAndHaze) {
  Ip()->SetCurrentRendererName(L"V-Ray 6 Hotfix 3");
  AnswerSetup(true);
  std::wstring report;
  ASSERT_TRUE(Build(report)) << platform::ToUtf8(report);
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0], Expected(false, true));
  // The fixture leaves volumeRes at 160, which is below the 320 the set-up wants, so it is raised
  // and the report says so.
  EXPECT_EQ(report, ReportHead(true, L"V-Ray 6 Hotfix 3", report) +
                        L"\nvolumeRes: 160 -> 320 (at frame 0).\nThe environment map: a V-Ray "
                        L"sky (VRaySky) with the sun QuorvaneTornado_Sun.\nThe atmosphere "
                        L"QuorvaneTornado_Haze (VRayEnvironmentFog).");
  // One file a frame, with the number padded to four digits, so that the files match the ####
  // pattern in the script.
  for (int f = 0; f <= 2; ++f) {
    const fs::path file = platform::ToPath(volumes) / platform::Format("tornado_%04d.vdb", f);
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
  }
  // The last script run is the set-up's own, sent as non-embedded source and with the quiet flag.
  const auto& log = host::ScriptLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().source, MAXScript::ScriptSource::NonEmbedded);
  EXPECT_TRUE(log.back().quiet);
}

TEST_F(RenderSetup, CoronaGetsVolumeMaterialsAndItsOwnLight) {
  Ip()->SetCurrentRendererName(L"Corona 12");
  // 400 is already above 320. The set-up only raises the resolution, so the value stays and the
  // report has no line about it.
  obj->pblock2->SetValue(tp::volumeRes, 0, 400);
  AnswerSetup(true);
  std::wstring report;
  ASSERT_TRUE(Build(report));
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0], Expected(true, false));
  EXPECT_EQ(tn::test::ParamInt(obj, tp::volumeRes), 400) << "400 is kept";
  EXPECT_EQ(report.find(L"volumeRes"), std::wstring::npos);
  // The handler changes no parameter here, so the arrows tell what the script was sent to set,
  // from the values the tornado had before.
  EXPECT_NE(report.find(L"\nThe tornado's material: QuorvaneTornado_Look (dust volume, debris, "
                        L"funnel volume).\ndustPercent: 15 -> 45; dustSize: 0.35 -> 2.5.\nThe "
                        L"renderer's denoiser: denoise_filterType 2.\nThe environment map: a "
                        L"Corona sky (CoronaSky) with the sun QuorvaneTornado_Sun."),
            std::wstring::npos)
      << platform::ToUtf8(report);
}

TEST_F(RenderSetup, ANameOfBothTakesCoronaMaterialsWithTheVRayLightAndHaze) {
  Ip()->SetCurrentRendererName(L"Corona VRay bridge");
  AnswerSetup(true);
  std::wstring report;
  ASSERT_TRUE(Build(report));
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0], Expected(true, true));
}

TEST_F(RenderSetup, TheSisterRendererGetsItsSkyAndSunThroughQrSet) {
  Ip()->SetCurrentRendererName(L"Quorvane Render 2");
  const std::wstring answer =
      L"Quorvane Render: the tornado as its own volume; a low sun behind it (azimuth 25, 9 deg), "
      L"storm sky, deep cloud shadows. Render from the view.";
  AnswerSetup(true, host::ScriptValue::Text(answer));
  const int inkStyle = tn::test::ParamInt(obj, tp::inkStyle);
  // Were the style 1 from the start, the change line expected at the end would have nothing to
  // tell.
  ASSERT_NE(inkStyle, 1);
  // Stands in for the script's own "tor.inkStyle = 1", since the host runs no script.
  effect = [this] { obj->pblock2->SetValue(tp::inkStyle, 0, 1); };
  std::wstring report;
  ASSERT_TRUE(Build(report));
  ASSERT_EQ(scripts.size(), 1u);
  const std::wstring h = std::to_wstring(node->GetHandle());
  // The empty first line puts a newline before the opening bracket, and AnswerSetup recognises
  // this script by exactly that start.
  const std::wstring expected = Join({
      L"",
      L"(",
      L"    local tor = maxOps.getNodeByHandle " + h,
      L"    tor.inkStyle = 1",
      L"    local cam = getActiveCamera()",
      L"    if cam == undefined do cam = (for c in cameras where superClassOf c == camera "
      L"collect c)[1]",
      L"    local tp = tor.pos, cp = if cam != undefined then cam.pos else (tp + [0, -800, 50])",
      L"    local az = (atan2 (tp.x - cp.x) (tp.y - cp.y)) + 25",
      L"    local envOff = (try (classOf environmentMap == VRaySky) catch false); if envOff do "
      L"useEnvironmentMap = false",
      L"    qrSet \"background\" 1; qrSet \"useSceneSun\" false",
      L"    qrSet \"sunAzimuth\" az; qrSet \"sunElevation\" 9; qrSet \"sunIntensity\" 4; qrSet "
      L"\"sunWarmth\" 0.3",
      L"    qrSet \"silverLining\" 3.0; qrSet \"powder\" 0.6; qrSet \"shadowDensity\" 1.4; qrSet "
      L"\"msBoost\" 1.6",
      L"    qrSet \"gi\" true; qrSet \"giStrength\" 1.0; qrSet \"ambientFloor\" 0.04",
      L"    qrSet \"skyAuto\" false; qrSet \"zenith\" (color 22 27 34); qrSet \"horizon\" (color "
      L"150 118 88); qrSet \"ground\" (color 30 30 32)",
      L"    qrSet \"sunGlow\" 2.0; qrSet \"exposure\" 0.75",
      L"    \"Quorvane Render: the tornado as its own volume; a low sun behind it (azimuth \" + "
      L"((az as integer) as string) + \", 9 deg), storm sky, deep cloud shadows. Render from \" + "
      L"(if cam != undefined then cam.name else \"the view\") + \".\" + (if envOff then "
      L"\"\\nuseEnvironmentMap: off (the environment map was a V-Ray sky).\" else \"\")",
      L")",
  });
  EXPECT_EQ(scripts[0], expected);
  // On success the script's answer is the report itself, with only the changed style added below
  // it.
  EXPECT_EQ(report, answer + platform::FormatW(L"\ninkStyle: %d -> 1 (the tornado's volume look).",
                                               inkStyle));
  EXPECT_FALSE(fs::exists(platform::ToPath(volumes))) << "the sister renderer needs no volumes";
}

TEST_F(RenderSetup, TheSisterRenderersAnswerDecides) {
  Ip()->SetCurrentRendererName(L"Quorvane Render");
  // One string serves all four calls, so each call has to replace the text of the one before and
  // not add to it.
  std::wstring report;
  // No handler: the script did not run.
  EXPECT_FALSE(Build(report));
  EXPECT_EQ(report, L"(Quorvane Render setup failed - is qrSet available?)");
  AnswerSetup(false);
  EXPECT_FALSE(Build(report));
  EXPECT_EQ(report, L"(Quorvane Render setup failed - is qrSet available?)");
  // The earlier handler is removed first, so the new answer can't be hidden by the old one.
  host::ClearScriptHandlers();
  // The script ran, but a number is no answer: a result that isn't text is treated like a script
  // that failed.
  AnswerSetup(true, host::ScriptValue::Int(1));
  EXPECT_FALSE(Build(report));
  EXPECT_EQ(report, L"(Quorvane Render setup failed - is qrSet available?)");
  host::ClearScriptHandlers();
  // A text that isn't the set-up's own sentence counts as failure, yet it is passed on unchanged,
  // so the user reads what went wrong.
  AnswerSetup(true, host::ScriptValue::Text(L"-- qrSet: unknown setting"));
  EXPECT_FALSE(Build(report));
  EXPECT_EQ(report, L"-- qrSet: unknown setting");
}

TEST_F(RenderSetup, AnotherRendererIsTurnedAwayWithNothingWritten) {
  Ip()->SetCurrentRendererName(L"Scanline Renderer");
  AnswerSetup(true);
  // The old text must be gone afterwards, even though the call is turned away at once.
  std::wstring report = L"old";
  EXPECT_FALSE(Build(report));
  EXPECT_EQ(report, L"Set Corona, V-Ray or Quorvane Render as the renderer first (Render Setup).");
  EXPECT_TRUE(scripts.empty());
  EXPECT_FALSE(fs::exists(platform::ToPath(volumes)));
  // The renderer is looked at before anything is changed, so the resolution is still the default,
  // not 320.
  EXPECT_EQ(tn::test::ParamInt(obj, tp::volumeRes), 160);
}

TEST_F(RenderSetup, AnExportThatStopsEarlyFailsBeforeTheScript) {
  Ip()->SetCurrentRendererName(L"V-Ray 6");
  AnswerSetup(true);
  // Frame 0 is written and frame 1 fails, hence exactly one file in the report.
  solver.failSplatAt = 2;  // the second frame's density
  std::wstring report;
  EXPECT_FALSE(Build(report));
  EXPECT_EQ(report.rfind(L"Export failed: 1 .vdb files", 0), 0u) << platform::ToUtf8(report);
  EXPECT_NE(report.find(L"\nDensity failed\nvolumeRes: 160 -> 320 (at frame 0)."),
            std::wstring::npos)
      << platform::ToUtf8(report);
  EXPECT_TRUE(scripts.empty());
  // The resolution is raised before the export and is not put back when the export fails, so the
  // report has to mention it in this case too.
  EXPECT_EQ(tn::test::ParamInt(obj, tp::volumeRes), 320);
}

TEST_F(RenderSetup, AFailedScriptIsReported) {
  Ip()->SetCurrentRendererName(L"V-Ray 6");
  AnswerSetup(false);
  std::wstring report;
  EXPECT_FALSE(Build(report));
  // The volumes were already written when the script failed, so their lines stay in the report.
  // The sky, sun and haze lines are left out, because nothing made them.
  EXPECT_EQ(report,
            ReportHead(false, L"V-Ray 6", report) + L"\nvolumeRes: 160 -> 320 (at frame 0).");
  EXPECT_EQ(scripts.size(), 1u);
}

TEST_F(RenderSetup, AnUnsavedSceneWithoutHomeWritesNothing) {
  // The reset drops the saved path together with the old tornado, so obj and node must be made
  // anew before use, also for TearDown, which reads obj.
  Ip()->FileReset(TRUE);
  obj = NewTornado(&node);
  Ip()->SetCurrentRendererName(L"V-Ray 6");
  AnswerSetup(true);
  HomeAs none(std::nullopt);
  std::wstring report;
  EXPECT_FALSE(Build(report));
  EXPECT_EQ(report.rfind(L"The scene was never saved and HOME is not set", 0), 0u);
  EXPECT_TRUE(scripts.empty());
  EXPECT_EQ(tn::test::ParamInt(obj, tp::volumeRes), 160);
}

TEST_F(RenderSetup, LightningKeysItsLitFrames) {
  Ip()->SetCurrentRendererName(L"V-Ray 6");
  obj->pblock2->SetValue(tp::lightning, 0, 1);
  Ip()->SetAnimRange(Interval(Frame(0), Frame(0)));
  AnswerSetup(true);
  std::wstring report;
  ASSERT_TRUE(Build(report));
  ASSERT_EQ(scripts.size(), 1u);
  // One key line a frame of the range, each as FlashKeyLine makes it.
  size_t keys = 0;
  // The leading newline ties the match to the start of a line, and the search goes on one
  // character later, so each key line is counted once.
  for (size_t at = scripts[0].find(L"\nat time "); at != std::wstring::npos;
       at = scripts[0].find(L"\nat time ", at + 1))
    ++keys;
  EXPECT_EQ(keys, 1u);
  EXPECT_NE(report.find(L"\nLightning light keyed: "), std::wstring::npos);
}

TEST_F(RenderSetup, TheButtonLooksThroughTheCameraAndOffersAPreview) {
  Ip()->SetCurrentRendererName(L"V-Ray 6");
  AnswerSetup(true);
  // The two handlers below hold references to these counters, so no script may run after the test
  // body ends. TearDown clears the handlers as its first step.
  int cameraRuns = 0, renderRuns = 0;
  host::AddScriptHandler(kTnCameraScript, [&](const std::wstring&) {
    ++cameraRuns;
    return host::ScriptReply{};
  });
  host::AddScriptHandler(kTnRenderScript, [&](const std::wstring&) {
    ++renderRuns;
    return host::ScriptReply{};
  });
  // The panel must be open before its window can be asked for, and EndEditParams at the end closes
  // it again, after which the handle is no longer usable.
  obj->BeginEditParams(static_cast<IObjParam*>(Ip()), 0, nullptr);
  const HWND panel = obj->pblock2->GetMap(tmap::look)->GetHWnd();
  // The answer is queued before the press, because the result box opens and is answered while
  // PressButton is still running.
  host::QueueTaskDialogAnswer(kTnResultExtraButton);
  ASSERT_TRUE(host::PressButton(panel, kTnBuildRenderSetupButton));
  EXPECT_EQ(cameraRuns, 1);
  EXPECT_EQ(renderRuns, 1);
  ASSERT_FALSE(host::SinkLog().empty());
  // The reference is used up before the second press, which adds to the same log.
  const host::SinkEvent& box = host::SinkLog().back();
  EXPECT_EQ(box.title, L"QuorvaneTornado - render setup");
  EXPECT_EQ(box.text, obj->lookReport + L"\n\nThe view now looks through the render camera.");
  ASSERT_FALSE(box.buttons.empty());
  EXPECT_EQ(box.buttons[0].first, kTnResultExtraButton);
  EXPECT_EQ(box.buttons[0].second, L"Render a preview");
  EXPECT_EQ(obj->lookReport.rfind(L"Built for V-Ray 6.", 0), 0u);

  // Turned away: a warning, no camera, no preview.
  Ip()->SetCurrentRendererName(L"Scanline Renderer");
  // No answer is queued this time, as the box must not offer the preview. The camera count staying
  // at 1 shows that a failed set-up leaves the view alone.
  ASSERT_TRUE(host::PressButton(panel, kTnBuildRenderSetupButton));
  EXPECT_EQ(cameraRuns, 1);
  EXPECT_EQ(host::SinkLog().back().text, obj->lookReport);
  for (const auto& button : host::SinkLog().back().buttons)
    EXPECT_NE(button.first, kTnResultExtraButton);
  obj->EndEditParams(static_cast<IObjParam*>(Ip()), 0, nullptr);
}

TEST_F(RenderSetup, TheVerbSetupRepliesTheReport) {
  Ip()->SetCurrentRendererName(L"Corona 12");
  AnswerSetup(true);
  // The command takes the same path as the button but hands the report back as its reply, without
  // a box.
  const std::wstring reply = TornadoCommand(node, L"setup", L"");
  EXPECT_EQ(reply.rfind(L"Built for Corona 12.\n3 .vdb files", 0), 0u) << platform::ToUtf8(reply);
  EXPECT_EQ(scripts.size(), 1u);
}

}  // namespace
