/*
 * Checks the reader that turns scene JSON into a SceneDescription, without building any nodes.
 * Most tests feed text straight to ParseSceneText; the last goes through ReadSceneFile and real
 * files. Failures are judged by their message, which starts with the source name and then gives
 * the path of the faulty entry, so changing a wording in the parser means changing it here. One
 * large valid scene covers the successful path, including defaults and how relative file names are
 * resolved. Two tests build oversized scenes to reach the count limits.
 */
#include "app/SceneFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/TempDir.h"

namespace {

using app::ParseSceneText;
using app::SceneDescription;

// The smallest tornado section the parser accepts; it is required, as the "tornado: missing" case
// shows. It has no outer braces, so it must be wrapped by Scene.
constexpr const char* kTornado = R"("tornado": {})";

std::string Scene(const std::string& body) {
  return "{" + body + "}";
}

struct BadCase {
  const char* text;
  // Compared as a prefix, so a row may stop where the rest of the message is of no interest.
  const char* message;
};

// Each text has one fault, and the message must lead to it by section, index and key, with indexes
// counted from 0.
TEST(SceneFile, MalformedInputsNameThePlace) {
  // Rows for invalid JSON end at the bracket or just after, where the detail of the JSON error
  // begins. 1e999 is too large even for a double and so fails as JSON, while 1e9 as a frame is a
  // valid number refused by a range check. A node called QuorvaneTornado001 clashes with a tornado
  // that gives no name, because that is its default; the clash is reported at tornado.name. Names
  // are shared between sections, so a camera may not repeat a node's name.
  const BadCase cases[] = {
      {"{", "s.json: not valid JSON ("},
      {R"({"tornado": {}, "nodes": [{"name": "a", "type": "box", "size": [1, 1, NaN]}]})",
       "s.json: not valid JSON ("},
      {"[]", "s.json: expected an object"},
      {R"({"nodes": []})", "s.json: tornado: missing"},
      {R"({"tornado": {}, "colour": 1})", "s.json: unknown key \"colour\""},
      {R"({"tornado": {}, "nodes": {}})", "s.json: nodes: expected a list"},
      {R"({"tornado": {}, "nodes": [{"type": "box", "size": [1, 1, 1]}]})",
       "s.json: nodes[0].name: missing"},
      {R"({"tornado": {}, "nodes": [{"name": "a", "type": "cone", "size": [1, 1, 1]}]})",
       "s.json: nodes[0].type: expected \"box\", \"plane\" or \"obj\", not \"cone\""},
      {R"({"tornado": {}, "nodes": [{"name": "a", "type": "box", "size": [1, 1, 1]},
           {"name": "b", "type": "box", "size": [1, 1, 1]},
           {"name": "c", "type": "box", "size": [1, 1, 1], "position": [1, 2]}]})",
       "s.json: nodes[2].position: expected 3 numbers"},
      {R"({"tornado": {}, "nodes": [{"name": "a", "type": "box", "size": [1, 1, 1e999]}]})",
       "s.json: not valid JSON (number overflow"},
      {R"({"tornado": {}, "nodes": [{"name": "a", "type": "box", "size": [1, 0, 1]}]})",
       "s.json: nodes[0].size: expected 3 numbers above 0"},
      {R"({"tornado": {}, "nodes": [{"name": "a", "type": "plane", "size": [1, 1, 1]}]})",
       "s.json: nodes[0].size: expected 2 numbers"},
      {R"({"tornado": {}, "nodes": [{"name": "a", "type": "obj"}]})",
       "s.json: nodes[0].file: missing"},
      {R"({"tornado": {}, "nodes": [{"name": "a", "type": "box", "size": ["1", 1, 1]}]})",
       "s.json: nodes[0].size[0]: expected a number"},
      {R"({"tornado": {}, "nodes": [{"name": "a", "type": "box", "size": [1, 1, 1],
           "scale": [1, -1, 1]}]})",
       "s.json: nodes[0].scale: expected 3 numbers above 0"},
      {R"({"tornado": {}, "nodes": [{"name": "a", "type": "box", "size": [1, 1, 1],
           "keys": [{"frame": 1.5, "position": [0, 0, 0]}]}]})",
       "s.json: nodes[0].keys[0].frame: expected a whole frame number"},
      {R"({"tornado": {}, "nodes": [{"name": "a", "type": "box", "size": [1, 1, 1],
           "keys": [{"frame": 1}]}]})",
       "s.json: nodes[0].keys[0].position: missing"},
      {R"({"tornado": {}, "nodes": [{"name": "a", "type": "box", "size": [1, 1, 1],
           "userProps": ["a = 1", 2]}]})",
       "s.json: nodes[0].userProps[1]: expected a text"},
      {R"({"tornado": {}, "nodes": [{"name": "a", "type": "box", "size": [1, 1, 1],
           "userProps": ["a = 1\nb = 2"]}]})",
       "s.json: nodes[0].userProps[0]: a control character in the text"},
      {R"({"tornado": {}, "nodes": [{"name": "a", "type": "box", "size": [1, 1, 1]},
           {"name": "a", "type": "box", "size": [1, 1, 1]}]})",
       "s.json: nodes[1].name: a second node named \"a\""},
      {R"({"tornado": {}, "nodes": [{"name": "QuorvaneTornado001", "type": "box",
           "size": [1, 1, 1]}]})",
       "s.json: tornado.name: a second node named \"QuorvaneTornado001\""},
      {R"({"tornado": {}, "frames": [10, 10]})",
       "s.json: frames: the last frame is not after the first"},
      {R"({"tornado": {}, "frames": [0, 1e9]})", "s.json: frames[1]: a number beyond +-"},
      {R"({"tornado": {"params": {"maxWind": "fast"}}})",
       "s.json: tornado.params.maxWind: expected a number, true, false or 3 numbers"},
      {R"({"tornado": {"params": {"maxWind": {"keys": []}}}})",
       "s.json: tornado.params.maxWind.keys: expected at least one key"},
      {R"({"tornado": {"params": {"maxWind": {"keys": [{"frame": 0}]}}}})",
       "s.json: tornado.params.maxWind.keys[0].value: missing"},
      {R"({"tornado": {"params": {"99999": 1}}})",
       "s.json: tornado.params.99999: no parameter has that id"},
      {R"({"tornado": {}, "run": [{}]})",
       "s.json: run[0]: expected one of \"press\", \"command\" and \"view\""},
      {R"({"tornado": {}, "run": [{"press": "A", "command": "status"}]})",
       "s.json: run[0]: expected one of \"press\", \"command\" and \"view\""},
      {R"({"tornado": {}, "run": [{"view": "a.png", "command": "status"}]})",
       "s.json: run[0]: expected one of \"press\", \"command\" and \"view\""},
      {R"({"tornado": {}, "run": [{"view": "../a.png"}]})",
       "s.json: run[0].view: expected a picture name in the output folder, ending in .png"},
      {R"({"tornado": {}, "run": [{"view": "a.jpg"}]})",
       "s.json: run[0].view: expected a picture name in the output folder, ending in .png"},
      {R"({"tornado": {}, "run": [{"command": "status", "camera": "C"}]})",
       "s.json: run[0].camera: only a view takes a camera"},
      {R"({"tornado": {}, "cameras": [{"name": "C", "position": [0, 0, 1]}]})",
       "s.json: cameras[0].target: missing"},
      {R"({"tornado": {}, "cameras": [{"name": "C", "position": [1, 2, 3],
           "target": [1, 2, 3]}]})",
       "s.json: cameras[0].target: the camera stands on its target"},
      {R"({"tornado": {}, "cameras": [{"name": "C", "position": [0, 0, 1], "target": [0, 0, 0],
           "fov": 0.5}]})",
       "s.json: cameras[0].fov: expected degrees from 1 to 179"},
      {R"({"tornado": {}, "cameras": [{"name": "C", "position": [0, 0, 1], "target": [0, 0, 0],
           "zoom": 2}]})",
       "s.json: cameras[0]: unknown key \"zoom\""},
      {R"({"tornado": {}, "nodes": [{"name": "a", "type": "box", "size": [1, 1, 1]}],
           "cameras": [{"name": "a", "position": [0, 0, 1], "target": [0, 0, 0]}]})",
       "s.json: cameras[0].name: a second node named \"a\""},
      {R"({"tornado": {}, "lights": [{"name": "L", "type": "spot", "position": [0, 0, 1]}]})",
       "s.json: lights[0].type: expected \"omni\" or \"targeted\", not \"spot\""},
      {R"({"tornado": {}, "lights": [{"name": "L", "position": [0, 0, 1],
           "target": [0, 0, 0]}]})",
       "s.json: lights[0].target: an omni light has no target"},
      {R"({"tornado": {}, "lights": [{"name": "L", "type": "targeted", "position": [0, 0, 1]}]})",
       "s.json: lights[0].target: missing"},
      {R"({"tornado": {}, "lights": [{"name": "L", "position": [0, 0, 1], "intensity": -1}]})",
       "s.json: lights[0].intensity: expected a number from 0"},
      {R"({"tornado": {}, "lights": [{"name": "L", "position": [0, 0, 1],
           "colour": [1, -0.5, 1]}]})",
       "s.json: lights[0].colour: expected 3 numbers from 0"},
      {R"({"tornado": {}, "lights": [{"name": "L", "position": [0, 0, 1], "on": 1}]})",
       "s.json: lights[0].on: expected true or false"},
      {R"({"tornado": {}, "spaceWarps": [{"name": "W"}]})", "s.json: spaceWarps[0].class: missing"},
      {R"({"tornado": {}, "spaceWarps": [{"name": "W", "class": "QuorvaneTornadoWind",
           "tornado": "yes"}]})",
       "s.json: spaceWarps[0].tornado: expected true or false"},
      {R"({"tornado": {}, "spaceWarps": [{"name": "W", "class": "QuorvaneTornadoWind",
           "params": {"strength": "hard"}}]})",
       "s.json: spaceWarps[0].params.strength: expected a number, true, false or 3 numbers"},
      {R"({"tornado": {}, "spaceWarps": [{"name": "QuorvaneTornado001",
           "class": "QuorvaneTornadoWind"}]})",
       "s.json: tornado.name: a second node named \"QuorvaneTornado001\""},
      {R"({"tornado": {}, "run": [{"press": 2.5}]})",
       "s.json: run[0].press: expected a caption or a control id"},
      {R"({"tornado": {}, "run": [{"command": "windat", "argument": 3}]})",
       "s.json: run[0].argument: expected a text"},
      {R"({"tornado": {}, "run": [{"command": "status", "when": 3}]})",
       "s.json: run[0]: unknown key \"when\""},
      {R"({"tornado": {}, "run": [{"command": "prt", "file": "a.prt"}]})",
       "s.json: run[0].file: only a button's dialog takes a file"},
      {R"({"tornado": {}, "run": [{"press": 2330, "file": ""}]})",
       "s.json: run[0].file: an empty file name"},
  };
  for (const BadCase& c : cases) {
    // Declared inside the loop so that nothing parsed or reported for one case can reach the next.
    SceneDescription sceneDesc;
    std::string error;
    // The second argument is the name that opens each message; the third is the folder for
    // relative file names.
    EXPECT_FALSE(ParseSceneText(c.text, "s.json", "/scenes", sceneDesc, error)) << c.text;
    // rfind with position 0 can match only at the start, so 0 means the error begins with the
    // expected text and anything else is npos.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.text << "\n  gave: " << error;
  }
}

