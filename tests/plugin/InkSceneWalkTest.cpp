// The ink render's scene walks: which lights enter and how bright, which meshes hide the
// particles, and the cap on matte triangles.
#include "plugin/InkSceneWalk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/INode.h"
#include "host/LightObject.h"
#include "host/TriObject.h"
#include "platform/Text.h"
#include "tests/plugin/InkScene.h"
#include "tests/plugin/PluginFixture.h"
#include "tests/support/TempDir.h"

namespace {

class InkSceneWalkTest : public tn::test::PluginTest {
 protected:
  static INode* Light(const wchar_t* name, float intensity, const Point3& at, bool on = true) {
    auto* light = new host::OmniLight;
    light->SetIntensity(0, intensity);
    light->SetRGBColor(0, Point3(1.0f, 0.5f, 0.25f));
    light->SetUseLight(on ? TRUE : FALSE);
    INode* node = Ip()->CreateObjectNode(light, name);
    Matrix3 tm;
    tm.SetTrans(at);
    node->SetNodeTM(0, tm);
    return node;
  }
  template <typename T = TriObject>
  static INode* Box(const wchar_t* name, const Point3& at, float side = 1.0f) {
    return tn::test::NewBoxNode<T>(name, at, Point3(side, side, side));
  }
  InkSceneWalk Walk(float units = 1.0f) {
    InkSceneWalk w;
    w.unitsPerMetre = units;
    w.centre[0] = 10.0f, w.centre[1] = 20.0f, w.centre[2] = 30.0f;
    w.areaHalf = 100.0f;
    return w;
  }
};

struct NotRenderable : TriObject {
  int IsRenderable() override { return FALSE; }
};
struct VolumeGridLike : TriObject {
  void GetClassName(MSTR& name, bool) const override { name = L"OpenVolumeGridMesh"; }
};

TEST_F(InkSceneWalkTest, TheEightBrightestLightsInWalkOrderForTies) {
  // Nine lights of which two pairs tie; the dimmest (0.5) is left out.
  const float e[9] = {3.0f, 0.5f, 2.0f, 2.0f, 7.0f, 1.0f, 1.0f, 4.0f, 5.0f};
  // Light i stands at the angle 0.1 i around the centre, so that its direction tells it apart.
  for (int i = 0; i < 9; ++i)
    Light((L"light" + std::to_wstring(i)).c_str(), e[i],
          Point3(10.0f + 100.0f * std::cos(0.1f * float(i)),
                 20.0f + 100.0f * std::sin(0.1f * float(i)), 30.0f));
  InkSceneWalk w = Walk();
  w.CollectInkLights(Ip()->GetRootNode());
  ASSERT_EQ(w.lights.size(), 9u);
  InkSettings s;
  InkSettingsDefaults(s);
  std::vector<InkLight> sorted = w.lights;
  UseInkLights(sorted, s);
  ASSERT_EQ(s.lightCount, 8);
  const float expected[8] = {7, 5, 4, 3, 2, 2, 1, 1};
  for (int i = 0; i < 8; ++i) {
    EXPECT_FLOAT_EQ(s.lights[i].colour[0], expected[i]) << i;
    EXPECT_FLOAT_EQ(s.lights[i].colour[1], 0.5f * expected[i]) << i;
  }
  // Ties keep the order of the walk: light2 before light3, light5 before light6.
  const float angles[4] = {0.2f, 0.3f, 0.5f, 0.6f};
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(std::atan2(s.lights[4 + i].dir[1], s.lights[4 + i].dir[0]), angles[i], 1e-5f);
}

TEST_F(InkSceneWalkTest, IntensityRulesDirectionsAndWhichLightsCount) {
  Light(L"dim", 0.05f, Point3(110, 20, 30));                       // raised to 0.2
  Light(L"QuorvaneTornado_Flash07", 300.0f, Point3(10, 20, 130));  // e / 150 = 2
  Light(L"hidden", 1.5f, Point3(10, 120, 30))->Hide(TRUE);         // counts
  Light(L"off", 9.0f, Point3(10, 20, 40), false);                  // does not
  INode* aimed = Light(L"aimed", 1.0f, Point3(500, 500, 500));
  INode* target = Ip()->CreateObjectNode(new TriObject, L"aim");
  Matrix3 tm;
  tm.SetTrans(Point3(500, 497, 496));
  target->SetNodeTM(0, tm);
  ASSERT_TRUE(aimed->SetTarget(target));
  Light(L"at the centre", 1.0f, Point3(10, 20, 30));  // no direction: skipped
  InkSceneWalk w = Walk();
  w.CollectInkLights(Ip()->GetRootNode());
  ASSERT_EQ(w.lights.size(), 4u);
  struct Row {
    float e;
    float dir[3];
  } rows[] = {{0.2f, {1, 0, 0}}, {2.0f, {0, 0, 1}}, {1.5f, {0, 1, 0}}, {1.0f, {0, 0.6f, 0.8f}}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(w.lights[i].intensity, rows[i].e) << i;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(w.lights[i].dir[k], rows[i].dir[k], 1e-6f) << i;
    EXPECT_FLOAT_EQ(w.lights[i].colour[2], 0.25f * rows[i].e) << i;
  }
}

TEST_F(InkSceneWalkTest, ALightAndItsTargetComeBackWithTheScene) {
  INode* sun = Light(L"sun", 2.0f, Point3(400, 300, 500));
  INode* target = Ip()->CreateObjectNode(new TriObject, L"sun target");
  ASSERT_TRUE(sun->SetTarget(target));
  tn::test::TempDir dir;
  const std::wstring file = dir.Wide("lights.qscene");
  ASSERT_TRUE(Ip()->SaveToFile(file.c_str())) << platform::ToUtf8(Ip()->LastFileReport());
  Ip()->FileReset(TRUE);
  ASSERT_TRUE(Ip()->LoadFromFile(file.c_str())) << platform::ToUtf8(Ip()->LastFileReport());
  INode* loaded = Ip()->GetINodeByName(L"sun");
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(loaded->GetTarget());
  InkSceneWalk w = Walk();
  w.CollectInkLights(Ip()->GetRootNode());
  ASSERT_EQ(w.lights.size(), 1u);
  EXPECT_FLOAT_EQ(w.lights[0].intensity, 2.0f);
  EXPECT_NEAR(w.lights[0].dir[0], 0.8f * 0.7071068f, 1e-6f);
  EXPECT_NEAR(w.lights[0].dir[1], 0.6f * 0.7071068f, 1e-6f);
  EXPECT_NEAR(w.lights[0].dir[2], 0.7071068f, 1e-6f);
  EXPECT_FLOAT_EQ(w.lights[0].colour[1], 1.0f);
}

TEST_F(InkSceneWalkTest, LightPositionsAreMetresFromTheCentre) {
  Light(L"sun", 1.0f, Point3(10, 20, 130) * 100.0f);  // centimetres
  InkSceneWalk w = Walk(100.0f);
  w.CollectInkLights(Ip()->GetRootNode());
  ASSERT_EQ(w.lights.size(), 1u);
  EXPECT_NEAR(w.lights[0].dir[2], 1.0f, 1e-6f);
}

TEST_F(InkSceneWalkTest, MattesSkipWhatCannotHideParticles) {
  INode* tornadoNode = nullptr;
  NewTornado(&tornadoNode);
  Box(L"plain", Point3(10, 20, 30));
  Box(L"hidden", Point3(10, 20, 30))->Hide(TRUE);
  Box(L"faint", Point3(10, 20, 30))->SetVisibility(0, 0.4f);
  Box(L"half", Point3(10, 20, 30))->SetVisibility(0, 0.5f);
  Box<NotRenderable>(L"helper mesh", Point3(10, 20, 30));
  Box<VolumeGridLike>(L"grid", Point3(10, 20, 30));
  Box(L"far", Point3(200, 20, 30));      // beyond c.x + 100
  Box(L"edge", Point3(109.5f, 20, 30));  // straddles the box's side
  Box(L"light", Point3(10, 20, 30));     // a mesh's name is no reason
  InkSceneWalk w = Walk();
  w.tornado = tornadoNode;
  w.CollectMatteTriangles(Ip()->GetRootNode());
  // plain, half and light whole; of edge the ten faces that reach back to x <= 110.
  EXPECT_EQ(w.mattes.size(), 3u * 12u + 10u);
  // Scene units become metres from the centre.
  const InkMatteTriangle& first = w.mattes.front();
  EXPECT_FLOAT_EQ(first.p0[0], 0.0f);
  EXPECT_FLOAT_EQ(first.p0[1], 0.0f);
  EXPECT_FLOAT_EQ(first.p0[2], 0.0f);
  EXPECT_FLOAT_EQ(first.layer, 0.0f);
}

TEST_F(InkSceneWalkTest, FacesOutsideTheAreaOfALargeMeshAreLeftOut) {
  // A box of 300 m whose low corner sits inside the area: its faces on the far sides
  // (x = 310 or y = 320 only) lie outside in x or y.
  Box(L"big", Point3(10, 20, 30), 300.0f);
  InkSceneWalk w = Walk();
  w.CollectMatteTriangles(Ip()->GetRootNode());
  EXPECT_EQ(w.mattes.size(), 8u);
}

TEST_F(InkSceneWalkTest, TheMatteListStopsAtFourMillionTriangles) {
  InkSceneWalk w = Walk();
  w.mattes.reserve(kInkMaxMatteTriangles);
  for (size_t i = 0; i < kInkMaxMatteTriangles + 1; ++i)
    w.PushMatteTriangle(Point3(1, 2, 3), Point3(4, 5, 6), Point3(7, 8, float(i)));
  EXPECT_EQ(w.mattes.size(), kInkMaxMatteTriangles);
  EXPECT_FLOAT_EQ(w.mattes.back().p2[2], float(kInkMaxMatteTriangles - 1) - 30.0f);
}

}  // namespace
