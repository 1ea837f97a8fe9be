/*
 * Builds scenes from JSON text in the host application and inspects the nodes that result. The
 * fixture supplies a temporary folder for OBJ files and a Build helper that parses first and
 * creates nodes second, so both stages report through the same error text. The tests cover
 * geometry, transforms, keys and user properties, then faulty OBJ files, then cameras and lights
 * after a save and reload. They all work on the one global scene, which is why it is reset around
 * each test.
 */
#include "app/SceneBuild.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "host/CameraObject.h"
#include "host/LightObject.h"
#include "host/Max.h"
#include "tests/support/TempDir.h"

namespace {

// The scene behind GetCOREInterface outlives a test, so it is emptied both before and after: nodes
// left by an earlier test could otherwise answer a lookup by name.
class SceneBuild : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    AnimateOff();
    GetCOREInterface()->FileReset(TRUE);
  }

  void WriteFile(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the file is complete before
    // Build reads it. Binary mode keeps the line ends as written.
    std::ofstream(dir_.File(name), std::ios::binary) << text;
  }

  // Reads scene text with OBJ files from the temp folder and builds its nodes.
  bool Build(const std::string& text, std::string& error) {
    app::SceneDescription sceneDesc;
    // A parse error returns before any node is made; BuildSceneNodes sees only descriptions that
    // parsed.
    if (!app::ParseSceneText(text, "s.json", dir_.Path(), sceneDesc, error)) return false;
    return app::BuildSceneNodes(GetCOREInterface(), sceneDesc, "s.json", error);
  }

  tn::test::TempDir dir_;
};

// Gives -1 for an object that is not a TriObject, so a wrong type shows up as a failed comparison
// instead of a null dereference. The node itself must not be null.
int FaceCount(INode* node) {
  auto* tri = dynamic_cast<TriObject*>(node->GetObjectRef());
  return tri ? tri->GetMesh().getNumFaces() : -1;
}

TEST_F(SceneBuild, GoodSceneMakesItsNodes) {
  WriteFile("hut.obj",
            "v 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 0\nv 1 1 3\n"
            "f 1 4 3 2\nf 1 2 5\nf 2 3 5\nf 3 4 5\nf 4 1 5\n");
  std::string error;
  ASSERT_TRUE(Build(R"({"tornado": {}, "nodes": [
      {"name": "Ground", "type": "plane", "size": [100, 80]},
      {"name": "Block", "type": "box", "size": [4, 6, 10], "position": [10, 20, 0],
       "rotation": [0, 0, 90], "userProps": ["QuorvaneCityBuildingIndex = 3", "roof = flat"]},
      {"name": "Hut", "type": "obj", "file": "hut.obj", "scale": [2, 2, 2],
       "keys": [{"frame": 0, "position": [0, 0, 0]}, {"frame": 10, "position": [30, 0, 0]}]}
    ]})",
                    error))
      << error;
  Interface* ip = GetCOREInterface();
  INode* ground = ip->GetINodeByName(L"Ground");
  INode* block = ip->GetINodeByName(L"Block");
  INode* hut = ip->GetINodeByName(L"Hut");
  ASSERT_TRUE(ground && block && hut);
  // A plane is two triangles, and a box has six sides of two each.
  EXPECT_EQ(FaceCount(ground), 2);
  EXPECT_EQ(FaceCount(block), 12);
  EXPECT_EQ(FaceCount(hut), 6);  // the quad base fans into two triangles

  // The box stands on its base centred on its position; turned a quarter about z, its 4 x 6
  // footprint lies 6 along x.
  const Matrix3 tm = block->GetNodeTM(0);
  // The local corner (2, 3) turns to (-3, 2) under the quarter turn and lands on (7, 22) after
  // adding the position (10, 20).
  const Point3 corner = tm.PointTransform(Point3(2, 3, 10));
  EXPECT_NEAR(corner.x, 7, 1e-3);
  EXPECT_NEAR(corner.y, 22, 1e-3);
  EXPECT_NEAR(corner.z, 10, 1e-3);
  MSTR roof;
  EXPECT_TRUE(block->GetUserPropString(MSTR(L"roof"), roof));
  EXPECT_EQ(roof.wstr(), L"flat");
  int index = -1;
  EXPECT_TRUE(block->GetUserPropInt(MSTR(L"QuorvaneCityBuildingIndex"), index));
  EXPECT_EQ(index, 3);

  // Keyed: halfway between the keys at frame 5, scaled twice.
  const int tpf = GetTicksPerFrame();
  EXPECT_NEAR(hut->GetNodeTM(0).GetTrans().x, 0, 1e-3);
  EXPECT_NEAR(hut->GetNodeTM(10 * tpf).GetTrans().x, 30, 1e-3);
  const float mid = hut->GetNodeTM(5 * tpf).GetTrans().x;
  // Only betweenness is asked for, so the test does not depend on the easing between the keys.
  EXPECT_GT(mid, 0);
  EXPECT_LT(mid, 30);
  // Row 0 is the node's x axis in world space, so its length is the x scale.
  EXPECT_NEAR(hut->GetNodeTM(0).GetRow(0).Length(), 2, 1e-4);
}

