// The tornado's viewport items: their order and groups, what each holds, when the particles are
// refilled, and the vpstat counters.
#include <climits>

#include "platform/Text.h"
#include "plugin/PackParticleColours.h"
#include "plugin/TornadoCommand.h"
#include "tests/plugin/DisplayFixture.h"

namespace tn::test {
namespace {

using namespace MaxSDK::Graphics;

TEST_F(DisplayTest, ItemsComeInTheirOrderAndGroups) {
  // Without lightning the mesh has no faces and there are no bolts; the cloud is off.
  obj->pblock2->SetValue(tp::lightning, 0, 0);
  const host::RenderItemContainer items = Update(3);
  const std::vector<PointItem*> got = Items(items);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], obj->iconItem);
  EXPECT_EQ(got[1], obj->axisItem);
  EXPECT_EQ(got[2], obj->particleItem);
  EXPECT_EQ(got[3], obj->rainItem);
  EXPECT_EQ(items.GetRenderItem(0).GetVisibilityGroup(), RenderItemVisible_Gizmo);
  EXPECT_EQ(items.GetRenderItem(1).GetVisibilityGroup(), RenderItemVisible_Gizmo);
  for (size_t i = 2; i < items.GetNumberOfRenderItems(); ++i)
    EXPECT_EQ(items.GetRenderItem(i).GetVisibilityGroup(), RenderItemVisible_Shaded);
  EXPECT_TRUE(obj->iconItem->lines);
  EXPECT_TRUE(obj->axisItem->lines);
  EXPECT_FALSE(obj->particleItem->lines);
  EXPECT_FALSE(obj->cloudItem->lines);
  EXPECT_TRUE(obj->lightningItem->lines);
  EXPECT_TRUE(obj->rainItem->lines);
  EXPECT_TRUE(obj->cloudItem->points.empty());  // the cloud is off
  EXPECT_EQ(obj->displayNode, node);
  EXPECT_EQ(obj->lastDisplayFrame, 3);
}

TEST_F(DisplayTest, TheIconIsRefilledOnlyWhenItChangesAndTheAxisAlways) {
  Update(1);
  ASSERT_EQ(obj->iconItem->points.size(), 342u);
  EXPECT_EQ(obj->iconItem->colours.front(), 0xffb4ffe0u);
  EXPECT_EQ(obj->axisItem->points.size(), 336u);
  EXPECT_EQ(obj->axisItem->colours.back(), 0xffffc040u);
  const uint64_t icon = obj->iconItem->version, axis = obj->axisItem->version;
  Update(1);
  EXPECT_EQ(obj->iconItem->version, icon);
  EXPECT_EQ(obj->axisItem->version, axis + 1);
  // logoSize 10 (the default) draws at scale 35; a size out of range draws at 3.5.
  const float far = obj->iconItem->points[0].x;
  obj->pblock2->SetValue(tp::logoSize, 0, 200000.0f);
  Update(1);
  EXPECT_EQ(obj->iconItem->version, icon + 1);
  EXPECT_NEAR(obj->iconItem->points[0].x * 10.0f, far, 1e-3f);
}

TEST_F(DisplayTest, TheFunnelIsDrawnInTheNodesObjectSpace) {
  AnimateSuspend noKeys;
  node->SetNodeTM(0, TransMatrix(Point3(100, 50, 0)));
  Update(0);
  // The axis starts at the node, which is the object's origin.
  EXPECT_TRUE(obj->axisItem->points[0].Equals(Point3(0, 0, 0), 1e-3f));
  SetSystemUnitInfo(UNITS_CENTIMETERS, 1.0f);
  Update(0);
  // The node stands at 100 cm now: the funnel's base sits at 1 m, times 100 units a metre.
  EXPECT_TRUE(obj->axisItem->points[0].Equals(Point3(0, 0, 0), 1e-2f));
  const Point3 top = obj->axisItem->points[47];
  EXPECT_NEAR(top.z, 100.0f * ParamFloat(obj, tp::cloudBase), 1e-1f);
}

