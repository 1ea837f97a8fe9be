// The tornado's collider: which nodes it is built from, in which units, and its hand-over to
// the solver by the frame driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "destruction/CityParts.h"
#include "host/Max.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"
#include "tests/plugin/FakeSolver.h"

namespace {

using tn::test::FakeSolver;

// Makes a level rectangle at height z from two triangles that share the diagonal from corner 0 to
// corner 2. With x0 < x1 and y0 < y1 both face upwards.
void SetQuad(Mesh& m, float x0, float y0, float x1, float y1, float z) {
  m.setNumVerts(4);
  m.setVert(0, x0, y0, z);
  m.setVert(1, x1, y0, z);
  m.setVert(2, x1, y1, z);
  m.setVert(3, x0, y1, z);
  m.setNumFaces(2);
  m.faces[0].setVerts(0, 1, 2);
  m.faces[1].setVerts(0, 2, 3);
}

// Counts converted meshes that still exist. It must be back at 0 after a build, or the collider
// has leaked one.
int g_convertedAlive = 0;

// A mesh made on demand, as a procedural object's conversion makes one.
class ConvertedTri : public TriObject {
 public:
  ConvertedTri() { ++g_convertedAlive; }
  ~ConvertedTri() override { --g_convertedAlive; }
};

// The sister city's object: procedural geometry of the class name the collider looks for.
class CityObject : public GeomObject {
 public:
  // The class name is what identifies this object as a city; the class id is an arbitrary one of
  // its own.
  void GetClassName(MSTR& name, bool) const override { name = L"QuorvaneCity"; }
  Class_ID ClassID() override { return Class_ID(0x71c1, 0x71c2); }
  int CanConvertToType(Class_ID id) override { return id == triObjectClassID; }
  Object* ConvertToType(TimeValue, Class_ID id) override {
    if (id != triObjectClassID) return nullptr;
    // Each conversion returns a new object that belongs to the caller, who has to delete it.
    auto* tri = new ConvertedTri;
    SetQuad(tri->GetMesh(), 0, 0, 8, 8, 12);
    return tri;
  }
};

class TornadoCollider : public ::testing::Test {
 protected:
  void SetUp() override {
    // Animate mode and the system unit are global. A leftover animate mode would turn the
    // parameter writes below into keys.
    AnimateOff();
    Ip()->FileReset(TRUE);
    Ip()->ClearRecords();
    // One scene unit is one metre, so sizes and heights in most tests can be read directly as
    // metres.
    SetSystemUnitInfo(UNITS_METERS, 1.0f);
    tn::SetActiveSolver(&solver);
    obj = new TornadoObj();
    tornado = Ip()->CreateObjectNode(obj);
    obj->pblock2->SetValue(tp::viewportPointsM, 0, 0.001f);
  }
  void TearDown() override {
    // The simulation is destroyed while its solver is still active and the pointer cleared, before
    // the reset deletes the object.
    if (obj->sim) solver.DestroySim(obj->sim);
    obj->sim = nullptr;
    Ip()->FileReset(TRUE);
    SetSystemUnitInfo(UNITS_METERS, 1.0f);
    tn::SetActiveSolver(nullptr);
  }

  static Interface* Ip() { return GetCOREInterface(); }
  static INode* QuadNode(const wchar_t* name, float x0, float y0, float x1, float y1, float z) {
    TriObject* tri = CreateNewTriObject();
    SetQuad(tri->GetMesh(), x0, y0, x1, y1, z);
    INode* n = Ip()->CreateObjectNode(tri, name);
    return n;
  }
  void AddTarget(INode* n) { obj->pblock2->Append(tp::targets, 1, &n); }

