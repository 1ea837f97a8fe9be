// BUILD SHOT and the link operations through recorded script handlers: the preset table and the
// order it is written in, the generated scripts' head and literals, the scene step's text or
// its failure, the renderer's branch, the ok flag and the destruction key taken from the build.
#include "destruction/BuildShot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "destruction/DestructionKey.h"
#include "destruction/ShotPreset.h"
#include "destruction/ShotScripts.h"
#include "host/Max.h"
#include "host/MaxScript.h"
#include "host/Scene.h"
#include "plugin/TornadoCommand.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"
#include "tests/destruction/SceneBoxes.h"
#include "tests/plugin/PluginFixture.h"

namespace {

using tn::test::NewBoxNode;

TEST(ShotPreset, RowsAreWrittenInTheirOrderAndPresetOneLeavesRainDrops) {
  // The expected order of the writes. renderLook stands twice: first as a plain value, then as the
  // look preset, which sets parameters of its own. The storm values must follow it, or the look
  // would overwrite them.
  const std::vector<int> order = {
      tp::renderLook, tp::renderLook,       tp::funnelDarkness,      tp::maxWind, tp::stormCloud,
      tp::lightning,  tp::strikesPerMinute, tp::lightningBrightness, tp::rain,    tp::suctionCount,
      tp::solverMode, tp::gridRes,          tp::analyticShare,       tp::forcing, tp::vorticity};
  struct Row {
    int preset;
    const wchar_t* name;
    float look, maxWind, strikes, brightness, drops, darkness, rain, suction;
    // False for preset 1, whose 0 in the drops column is therefore never compared.
    bool writesDrops;
  } rows[] = {
      {0, L"Town strike", 1, 70, 12, 1.0f, 150, 0.75f, 1, 5, true},
      {1, L"Countryside storm", 2, 60, 5, 1.0f, 0, 0.45f, 0, 3, false},
      {2, L"City crossing", 3, 90, 18, 1.2f, 250, 0.85f, 1, 5, true},
      {3, L"Night supercell", 1, 80, 40, 2.0f, 300, 0.92f, 1, 5, true},
  };
  for (const Row& r : rows) {
    const std::vector<TnShotWrite> w = ShotPresetWrites(r.preset);
    // Fifteen writes are common to the presets; rain drops add a sixteenth to presets 0, 2 and 3.
    ASSERT_EQ(w.size(), order.size() + (r.writesDrops ? 1 : 0)) << r.preset;
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(w[i].id, order[i]) << r.preset << " " << i;
    EXPECT_FALSE(w[0].lookPreset);
    EXPECT_TRUE(w[1].lookPreset);  // the look preset right after renderLook
    // Lines up with order index by index. The 0 in the second slot only fills the place of the
    // look preset, which the loop skips.
    const float values[] = {r.look, 0,         r.darkness,   r.maxWind, 1,
                            1,      r.strikes, r.brightness, r.rain,    r.suction,
                            1,      160,       0.3f,         1.5f,      1.5f};
    for (size_t i = 0; i < order.size(); ++i) {
      if (w[i].lookPreset) continue;
      EXPECT_FLOAT_EQ(w[i].value, values[i]) << r.preset << " " << i;
    }
    if (r.writesDrops) {
      // The optional write comes last, so the indices of the fifteen before it are the same for
      // each preset.
      EXPECT_EQ(w.back().id, tp::rainDropsK);
      EXPECT_FLOAT_EQ(w.back().value, r.drops);
    }
    EXPECT_STREQ(ShotPresetRow(r.preset).name, r.name);
  }
  // Numbers outside the table are clamped to its ends: 7 gives row 3 and -1 gives row 0.
  EXPECT_STREQ(ShotPresetRow(7).name, L"Night supercell");
  EXPECT_STREQ(ShotPresetRow(-1).name, L"Town strike");
}

// Runs BUILD SHOT on a new tornado over frames 0 to 10. Scripts reach a recording host: a handler
// registered for a piece of the text supplies the reply, and without one the step counts as
// failed.
class Shot : public tn::test::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    Ip()->SetAnimRange(Interval(0, Frame(10)));
    obj = NewTornado(&tornado);
    // The own road: the shot's destruction then needs no engine.
    obj->pblock2->SetValue(tp::destructEngine, 0, 0);
    obj->pblock2->SetValue(tp::coreRadius, 0, 10.0f);
    obj->pblock2->SetValue(tp::damageRadius, 0, 2.0f);
    // The start that the generated scripts share. It ends at the handle, so the tests add the line
    // break; without it handle 1 would also match a script written for handle 12.
    head = L"\n(\n    local tor = maxOps.getNodeByHandle " + std::to_wstring(tornado->GetHandle());
  }
  // Makes the scene step succeed with this text. The handler is chosen by a name that the scene
  // script contains, and it keeps its own copy of the text because it runs after this method has
  // returned.
  void AnswerScene(const std::wstring& text) {
    host::AddScriptHandler(L"\"QTN_House\"", [text](const std::wstring&) {
      host::ScriptReply r;
      r.result = host::ScriptValue::Text(text);
      return r;
    });
  }
  bool RunShot(std::wstring& reply) { return tn::BuildShot(obj, 0, tornado, reply); }
  // Gives the first record that contains the part, so after several runs it is the oldest one, or
  // null when no such script ran.
  const host::ScriptRecord* Logged(const std::wstring& part) const {
    for (const host::ScriptRecord& r : host::ScriptLog())
      if (r.text.find(part) != std::wstring::npos) return &r;
    return nullptr;
  }
  TornadoObj* obj = nullptr;
  INode* tornado = nullptr;
  std::wstring head;
};