// The entries are bare numbers, which are no valid nodes. Getting the count message shows that the
// length is checked before the first entry is looked at.
TEST(SceneFile, AbsurdCountsAreRefused) {
  std::string nodes;
  // 10001 is one more than the limit, and the comma is left out before the first entry to keep the
  // list valid JSON.
  for (int i = 0; i < 10001; ++i) nodes += std::string(i ? "," : "") + "1";
  SceneDescription sceneDesc;
  std::string error;
  EXPECT_FALSE(ParseSceneText(Scene(std::string(kTornado) + R"(, "nodes": [)" + nodes + "]"),
                              "s.json", "/", sceneDesc, error));
  // Compared in full rather than by prefix, so both the count and the limit are fixed.
  EXPECT_EQ(error, "s.json: nodes: 10001 entries, more than 10000");
}

// One scene fills every section, and the checks follow it in order. ASSERT guards each list's size
// before it is indexed, because a short list would otherwise be read past its end.
TEST(SceneFile, ReadsEverySection) {
  // Some entries leave out optional keys on purpose for the checks below: the second light has no
  // type, intensity, colour or on, and the "info" step has no frame.
  const char* text = R"({
    "frames": [5, 50],
    "nodes": [
      {"name": "Ground", "type": "plane", "size": [100, 80]},
      {"name": "Hut", "type": "box", "size": [4, 5, 6], "position": [1, 2, 3],
       "rotation": [0, 0, 90], "scale": [2, 2, 2], "userProps": ["k = v"],
       "keys": [{"frame": 5, "position": [0, 0, 0]}, {"frame": 50, "position": [10, 0, 0]}]},
      {"name": "Statue", "type": "obj", "file": "meshes/statue.obj"}
    ],
    "tornado": {"name": "T", "position": [7, 8, 9],
                "params": {"particlesM": 0.5, "23": 1, "fogColor": [1, 0.5, 0],
                           "maxWind": {"keys": [{"frame": 5, "value": 40},
                                                {"frame": 50, "value": true}]}}},
    "cameras": [{"name": "Cam", "position": [0, -100, 50], "target": [0, 0, 10], "fov": 60}],
    "lights": [{"name": "Sun", "type": "targeted", "position": [100, 100, 200],
                "target": [0, 0, 0], "intensity": 1.5, "colour": [1, 0.9, 0.8], "on": false},
               {"name": "Fill", "position": [-50, 0, 80]}],
    "spaceWarps": [{"name": "Gust", "class": "QuorvaneTornadoWind", "position": [5, 0, 0],
                    "tornado": true, "params": {"strength": 2}}],
    "run": [{"press": "RESET SIMULATION", "frame": 20}, {"press": 2009, "file": "x/dust.prt"},
            {"command": "windat", "argument": "0 0 10"}, {"command": "info"},
            {"view": "look.png", "camera": "Cam", "frame": 10}]
  })";
  SceneDescription sceneDesc;
  std::string error;
  ASSERT_TRUE(ParseSceneText(text, "s.json", "/scenes", sceneDesc, error)) << error;
  EXPECT_EQ(sceneDesc.startFrame, 5);
  EXPECT_EQ(sceneDesc.endFrame, 50);
  ASSERT_EQ(sceneDesc.nodes.size(), 3u);
  EXPECT_EQ(sceneDesc.nodes[0].kind, app::SceneNodeKind::Plane);
  // A plane gives two sizes, and the second lands in y.
  EXPECT_FLOAT_EQ(sceneDesc.nodes[0].size.y, 80);
  const app::SceneNode& hut = sceneDesc.nodes[1];
  // The place is kept with the entry, so that a fault found after parsing, such as an unreadable
  // OBJ file, can still name it.
  EXPECT_EQ(hut.place, "nodes[1]");
  EXPECT_FLOAT_EQ(hut.size.z, 6);
  EXPECT_FLOAT_EQ(hut.transform.position.y, 2);
  EXPECT_FLOAT_EQ(hut.transform.rotation.z, 90);
  EXPECT_FLOAT_EQ(hut.transform.scale.x, 2);
  ASSERT_EQ(hut.transform.keys.size(), 2u);
  EXPECT_EQ(hut.transform.keys[1].frame, 50);
  EXPECT_EQ(hut.userProps, std::vector<std::string>{"k = v"});
  // A relative mesh path is joined to the folder passed to ParseSceneText.
  EXPECT_EQ(sceneDesc.nodes[2].file, std::filesystem::path("/scenes/meshes/statue.obj"));
  EXPECT_EQ(sceneDesc.tornado.name, "T");
  ASSERT_EQ(sceneDesc.tornado.params.size(), 4u);
  // Parameters are told apart by key, so the test does not depend on the order in which they are
  // stored.
  for (const app::SceneParam& p : sceneDesc.tornado.params) {
    if (p.key == "23") {
      // A key made of digits is taken as a parameter id. The optional must be checked before it is
      // dereferenced on the next line.
      ASSERT_TRUE(p.id);
      EXPECT_EQ(*p.id, 23);
    } else if (p.key == "fogColor") {
      // A parameter without keys still uses the values list, with a single entry; a colour is one
      // entry of three numbers.
      EXPECT_EQ(p.values[0].numbers.size(), 3u);
    } else if (p.key == "maxWind") {
      // Both keys become entries of the same list, each with its own frame.
      EXPECT_TRUE(p.keyed);
      ASSERT_EQ(p.values.size(), 2u);
      EXPECT_EQ(p.values[1].frame, 50);
      // The JSON value true is stored as the number 1, so switches and numbers share one form.
      EXPECT_EQ(p.values[1].numbers, std::vector<double>{1.0});
      EXPECT_EQ(p.place, "tornado.params.maxWind");
    } else {
      // Any key not handled above must be this one, so an unexpected parameter fails here. A
      // parameter given by name carries no id after parsing.
      EXPECT_EQ(p.key, "particlesM");
      EXPECT_FALSE(p.id);
    }
  }
  ASSERT_EQ(sceneDesc.cameras.size(), 1u);
  EXPECT_EQ(sceneDesc.cameras[0].place, "cameras[0]");
  EXPECT_FLOAT_EQ(sceneDesc.cameras[0].target.z, 10);
  EXPECT_FLOAT_EQ(sceneDesc.cameras[0].fov, 60);
  ASSERT_EQ(sceneDesc.lights.size(), 2u);
  const app::SceneLight& sun = sceneDesc.lights[0];
  EXPECT_EQ(sun.kind, app::SceneLightKind::Targeted);
  EXPECT_FLOAT_EQ(sun.intensity, 1.5f);
  EXPECT_FLOAT_EQ(sun.colour.z, 0.8f);
  EXPECT_FALSE(sun.on);
  // Nothing but name and position is given for this light, so these are the parser's defaults.
  const app::SceneLight& fill = sceneDesc.lights[1];
  EXPECT_EQ(fill.kind, app::SceneLightKind::Omni);
  EXPECT_FLOAT_EQ(fill.intensity, 1.0f);
  EXPECT_TRUE(fill.on);
  ASSERT_EQ(sceneDesc.spaceWarps.size(), 1u);
  EXPECT_EQ(sceneDesc.spaceWarps[0].className, "QuorvaneTornadoWind");
  // The JSON key is "tornado", a true or false value that is stored as linkTornado.
  EXPECT_TRUE(sceneDesc.spaceWarps[0].linkTornado);
  ASSERT_EQ(sceneDesc.spaceWarps[0].params.size(), 1u);
  // The place leads through the space warp's own index, so equal parameter names in different
  // sections stay distinct in messages.
  EXPECT_EQ(sceneDesc.spaceWarps[0].params[0].place, "spaceWarps[0].params.strength");
  // The step checks below are not in list order; the index says which entry of "run" is meant.
  ASSERT_EQ(sceneDesc.steps.size(), 5u);
  EXPECT_EQ(sceneDesc.steps[4].kind, app::SceneStep::Kind::View);
  EXPECT_EQ(sceneDesc.steps[4].what, "look.png");
  // A view keeps its camera's name in argument, the field a command uses for its text.
  EXPECT_EQ(sceneDesc.steps[4].argument, "Cam");
  EXPECT_EQ(sceneDesc.steps[4].frame, 10);
  EXPECT_EQ(sceneDesc.steps[0].kind, app::SceneStep::Kind::Press);
  EXPECT_EQ(sceneDesc.steps[0].frame, 20);
  // A control id given as a number is kept as text, in the same field as a caption.
  EXPECT_EQ(sceneDesc.steps[1].what, "2009");
  EXPECT_EQ(sceneDesc.steps[2].argument, "0 0 10");
  // Frame and file are optional: a step that does not give them holds no value, which differs from
  // frame 0 or an empty name.
  EXPECT_FALSE(sceneDesc.steps[3].frame);
  EXPECT_FALSE(sceneDesc.steps[0].file);
  // Unlike a node's mesh path, a step's file stays as written and is not joined to the scene
  // folder.
  EXPECT_EQ(sceneDesc.steps[1].file, "x/dust.prt");
}