  FakeSolver solver;
  TornadoObj* obj = nullptr;
  INode* tornado = nullptr;
};

TEST_F(TornadoCollider, TargetsComeFirst) {
  // A large, high part that would win if it counted. With targets present it must be left out, as
  // the two objects and the heights of 5 and 7 show.
  INode* part = QuadNode(L"part", 0, 0, 100, 100, 30);
  part->SetUserPropString(MSTR(L"QuorvaneCityBuildingIndex"), MSTR(L"4"));
  AddTarget(QuadNode(L"a", 0, 0, 10, 10, 5));
  AddTarget(QuadNode(L"b", 10, 0, 20, 10, 7));
  // Set by hand so that the build can be seen clearing it: a new grid has to be uploaded again.
  obj->colliderUploaded = true;
  std::wstring report;
  ASSERT_TRUE(obj->BuildCollider(0, report));
  // 20 m / 2 + 1 = 11 columns and 10 m / 2 + 1 = 6 rows.
  EXPECT_EQ(report, L"Collider: 11 x 6 cells of 2.00 m from 2 object(s), 0.0 M triangles.");
  EXPECT_TRUE(obj->colliderBuilt);
  EXPECT_FALSE(obj->colliderUploaded);
  EXPECT_EQ(obj->colliderColumns, 11);
  EXPECT_EQ(obj->colliderRows, 6);
  EXPECT_EQ(obj->colliderCellSize, 2.0f);
  EXPECT_EQ(obj->colliderHeights[0], 5.0f);
  // Heights run along a row first. Index 7 is x = 14 in row 0, on the second roof, while index 0
  // lies on the first.
  EXPECT_EQ(obj->colliderHeights[7], 7.0f);
}

TEST_F(TornadoCollider, CityPartsWithoutTargetsThenCityObjects) {
  INode* part = QuadNode(L"part", 0, 0, 4, 4, 9);
  part->SetUserPropString(MSTR(L"QuorvaneCityPartKind"), MSTR(L"roof"));
  INode* city = Ip()->CreateObjectNode(new CityObject, L"city");
  std::wstring report;
  ASSERT_TRUE(obj->BuildCollider(0, report));
  // Both a part and a city object are in the scene, but only the part is used: 4 / 2 + 1 = 3
  // cells.
  EXPECT_EQ(report, L"Collider: 3 x 3 cells of 2.00 m from 1 object(s), 0.0 M triangles.");
  EXPECT_EQ(obj->colliderHeights[0], 9.0f);
  // Without parts the city object itself, through a converted mesh that is released again.
  Ip()->DeleteNode(part);
  ASSERT_TRUE(obj->BuildCollider(0, report));
  // The converted mesh is 8 wide: 8 / 2 + 1 = 5 cells.
  EXPECT_EQ(report, L"Collider: 5 x 5 cells of 2.00 m from 1 object(s), 0.0 M triangles.");
  EXPECT_EQ(obj->colliderHeights[0], 12.0f);
  EXPECT_EQ(g_convertedAlive, 0);
  (void)city;
}

TEST_F(TornadoCollider, NothingToCollide) {
  // Old heights are put in so that the failed build can be seen to remove them.
  obj->colliderHeights.assign(9, 1.0f);
  std::wstring report;
  EXPECT_FALSE(obj->BuildCollider(0, report));
  EXPECT_EQ(report,
            L"No targets and no QuorvaneCity in the scene: nothing collides but the ground.");
  EXPECT_TRUE(obj->colliderHeights.empty());
  // A build that finds nothing still counts as done, which keeps the frame driver from trying
  // again on each frame.
  EXPECT_TRUE(obj->colliderBuilt);
  // A helper has no mesh. Since a target is listed, the build doesn't fall back to the city and
  // gives a different reason.
  AddTarget(Ip()->CreateObjectNode(new host::PointHelper(), L"point"));
  EXPECT_FALSE(obj->BuildCollider(0, report));
  EXPECT_EQ(report, L"The targets have no faces.");
}

TEST_F(TornadoCollider, HeightsInMetresWhateverTheSceneUnit) {
  SetSystemUnitInfo(UNITS_CENTIMETERS, 1.0f);
  obj->pblock2->SetValue(tp::units, 0, 0);
  // Checks the scale first: with 100 units to the metre, 1000 units are 10 m and give 10 / 2 + 1 =
  // 6 cells, and 500 units are a height of 5 m.
  ASSERT_FLOAT_EQ(obj->UnitsPerMetre(0), 100.0f);
  AddTarget(QuadNode(L"roof", 0, 0, 1000, 1000, 500));
  std::wstring report;
  ASSERT_TRUE(obj->BuildCollider(0, report));
  EXPECT_EQ(report, L"Collider: 6 x 6 cells of 2.00 m from 1 object(s), 0.0 M triangles.");
  EXPECT_NEAR(obj->colliderHeights[0], 5.0f, 1e-5f);
}

TEST_F(TornadoCollider, FirstRunBuildsAndUploadsOnce) {
  AddTarget(QuadNode(L"ground", -20, -20, 20, 20, 0));
  // The first run has no collider yet, so the frame driver builds it, uploads it and keeps the
  // report. From -20 to 20 there are 40 / 2 + 1 = 21 cells, starting at -20.
  ASSERT_TRUE(obj->SimulateToFrame(2 * GetTicksPerFrame(), tornado, false));
  EXPECT_EQ(obj->cityReport,
            L"Collider: 21 x 21 cells of 2.00 m from 1 object(s), 0.0 M triangles.");
  EXPECT_EQ(solver.calls.heightField, 1);
  EXPECT_EQ(solver.lastField.columns, 21);
  EXPECT_EQ(solver.lastField.originX, -20.0f);
  EXPECT_EQ(solver.lastHeights, obj->colliderHeights);
  // Going further must not upload again.
  ASSERT_TRUE(obj->SimulateToFrame(4 * GetTicksPerFrame(), tornado, false));
  EXPECT_EQ(solver.calls.heightField, 1);
  // Dropped (a new cell size): built and uploaded again by the next run, which restarts.
  obj->pblock2->SetValue(tp::colliderCell, 0, 4.0f);
  ASSERT_TRUE(obj->SimulateToFrame(4 * GetTicksPerFrame(), tornado, false));
  EXPECT_EQ(solver.calls.heightField, 2);
  // 40 / 4 + 1 = 11 cells.
  EXPECT_EQ(solver.lastField.columns, 11);
  // One clearing for the first run and one for the restart that the new cell size forces.
  EXPECT_EQ(solver.calls.killAll, 2);
}

TEST_F(TornadoCollider, FailedBuildUploadsTheEmptyField) {
  ASSERT_TRUE(obj->SimulateToFrame(0, tornado, false));
  EXPECT_EQ(obj->cityReport,
            L"No targets and no QuorvaneCity in the scene: nothing collides but the ground.");
  // The upload happens even though the build failed. No heights and no columns tell the solver
  // that there is no field.
  EXPECT_EQ(solver.calls.heightField, 1);
  EXPECT_EQ(solver.lastField.heights, nullptr);
  EXPECT_EQ(solver.lastField.columns, 0);
  // Not retried until the collider is dropped.
  ASSERT_TRUE(obj->SimulateToFrame(GetTicksPerFrame(), tornado, false));
  EXPECT_EQ(solver.calls.heightField, 1);
}

// Works on the global scene without a fixture, so it resets the scene itself at both ends.
TEST(CityParts, WalkTheTreeDepthFirst) {
  Interface* ip = GetCOREInterface();
  ip->FileReset(TRUE);
  INode* a = ip->CreateObjectNode(new host::PointHelper(), L"a");
  INode* a1 = ip->CreateObjectNode(new host::PointHelper(), L"a1");
  INode* b = ip->CreateObjectNode(new host::PointHelper(), L"b");
  INode* b1 = ip->CreateObjectNode(new host::PointHelper(), L"b1");
  INode* c = ip->CreateObjectNode(new CityObject, L"c");
  INode* c1 = ip->CreateObjectNode(new CityObject, L"c1");
  a->AttachChild(a1);
  b->AttachChild(b1);
  b1->AttachChild(c1);
  // The value "0" counts, because only an empty text means that the property is not set.
  a->SetUserPropString(MSTR(L"QuorvaneCityBuildingIndex"), MSTR(L"0"));
  a1->SetUserPropString(MSTR(L"QuorvaneCityPartKind"), MSTR(L"wall"));
  b->SetUserPropString(MSTR(L"QuorvaneCityBuildingIndex"), MSTR(L""));  // empty: not a part
  b1->SetUserPropString(MSTR(L"QuorvaneCityBuildingIndex"), MSTR(L"2"));
  c->SetUserPropString(MSTR(L"QuorvaneCityPartKind"), MSTR(L"tree"));
  std::vector<INode*> parts;
  CollectCityParts(ip->GetRootNode(), parts);
  // A parent comes before its children, and a whole branch before the next sibling. Node b is not
  // a part itself, yet the walk still goes on to b1 below it.
  EXPECT_EQ(parts, (std::vector<INode*>{a, a1, b1, c}));
  // Starts with an entry to show that the results are appended and the list isn't cleared.
  std::vector<INode*> cities{a};
  CollectCityObjects(ip->GetRootNode(), cities);
  // c1 comes before c because it lies in b's branch, which is walked first.
  EXPECT_EQ(cities, (std::vector<INode*>{a, c1, c}));
  // A subtree, and nothing for no node.
  parts.clear();
  CollectCityParts(b, parts);
  EXPECT_EQ(parts, (std::vector<INode*>{b1}));
  CollectCityParts(nullptr, parts);
  CollectCityObjects(nullptr, parts);
  // The b1 found before is still there, and the null calls added nothing.
  EXPECT_EQ(parts.size(), 1u);
  ip->FileReset(TRUE);
}

}  // namespace