TEST_F(Shot, PresetIsClampedAndWrittenBeforeTheSceneStep) {
  // A value that no preset writes. Preset 1 has no rain drops entry, so 999 must survive its run,
  // while preset 3 further down replaces it with 300.
  obj->pblock2->SetValue(tp::rainDropsK, 0, 999.0f);
  obj->pblock2->SetValue(tp::shotPreset, 0, 1);
  std::wstring reply;
  // The result does not matter here: the scene holds nothing to break, but the preset must be
  // written and named in the reply all the same.
  RunShot(reply);
  EXPECT_EQ(reply.rfind(L"Shot: Countryside storm\n\n", 0), 0u) << reply;
  EXPECT_FLOAT_EQ(tn::test::ParamFloat(obj, tp::rainDropsK), 999.0f);
  EXPECT_FLOAT_EQ(tn::test::ParamFloat(obj, tp::funnelDarkness), 0.45f);  // over the look's
  EXPECT_EQ(tn::test::ParamInt(obj, tp::renderLook), 2);
  EXPECT_EQ(tn::test::ParamInt(obj, tp::suctionCount), 3);
  EXPECT_EQ(tn::test::ParamInt(obj, tp::gridRes), 160);
  EXPECT_EQ(tn::test::ParamInt(obj, tp::rain), 0);

  obj->pblock2->SetValue(tp::shotPreset, 0, 3);
  RunShot(reply);
  EXPECT_EQ(reply.rfind(L"Shot: Night supercell\n\n", 0), 0u);
  EXPECT_FLOAT_EQ(tn::test::ParamFloat(obj, tp::rainDropsK), 300.0f);
}

TEST_F(Shot, SceneScriptHasTheHeadAndItsNamesAsLiterals) {
  std::wstring reply;
  RunShot(reply);
  // No handler answers in this test, so the scene step fails; the script's text is logged even so
  // and can be read.
  const host::ScriptRecord* scene = Logged(L"\"QTN_House\"");
  ASSERT_NE(scene, nullptr);
  // Checks that the script begins with the shared head and that a line break follows the handle
  // directly.
  EXPECT_EQ(scene->text.rfind(head + L"\n", 0), 0u);
  EXPECT_EQ(scene->text.back(), L')');
  EXPECT_TRUE(scene->quiet);
  for (const wchar_t* literal :
       {L"units.decodeValue \"1m\"", L"\"QTN_Ground\"", L"\"QTN_Car\"", L"\"QTN_Pole\"",
        L"\"QTN_Tree\"", L"\"QuorvaneTornadoIgnore\"", L"\"QuorvaneCityPartKind\"", L"\"car\"",
        L"\"pole\"", L"\"tree\"", L"\"QuorvaneTornado_ShotCam\"",
        L"\"QuorvaneTornado_ShotCam.Target\"", L"seed 7", L"fov:68"})
    EXPECT_NE(scene->text.find(literal), std::wstring::npos) << literal;
}