TEST_F(DisplayTest, ParticlesRefillOnlyWhenTheirKeyChanges) {
  solver.pointsPerView = 6;  // kinds 0 1 2 0 1 2
  Update(4);
  ASSERT_EQ(obj->particleItem->points.size(), 6u);
  for (uint32_t c : obj->particleItem->colours) EXPECT_EQ(c >> 24, 0xffu);
  const uint64_t version = obj->particleItem->version;
  const int steps = solver.calls.step;
  Update(4);
  EXPECT_EQ(obj->particleItem->version, version);  // nothing changed
  EXPECT_EQ(solver.calls.step, steps);

  // Hiding debris takes effect at once, without simulating again.
  obj->pblock2->SetValue(tp::showDebris, 0, 0);
  Update(4);
  EXPECT_EQ(obj->particleItem->version, version + 1);
  EXPECT_EQ(obj->particleItem->points.size(), 4u);
  EXPECT_EQ(solver.calls.step, steps);

  // Moving the node at a cached frame refills (the driver re-simulates it, the key moves).
  AnimateSuspend noKeys;
  node->SetNodeTM(Frame(4), TransMatrix(Point3(30, 0, 0)));
  Update(4);
  EXPECT_EQ(obj->particleItem->version, version + 2);
  EXPECT_GT(solver.calls.step, steps);
  // Cached points are world metres; the item holds them in the node's object space.
  EXPECT_NEAR(obj->particleItem->points[0].x, obj->frameCache.Find(4)->xyz[0] - 30.0f, 1e-4f);
}

TEST_F(DisplayTest, AFailedSimulationKeepsTheParticlesUnlessBeforeTheStart) {
  solver.pointsPerView = 3;
  Update(2);
  ASSERT_EQ(obj->particleItem->points.size(), 3u);
  obj->busy = true;  // a run in progress: the driver refuses
  Update(3);
  EXPECT_EQ(obj->particleItem->points.size(), 3u);
  EXPECT_EQ(obj->lastDisplayFrame, 2);
  obj->busy = false;
  obj->pblock2->SetValue(tp::startFrame, 0, 5);
  Update(3);
  EXPECT_TRUE(obj->particleItem->points.empty());
  EXPECT_EQ(obj->lastDisplayFrame, INT_MIN);
  EXPECT_EQ(obj->displayHash, 0u);
  const host::RenderItemContainer items = Update(3);
  for (PointItem* item : Items(items)) EXPECT_NE(item, obj->particleItem);
}

TEST_F(DisplayTest, RainIsDrawnAsStreaksAndOffWhenItIs) {
  Update(10);
  const PointItem* rain = obj->rainItem;
  ASSERT_FALSE(rain->points.empty());
  EXPECT_EQ(rain->points.size() % 2, 0u);
  EXPECT_EQ(rain->colours[0], 0xffd8ccc0u);
  EXPECT_EQ(rain->colours[1], 0xffb0a498u);
  obj->pblock2->SetValue(tp::rain, 0, 0);
  const host::RenderItemContainer items = Update(10);
  EXPECT_TRUE(obj->rainItem->points.empty());
  for (PointItem* item : Items(items)) EXPECT_NE(item, obj->rainItem);
}

TEST_F(DisplayTest, RainStreaksAreWorldSceneUnitsAndNeedANode) {
  std::vector<Point3> heads, tails;
  obj->RainStreaks(Frame(10), nullptr, heads, tails);
  EXPECT_TRUE(heads.empty());
  obj->RainStreaks(Frame(10), node, heads, tails);
  ASSERT_FALSE(heads.empty());
  EXPECT_EQ(heads.size(), tails.size());
  std::vector<Point3> again = {Point3(9, 9, 9)}, tails2;
  obj->RainStreaks(Frame(10), node, again, tails2);  // appends, the same drops
  ASSERT_EQ(again.size(), heads.size() + 1);
  EXPECT_EQ(again[1], heads[0]);
  // The same drops in centimetres: a hundred times the numbers.
  SetSystemUnitInfo(UNITS_CENTIMETERS, 1.0f);
  std::vector<Point3> cm, cmTails;
  obj->RainStreaks(Frame(10), node, cm, cmTails);
  ASSERT_EQ(cm.size(), heads.size());
  EXPECT_TRUE(cm[0].Equals(heads[0] * 100.0f, 0.05f));
  EXPECT_TRUE(cmTails.back().Equals(tails.back() * 100.0f, 0.05f));
}