// 5001 nodes and 5000 lights each stay below 10000, so only the sum of 10001 can be refused.
TEST(SceneFile, NodesCamerasLightsAndSpaceWarpsShareOneLimit) {
  std::string nodes, lights;
  // The running number keeps the names unique; a repeated one would be a fault of its own and
  // could be reported instead.
  for (int i = 0; i < 5001; ++i)
    nodes += std::string(i ? "," : "") + R"({"name": "N)" + std::to_string(i) +
             R"(", "type": "box", "size": [1, 1, 1]})";
  // A name and a position are enough for an omni light, so every entry is valid in itself.
  for (int i = 0; i < 5000; ++i)
    lights += std::string(i ? "," : "") + R"({"name": "L)" + std::to_string(i) +
              R"(", "position": [0, 0, 1]})";
  SceneDescription sceneDesc;
  std::string error;
  EXPECT_FALSE(ParseSceneText(
      Scene(std::string(kTornado) + R"(, "nodes": [)" + nodes + R"(], "lights": [)" + lights + "]"),
      "s.json", "/", sceneDesc, error));
  // No section is named after the file, since no single list is at fault.
  EXPECT_EQ(error, "s.json: more than 10000 nodes, cameras, lights and space warps");
}

// Unlike the parsing tests, these messages begin with the full path that was passed in, so the
// expected text is built from the temporary folder.
TEST(SceneFile, FileFaultsAreNamed) {
  tn::test::TempDir dir;
  SceneDescription sceneDesc;
  std::string error;
  const std::string missing = dir.File("none.json").string();
  EXPECT_FALSE(app::ReadSceneFile(missing, sceneDesc, error));
  EXPECT_EQ(error, missing + ": cannot be read");
  // A folder gets its own message, although it could not be read as a file either.
  EXPECT_FALSE(app::ReadSceneFile(dir.Path().string(), sceneDesc, error));
  EXPECT_EQ(error, dir.Path().string() + ": a folder, not a scene file");
  const std::string good = dir.File("ok.json").string();
  // The temporary stream closes at the end of the statement, so the text is on disk before it is
  // read back.
  std::ofstream(good) << R"({"tornado": {}, "nodes": [{"name": "m", "type": "obj",
                          "file": "m.obj"}]})";
  ASSERT_TRUE(app::ReadSceneFile(good, sceneDesc, error)) << error;
  // m.obj is not created, so reading the scene only resolves the path, here against the folder of
  // the scene file; the mesh is opened later, when the nodes are built.
  EXPECT_EQ(sceneDesc.nodes[0].file, dir.Path() / "m.obj");
}

}  // namespace