// Each file holds one fault, and the message must name the node's place, the file and, for a fault
// within a line, the text and the line number.
TEST_F(SceneBuild, BadObjFilesNameTheNode) {
  WriteFile("empty.obj", "# nothing\nv 0 0 0\n");
  WriteFile("far.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n");
  WriteFile("nan.obj", "v 0 0 0\nv nan 0 0\nv 0 1 0\nf 1 2 3\n");
  // 1e39 is a valid double but lies beyond the largest float, about 3.4e38.
  WriteFile("huge.obj", "v 0 0 0\nv 1 0 0\nv 0 1e39 0\nf 1 2 3\n");
  // 4294967297 is 2^32 + 1, which would pass as vertex 1 if it were cut to 32 bits.
  WriteFile("wrap.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4294967297\n");
  // Negative indexes count back from the latest vertex: with three vertices -1 and -2 are valid,
  // and -4 falls before the first.
  WriteFile("back.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -1 -2 -4\n");
  // OBJ indexes start at 1, so 0 is out of range; the message quotes only the part before the
  // slash.
  WriteFile("zero.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0/1 2 3\n");
  WriteFile("word.obj", "v 1x 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  // A folder exists under the right name but cannot be read as a file, so it must give the same
  // message as a missing one.
  std::filesystem::create_directory(dir_.File("folder.obj"));
  const std::string base = dir_.Path().string() + "/";
  struct Case {
    const char* file;
    std::string message;
  };
  const Case cases[] = {
      {"missing.obj", "the OBJ file " + base + "missing.obj cannot be read"},
      {"folder.obj", "the OBJ file " + base + "folder.obj cannot be read"},
      {"empty.obj", "the OBJ file " + base + "empty.obj has no faces"},
      {"far.obj",
       "the OBJ file " + base + "far.obj has a face index \"9\" on line 4 outside its 3 vertices"},
      {"nan.obj", "the OBJ file " + base +
                      "nan.obj has a coordinate \"nan\" on line 2 that is not a finite number"},
      {"huge.obj", "the OBJ file " + base +
                       "huge.obj has a coordinate \"1e39\" on line 3 that is not a finite number"},
      {"wrap.obj", "the OBJ file " + base +
                       "wrap.obj has a face index \"4294967297\" on line 4 outside its 3 vertices"},
      {"back.obj", "the OBJ file " + base +
                       "back.obj has a face index \"-4\" on line 4 outside its 3 vertices"},
      {"zero.obj",
       "the OBJ file " + base + "zero.obj has a face index \"0\" on line 4 outside its 3 vertices"},
      {"word.obj", "the OBJ file " + base +
                       "word.obj has a coordinate \"1x\" on line 1 that is not a finite number"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(Build(std::string(R"({"tornado": {}, "nodes": [
        {"name": "Ground", "type": "plane", "size": [1, 1]},
        {"name": "Mesh", "type": "obj", "file": ")") +
                           c.file + "\"}]}",
                       error));
    // The faulty mesh comes second in the list, after a valid plane, hence index 1.
    EXPECT_EQ(error, "s.json: nodes[1].file: " + c.message);
    // Clears whatever the failed build may have left before the next case uses the same names.
    GetCOREInterface()->FileReset(TRUE);
  }
}

// The node's view direction: its local -z in world space.
Point3 Facing(INode* node) {
  // Row 2 is the local z axis in world space. Normalising removes any scale, so the result can be
  // compared by dot product.
  return (node->GetNodeTM(0).GetRow(2) * -1.0f).Normalize();
}

// The checks run on nodes read back from disk, so they cover both the building of cameras and
// lights and what the scene file keeps of them.
TEST_F(SceneBuild, CamerasAndLightsLookAtTheirTargetsAndComeBackFromTheSceneFile) {
  std::string error;
  ASSERT_TRUE(Build(R"({"tornado": {},
      "cameras": [{"name": "Cam", "position": [0, -100, 50], "target": [0, 0, 0], "fov": 60},
                  {"name": "Down", "position": [0, 0, 100], "target": [0, 0, 0]}],
      "lights": [{"name": "Sun", "type": "targeted", "position": [100, 0, 100],
                  "target": [0, 0, 0], "intensity": 2, "colour": [1, 0.5, 0.25], "on": false},
                 {"name": "Fill", "position": [-50, 0, 80]}]})",
                    error))
      << error;
  const std::wstring saved = dir_.File("lit.qscene").wstring();
  Interface* ip = GetCOREInterface();
  ASSERT_TRUE(ip->SaveToFile(saved.c_str())) << ip->LastFileReport();
  // Without this reset the lookups below could find the original nodes and prove nothing about
  // loading.
  ip->FileReset(TRUE);
  ASSERT_TRUE(ip->LoadFromFile(saved.c_str())) << ip->LastFileReport();

  INode* cam = ip->GetINodeByName(L"Cam");
  ASSERT_TRUE(cam);
  auto* camera = dynamic_cast<CameraObject*>(cam->GetObjectRef());
  ASSERT_TRUE(camera);
  EXPECT_NEAR(camera->GetFOV(0), 60.0f * 3.14159265f / 180.0f, 1e-5f);
  // Target minus position: (0, 0, 0) - (0, -100, 50). Two unit vectors have a dot product of 1
  // only when they point the same way.
  const Point3 toTarget = Point3(0, 100, -50).Normalize();
  EXPECT_NEAR(DotProd(Facing(cam), toTarget), 1.0f, 1e-5f);
  EXPECT_NEAR(cam->GetNodeTM(0).GetRow(0).z, 0.0f, 1e-5f) << "the camera's x axis stays level";
  INode* down = ip->GetINodeByName(L"Down");
  ASSERT_TRUE(down);
  // The view runs parallel to the world's z axis here, so z cannot also fix the camera's roll.
  EXPECT_NEAR(Facing(down).z, -1.0f, 1e-5f) << "straight down keeps a usable up";

  struct Expect {
    const wchar_t* name;
    LightType type;
    float intensity;
    Color colour;
    int on;
  };
  // Fill gives only a name and a position in the text, so its row states the defaults: omni,
  // intensity 1, white and on.
  const Expect lights[] = {{L"Sun", SPOT_LGT, 2.0f, Color(1, 0.5f, 0.25f), FALSE},
                           {L"Fill", OMNI_LGT, 1.0f, Color(1, 1, 1), TRUE}};
  for (const Expect& e : lights) {
    INode* node = ip->GetINodeByName(e.name);
    ASSERT_TRUE(node);
    auto* light = dynamic_cast<LightObject*>(node->GetObjectRef());
    ASSERT_TRUE(light);
    LightState ls;
    Interval valid = FOREVER;
    ASSERT_EQ(light->EvalLightState(0, valid, &ls), REF_SUCCEED);
    EXPECT_EQ(ls.type, e.type);
    EXPECT_FLOAT_EQ(ls.intens, e.intensity);
    // Red is 1 for both lights, so green and blue are the channels that tell them apart.
    EXPECT_FLOAT_EQ(ls.color.g, e.colour.g);
    EXPECT_FLOAT_EQ(ls.color.b, e.colour.b);
    EXPECT_EQ(ls.on, e.on);
  }
  // From (100, 0, 100) to the origin the direction is (-1, 0, -1) before normalising.
  EXPECT_NEAR(DotProd(Facing(ip->GetINodeByName(L"Sun")), Point3(-1, 0, -1).Normalize()), 1.0f,
              1e-5f);
  EXPECT_NEAR(ip->GetINodeByName(L"Fill")->GetNodeTM(0).GetTrans().z, 80.0f, 1e-4f);
}

}  // namespace