TEST_F(Shot, FailedSceneStepStillBuildsTheDestruction) {
  // The box stands around the origin, so the destruction step has one object to find after the
  // scene step has failed.
  NewBoxNode(L"block", Point3(-10, -10, 0), Point3(10, 10, 20));
  std::wstring reply;
  const bool ok = RunShot(reply);
  EXPECT_NE(reply.find(L"\n\n(scene step failed)\n\n"), std::wstring::npos) << reply;
  EXPECT_NE(reply.find(L"1 object(s) in the path"), std::wstring::npos) << reply;
  // The flag follows the destruction and not the scene step, so the failed script alone must not
  // turn it false. The comparison holds whether or not the solve succeeds.
  EXPECT_EQ(ok, obj->destruct != nullptr);
  // Thirteen characters are the two line breaks and the eleven of "Press Play.", so nothing may
  // follow the closing line.
  EXPECT_EQ(reply.substr(reply.size() - 13), L"\n\nPress Play.");
}

TEST_F(Shot, TheSceneTextAndTheRendererBranch) {
  AnswerScene(L"demo town built, path made through them, camera QuorvaneTornado_ShotCam");
  std::wstring reply;
  RunShot(reply);
  // The script's text must stand directly between the preset's name and the destruction's report,
  // with an empty line on either side.
  EXPECT_NE(reply.find(L"Shot: Town strike\n\ndemo town built, path made through them, camera "
                       L"QuorvaneTornado_ShotCam\n\n"),
            std::wstring::npos)
      << reply;
  // The scene still has its default renderer here, which leads to advice in the reply instead of a
  // render set-up.
  EXPECT_NE(reply.find(L"\n\nRenderer: Scanline Renderer. Quorvane Render renders it as it is; "
                       L"for Corona or V-Ray switch the renderer and press BUILD SHOT "
                       L"again.\n\nPress Play."),
            std::wstring::npos)
      << reply;
  // The set-up's own report stands in the render text; an unsaved scene without HOME has it
  // end at once, before any export.
  const char* home = std::getenv("HOME");
  // Copied before the variable is removed, since the pointer from getenv need not stay valid after
  // that.
  const std::string savedHome = home ? home : "";
  unsetenv("HOME");
  // The names differ in hyphen, number and suffix, and all three have to lead to the renderer's
  // set-up and not to the advice text.
  for (const wchar_t* name : {L"V-Ray 6", L"Corona 11", L"VRayGPU"}) {
    host::CurrentScene().Settings().rendererName = name;
    RunShot(reply);
    EXPECT_EQ(reply.find(L"Renderer: "), std::wstring::npos) << name;
    EXPECT_NE(reply.find(L"\n\nThe scene was never saved and HOME is not set, so the volumes "
                         L"have no folder. Save the scene first.\n\nPress Play."),
              std::wstring::npos)
        << reply;
  }
  // The checks in the loop do not leave the test when they fail, so this line is reached and later
  // tests find HOME as it was. If it was unset before, it stays unset.
  if (home) setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(Shot, FailedDestructionGivesFalseAndKeepsTheKey) {
  // An arbitrary earlier key; a failed build must leave it alone, so that the object does not
  // claim a destruction it never got.
  obj->destructKey = 1234;
  std::wstring reply;
  EXPECT_FALSE(RunShot(reply));  // nothing in the scene to break
  EXPECT_NE(reply.find(L"Nothing to break."), std::wstring::npos) << reply;
  EXPECT_EQ(obj->destructKey, 1234u);
  // Without a node the call ends early, and the reply is replaced rather than added to: the text
  // of the run before must be gone.
  EXPECT_FALSE(tn::BuildShot(obj, 0, nullptr, reply));
  EXPECT_EQ(reply, L"No tornado node.");
}

TEST_F(Shot, GoodBuildStoresTheKey) {
  NewBoxNode(L"block", Point3(-10, -10, 0), Point3(10, 10, 20));
  std::wstring reply;
  const bool ok = RunShot(reply);
  // The reply itself tells whether this build can solve at all. If it cannot, there is no good
  // build to check and the test is skipped.
  if (reply.find(L"cannot be solved in this build") != std::wstring::npos)
    GTEST_SKIP() << "the own road does not solve in this build";
  ASSERT_TRUE(ok) << reply;
  EXPECT_NE(obj->destructKey, 0u);
  // The stored key must equal one computed afresh from the node after the build, so the shot
  // itself must leave nothing changed that the key depends on.
  EXPECT_EQ(obj->destructKey, tn::DestructionKey(tornado));
}

TEST_F(Shot, VerbSetsThePresetFirst) {
  // The argument arrives as text and is stored in the parameter before the shot runs, so this same
  // call already uses preset 2.
  const std::wstring reply = TornadoCommand(tornado, L"shot", L"2");
  EXPECT_EQ(reply.rfind(L"Shot: City crossing\n\n", 0), 0u) << reply;
  EXPECT_EQ(tn::test::ParamInt(obj, tp::shotPreset), 2);
  // An empty argument keeps the stored preset, so the second call repeats City crossing and does
  // not fall back to 0.
  EXPECT_EQ(TornadoCommand(tornado, L"shot", L"").rfind(L"Shot: City crossing", 0), 0u);
}

TEST_F(Shot, LinksAnswerFromTheirScripts) {
  std::wstring reply;
  // No handler is registered yet, so both links get a failed script. A null node is told apart
  // from that by its own reply.
  EXPECT_FALSE(tn::LinkWeather(tornado, reply));
  EXPECT_EQ(reply, L"(the link script failed)");
  EXPECT_FALSE(tn::LinkShatter(tornado, reply));
  EXPECT_EQ(reply, L"(the link script failed)");
  EXPECT_FALSE(tn::LinkWeather(nullptr, reply));
  EXPECT_EQ(reply, L"No tornado node.");
  EXPECT_FALSE(tn::LinkShatter(nullptr, reply));
  EXPECT_EQ(reply, L"No tornado node.");

  const std::wstring keyed =
      L"Keyed from the tornado's wind over the timeline: 0 Quorvane Weather object(s), 0 cable "
      L"/ net object(s).";
  const std::wstring none = L"No object with a Quorvane Shatter modifier in the scene.";
  // Each handler is picked by a fragment of one link's script, so the two links cannot receive
  // each other's answer.
  host::AddScriptHandler(L"#windAngle", [keyed](const std::wstring&) {
    host::ScriptReply r;
    r.result = host::ScriptValue::Text(keyed);
    return r;
  });
  host::AddScriptHandler(L"shatterOps.simulate o", [none](const std::wstring&) {
    host::ScriptReply r;
    r.result = host::ScriptValue::Text(none);
    return r;
  });
  // An answer that counts zero objects is still a success for the weather link.
  EXPECT_TRUE(tn::LinkWeather(tornado, reply));
  EXPECT_EQ(reply, keyed);
  // The script ran and its text is passed on, but the result is false because the answer says that
  // there was nothing to link.
  EXPECT_FALSE(tn::LinkShatter(tornado, reply));
  EXPECT_EQ(reply, none);
  // The verbs return the reply text alone, so the true and false of the two links do not show
  // here.
  EXPECT_EQ(TornadoCommand(tornado, L"linkwx", L""), keyed);
  EXPECT_EQ(TornadoCommand(tornado, L"linksht", L""), none);

  const host::ScriptRecord* weather = Logged(L"#windAngle");
  // Scripts are logged whether or not they are answered, so this is the record of the first
  // weather call with a node, made before the handlers existed.
  ASSERT_NE(weather, nullptr);
  EXPECT_EQ(weather->text.rfind(head + L"\n", 0), 0u);
  EXPECT_EQ(weather->text.back(), L')');
  // Only keys it noted go: never a whole track of the user's own keys.
  EXPECT_EQ(weather->text.find(L"deleteKeys"), std::wstring::npos);
  EXPECT_EQ(weather->text.find(L"#allKeys"), std::wstring::npos);
  // The names under which the script notes its keys and the base values, the verb it asks for the
  // wind, and its step of two.
  for (const wchar_t* literal : {L"\"QuorvaneTornadoKeyed_\"", L"\"QuorvaneTornadoBaseAmp\"",
                                 L"\"QuorvaneTornadoBasePeriod\"", L"tornadoCommand tor \"windat\"",
                                 L"units.decodeValue \"1m\"", L"by 2"})
    EXPECT_NE(weather->text.find(literal), std::wstring::npos) << literal;
  const host::ScriptRecord* shatter = Logged(L"shatterOps.simulate o");
  ASSERT_NE(shatter, nullptr);
  EXPECT_EQ(shatter->text.rfind(head + L"\n", 0), 0u);
  // Three spellings of the modifier's name are looked for, with none, an underscore and a space
  // between the words, so the script must keep them all.
  for (const wchar_t* literal : {L"\"QuorvaneShatter\"", L"\"Quorvane_Shatter\"",
                                 L"\"Quorvane Shatter\"", L"\"QuorvaneTornado_Impact_\""})
    EXPECT_NE(shatter->text.find(literal), std::wstring::npos) << literal;
}

}  // namespace