TEST_F(DisplayTest, TheMeshIsPreparedAndItsItemsComeFirst) {
  // At some frame of the default storm a bolt is lit; its ribbons give the mesh faces.
  int lit = -1;
  for (int f = 0; f < 900 && lit < 0; ++f) {
    obj->BuildMesh(Frame(f));
    if (obj->mesh.getNumFaces() > 0) lit = f;
  }
  ASSERT_GE(lit, 0);
  const host::RenderItemContainer items = Update(lit);
  ASSERT_GE(items.GetNumberOfRenderItems(), 3u);
  const host::MeshDisplayData* mesh = items.GetRenderItem(0).MeshData();
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->FaceCount(), static_cast<size_t>(obj->mesh.getNumFaces()));
  EXPECT_EQ(items.GetRenderItem(1).CustomImplementation(), obj->iconItem);
  // The lightning item shows the same bolts as lines.
  EXPECT_FALSE(obj->lightningItem->points.empty());
}

TEST_F(DisplayTest, TheObjectReleasesItsItems) {
  Update(1);
  PointItem* kept = obj->particleItem;
  kept->AddRef();
  ASSERT_GE(kept->RefCount(), 2);
  if (obj->sim) solver.DestroySim(obj->sim);
  obj->sim = nullptr;
  Ip()->DeleteNode(node);  // the object goes with its node
  obj = nullptr;
  EXPECT_EQ(kept->RefCount(), 1);
  kept->Release();
}

TEST_F(DisplayTest, ViewportStatusCountsTheItems) {
  const std::wstring fresh = TornadoCommand(node, L"vpstat", L"");
  EXPECT_EQ(fresh,
            L"pts 0 shown -2147483648 sim -2147483648 cache 0 busy 0 gpuCount 0 fails 0 displays "
            L"0 stormDisp 0 meshF 0 dest ");
  solver.pointsPerView = 5;
  host::RenderItemContainer items = Update(2);
  IVirtualDevice device;
  DrawContext dc(device);
  host::DisplayItems(items, dc);
  host::DisplayItems(items, dc);
  obj->destructSource = L"built";
  EXPECT_EQ(TornadoCommand(node, L"vpstat", L""),
            platform::FormatW(L"pts 5 shown 2 sim 2 cache 3 busy 0 gpuCount 5 fails 0 displays 2 "
                              L"stormDisp 0 meshF %d dest built",
                              obj->mesh.getNumFaces()));
}

TEST_F(DisplayTest, RenderColoursFollowTheColourMode) {
  const float vel[6] = {0, 0, 0, 0, 40, 0};
  obj->pblock2->SetValue(tp::velocityMax, 0, 80.0f);
  obj->pblock2->SetValue(tp::colourR, 0, 1.0f);
  uint32_t words[2] = {11, 12};
  PackParticleColours(obj->pblock2, 0, vel, words, 2);  // natural (the default): kept
  EXPECT_EQ(words[0], 11u);
  obj->pblock2->SetValue(tp::colourMode, 0, 2);  // water, whatever the colour holds
  PackParticleColours(obj->pblock2, 0, vel, words, 2);
  EXPECT_EQ(words[0], (46u << 16) | (107u << 8) | 168u);
  obj->pblock2->SetValue(tp::colourMode, 0, 3);  // velocity: half of velocityMax is green
  PackParticleColours(obj->pblock2, 0, vel, words, 2);
  EXPECT_EQ(words[0], 0x000000ffu);
  EXPECT_EQ(words[1], 0x0000ff00u);
  words[0] = 5;
  PackParticleColours(obj->pblock2, 0, nullptr, words, 2);  // no velocities: kept
  EXPECT_EQ(words[0], 5u);
}

TEST_F(DisplayTest, InvalidatingTheSimulationRestartsIt) {
  obj->frameCacheInvalid = false;
  const uint64_t counter = obj->changeCounter;
  obj->InvalidateSimulation();
  EXPECT_EQ(obj->changeCounter, counter + 1);
  EXPECT_TRUE(obj->frameCacheInvalid);
}

}  // namespace
}  // namespace tn::test
