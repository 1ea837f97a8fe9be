// Node classification: the part table, whole objects (own node or copied), snapping parts with
// their stumps, and the material ranges the pieces are mapped into.
#include "destruction/NodeClassify.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "destruction/DestructRecords.h"
#include "destruction/MaterialRanges.h"
#include "destruction/NodeTags.h"
#include "gpu/Lowbias32.h"
#include "host/Max.h"
#include "host/MultiMaterial.h"
#include "tests/destruction/SceneBoxes.h"
#include "tests/plugin/PluginFixture.h"

namespace {

using tn::test::NewBoxNode;

// The table test feeds ClassifyPart a kind, a size and adjusted settings, one Row per case, and
// compares the values after skip only for parts that are not skipped. The fixture tests go one
// level up: ClassifyNode takes real box nodes and either appends finished pieces to the TnDestruct
// or fills a TnBuildingPart for the cutter. Material ranges are tested on the same fixture,
// because ids are handed out by how many materials the TnDestruct already holds. Pieces and
// materials gather over the calls of one test, so the expected indices depend on call order.
struct Row {
  const wchar_t* kind;
  Point3 size;  // m
  void (*adjust)(TnClassifySettings&);
  bool skip;
  int motion;
  float s, z;
  int effect, code;
};

// Leaves the default settings as they are; a row needs some function here because the loop calls
// adjust without a null check.
void Keep(TnClassifySettings&) {}
void NoGlass(TnClassifySettings& s) {
  s.breakGlass = false;
}
void NoWalls(TnClassifySettings& s) {
  s.breakWalls = false;
}
void NoCars(TnClassifySettings& s) {
  s.liftCars = false;
}
void NoProps(TnClassifySettings& s) {
  s.takeProps = false;
}
// Engine and level are set together. At the defaults a frame and a 30 m high interior are skipped;
// with this pair both are taken.
void Cinematic(TnClassifySettings& s) {
  s.destructEngine = 1;
  s.destructLevel = 1;
}
// The tree modes used here are 0 to stay, 1 to snap and 2 to uproot. The default is none of these:
// it picks by the node's handle.
void Snap(TnClassifySettings& s) {
  s.treeMode = 1;
}
void Uproot(TnClassifySettings& s) {
  s.treeMode = 2;
}
void TreesStay(TnClassifySettings& s) {
  s.treeMode = 0;
}
void PolesFall(TnClassifySettings& s) {
  s.poleMode = 1;
}
void PolesStay(TnClassifySettings& s) {
  s.poleMode = 0;
}
// Under this setting an untagged building gets the glass factors 0.6 and 0.4, furniture is skipped
// and a tagged roof is unaffected.
void OnlyIds(TnClassifySettings& s) {
  s.breakOnly = 1;
}
// With the limit at 1, an untagged box of 0.5 x 0.5 x 3 m snaps with code 3. Turning walls off as
// well makes the same box a skip.
void SmallWhole(TnClassifySettings& s) {
  s.wholeUnder = 1.0f;
}
void SmallWholeNoWalls(TnClassifySettings& s) {
  s.wholeUnder = 1.0f;
  s.breakWalls = false;
}

TEST(NodeClassify, PartTable) {
  const Point3 building(20, 20, 30), small(1, 1, 1), trunk(2, 2, 10);
  // Motion 0 is a building part for the cutter, 1 moves whole and 2 snaps. Tagged and untagged
  // trees differ: when uprooted, a 2 x 2 x 10 m box tagged tree keeps effect 1 and code 2, while
  // the untagged one gets effect 0 and code 1.
  const Row rows[] = {
      {L"facade", building, Keep, false, 0, 0.9f, 1.0f, 0, 0},
      {L"roof", building, NoWalls, true, 0, 0, 0, 0, 0},
      {L"glass", building, Keep, false, 0, 0.6f, 0.4f, 0, 0},
      {L"glass", building, NoGlass, true, 0, 0, 0, 0, 0},
      {L"glass", building, NoWalls, false, 0, 0.6f, 0.4f, 0, 0},
      {L"frame", building, Keep, true, 0, 0, 0, 0, 0},
      {L"frame", building, Cinematic, false, 0, 1.6f, 1.0f, 0, 0},
      {L"interior", building, Keep, true, 0, 0, 0, 0, 0},
      {L"interior", Point3(20, 20, 10), Keep, false, 0, 1.25f, 1.0f, 0, 0},
      {L"interior", building, Cinematic, false, 0, 1.25f, 1.0f, 0, 0},
      {L"car", Point3(4, 2, 1.5f), Keep, false, 1, 1.1f, 1.0f, 0, 1},
      {L"car", Point3(4, 2, 1.5f), NoCars, true, 0, 0, 0, 0, 0},
      {L"prop", small, Keep, false, 1, 0.8f, 1.0f, 0, 1},
      {L"prop", small, NoProps, true, 0, 0, 0, 0, 0},
      {L"furniture", small, Keep, false, 0, 1.0f, 1.0f, 0, 0},
      {L"furniture", small, OnlyIds, true, 0, 0, 0, 0, 0},
      {L"tree", trunk, Snap, false, 2, 1.0f, 1.0f, 1, 2},
      {L"tree", trunk, Uproot, false, 1, 0.8f, 1.0f, 1, 2},
      {L"tree", trunk, TreesStay, true, 0, 0, 0, 0, 0},
      {L"tree_top", trunk, Snap, false, 1, 0.8f, 1.0f, 1, 2},
      {L"tree_trunk_low", trunk, Uproot, false, 1, 0.8f, 1.0f, 0, 1},
      {L"tree_trunk_low", trunk, Snap, true, 0, 0, 0, 0, 0},
      {L"pole", Point3(0.3f, 0.3f, 8), Keep, false, 2, 1.0f, 1.0f, 2, 3},
      {L"pole", Point3(0.3f, 0.3f, 8), PolesFall, false, 2, 1.0f, 1.0f, 0, 3},
      {L"pole", Point3(0.3f, 0.3f, 8), PolesStay, true, 0, 0, 0, 0, 0},
      {L"", small, Keep, false, 1, 0.8f, 1.0f, 0, 1},
      {L"", small, NoProps, true, 0, 0, 0, 0, 0},
      {L"", trunk, Snap, false, 2, 1.0f, 1.0f, 1, 2},
      {L"", trunk, Uproot, false, 1, 0.8f, 1.0f, 0, 1},  // debris only where it snaps
      {L"", Point3(0.5f, 0.5f, 3), SmallWhole, false, 2, 1.0f, 1.0f, 0, 3},
      {L"", Point3(0.5f, 0.5f, 3), SmallWholeNoWalls, true, 0, 0, 0, 0, 0},
      {L"", Point3(2, 2, 50), Keep, false, 0, 1.0f, 1.0f, 0, 0},
      {L"", building, Keep, false, 0, 1.0f, 1.0f, 0, 0},
      {L"", building, OnlyIds, false, 0, 0.6f, 0.4f, 0, 0},
      {L"roof", building, OnlyIds, false, 0, 0.9f, 1.0f, 0, 0},
  };
  for (const Row& r : rows) {
    TnClassifySettings s;
    r.adjust(s);
    // The handle is fixed at 17. Rows for trees set treeMode themselves, so their result does not
    // hang on what that handle hashes to.
    const TnPartClass c = ClassifyPart(r.kind, r.size, 17, s);
    SCOPED_TRACE(std::wstring(L"kind '") + r.kind + L"' height " + std::to_wstring(r.size.z));
    // A wrong skip ends the test here, since the remaining fields mean nothing when the two sides
    // disagree on it.
    ASSERT_EQ(c.skip, r.skip);
    if (r.skip) continue;
    EXPECT_EQ(c.motion, r.motion);
    EXPECT_FLOAT_EQ(c.strengthFactor, r.s);
    EXPECT_FLOAT_EQ(c.sizeFactor, r.z);
    EXPECT_EQ(c.effect, r.effect);
    EXPECT_EQ(c.kind, r.code);
  }
}

TEST(NodeClassify, SnapOrUprootDecidesByTheHandle) {
  TnClassifySettings s;  // "Snap or uproot"
  int snapped = 0, uprooted = 0;
  for (uint32_t handle = 1; handle < 200; ++handle) {
    const TnPartClass c = ClassifyPart(L"tree", Point3(2, 2, 10), handle, s);
    // The expected choice is computed from the same hash: a fraction below one half snaps.
    // Changing the factor 31 or the offset 5 would change which trees snap in existing scenes.
    const bool snaps = tn::Lowbias32Unit(handle * 31u + 5u) < 0.5f;
    EXPECT_EQ(c.motion, snaps ? kTnMotionSnap : kTnMotionWhole) << handle;
    // A second call with the same handle has to agree, so the choice cannot depend on a running
    // random state.
    EXPECT_EQ(ClassifyPart(L"tree", Point3(2, 2, 10), handle, s).motion, c.motion);
    (snaps ? snapped : uprooted)++;
  }
  // Of 199 handles both outcomes must come up more than 50 times, which catches a lopsided hash
  // without demanding an even split.
  EXPECT_GT(snapped, 50);
  EXPECT_GT(uprooted, 50);
}

class ClassifyNodes : public tn::test::PluginTest {
 protected:
  // Each call adds to the same d, and part is filled only for nodes that go on to the cutter.
  bool Classify(INode* node, TnBuildingPart& part) {
    return ClassifyNode(node, 0, 1.0f, settings, materials, d, part, report);
  }
  TnClassifySettings settings;
  TnMaterialRanges materials{nullptr};
  TnDestruct d;
  std::wstring report;
};

TEST_F(ClassifyNodes, StillCarIsItsOwnNodeAndAnAnimatedOneIsCopied) {
  INode* still = NewBoxNode(L"still", Point3(0, 0, 0), Point3(4, 2, 1.5f));
  INode* moving = NewBoxNode(L"moving", Point3(10, 0, 0), Point3(14, 2, 1.5f));
  for (INode* n : {still, moving})
    n->SetUserPropString(MSTR(L"QuorvaneCityPartKind"), MSTR(L"car"));
  // Two different position keys make this car animated; the other has none and counts as still.
  KeyPosition(moving, 0, Point3(0, 0, 0));
  KeyPosition(moving, 10, Point3(5, 0, 0));
  TnBuildingPart part;
  ASSERT_TRUE(Classify(still, part));
  ASSERT_TRUE(Classify(moving, part));
  // Both cars were finished as pieces, so nothing is left for the cutter.
  EXPECT_EQ(part.node, nullptr);
  ASSERT_EQ(d.pieces.size(), 2u);
  const TnPiece& own = d.pieces[0];
  EXPECT_TRUE(own.ownNode);
  EXPECT_TRUE(own.loose);
  // A piece that plays by its own node carries no triangles of its own.
  EXPECT_TRUE(own.corners.empty());
  // The base is the middle of the box's bottom face: 4 / 2, 2 / 2 and the lowest z.
  EXPECT_EQ(own.base, Point3(2, 1, 0));
  EXPECT_EQ(own.nodeBox.pmax, Point3(4, 2, 1.5f));
  EXPECT_EQ(own.kind, kTnPieceLoose);
  EXPECT_FLOAT_EQ(own.strengthFactor, 1.1f);
  const TnPiece& copied = d.pieces[1];
  EXPECT_FALSE(copied.ownNode);
  EXPECT_TRUE(copied.loose);
  EXPECT_EQ(copied.TriangleCount(), 12u);
  EXPECT_EQ(copied.surfaceTriangles, 12);
  // Only the copied car adds to the total: a box has 6 faces of 2 triangles.
  EXPECT_EQ(d.triangles, 12u);
  for (uint16_t id : copied.materialIds) EXPECT_GE(id, kTnFirstPieceMaterial);

  // Once baked, the animated car plays by its own node from its stored rest transform.
  tn::BakeNodeRestTM(moving, TransMatrix(Point3(1, 2, 3)), 1);
  // A fresh result keeps the two earlier pieces out of the count, while the material ranges carry
  // over.
  TnDestruct again;
  ASSERT_TRUE(ClassifyNode(moving, 0, 1.0f, settings, materials, again, part, report));
  ASSERT_EQ(again.pieces.size(), 1u);
  EXPECT_TRUE(again.pieces[0].ownNode);
  EXPECT_EQ(again.pieces[0].restTM.GetTrans(), Point3(1, 2, 3));
}

TEST_F(ClassifyNodes, SnappingTreeKeepsItsStumpBelowFortyPercent) {
  settings.treeMode = 1;
  INode* tree = NewBoxNode(L"tree", Point3(0, 0, 0), Point3(2, 2, 10));
  TnBuildingPart part;
  ASSERT_TRUE(Classify(tree, part));
  // One node yields two pieces, the top first and the stump second.
  ASSERT_EQ(d.pieces.size(), 2u);
  const TnPiece& top = d.pieces[0];
  const TnPiece& stump = d.pieces[1];
  EXPECT_EQ(top.effect, kTnEffectDebris);
  EXPECT_EQ(top.kind, kTnPieceTree);
  EXPECT_EQ(stump.kind, kTnPieceTree);
  // The factor is what holds the stump in place; its kind is the same as the top's.
  EXPECT_FLOAT_EQ(stump.strengthFactor, kTnUnbreakableFactor);
  EXPECT_FALSE(top.loose);
  // The box's side faces reach from 0 to 10: those with two corners at the bottom lie low.
  EXPECT_EQ(top.TriangleCount() + stump.TriangleCount(), 12u);
  // The limit is 0.4 x 10 m. A side triangle with two corners at the bottom has its middle at 10 /
  // 3 = 3.33 and goes to the stump; one with two corners at the top has 6.67 and goes to the top.
  // Triangles are sorted whole, not cut, so the sum stays 12.
  for (size_t i = 0; i < stump.TriangleCount(); ++i)
    EXPECT_LT(
        (stump.corners[3 * i].z + stump.corners[3 * i + 1].z + stump.corners[3 * i + 2].z) / 3,
        4.0f);
  EXPECT_EQ(top.surfaceTriangles, static_cast<int>(top.TriangleCount()));
  EXPECT_EQ(stump.surfaceTriangles, static_cast<int>(stump.TriangleCount()));
}

TEST_F(ClassifyNodes, BuildingPartsGoOnToTheCutter) {
  INode* block = NewBoxNode(L"block", Point3(0, 0, 0), Point3(20, 20, 30));
  TnBuildingPart part;
  ASSERT_TRUE(Classify(block, part));
  EXPECT_EQ(part.node, block);
  EXPECT_EQ(part.mesh.FaceCount(), 12u);
  EXPECT_TRUE(d.pieces.empty());
  // Classifying a building part registers no materials.
  EXPECT_TRUE(d.materials.empty());
}

TEST_F(ClassifyNodes, SharedMaterialsShareARangeAndBareNodesGetOneInTheirWireColour) {
  auto* multi = new host::MultiMaterial;
  multi->SetNumSubMtls(3);
  INode* a = NewBoxNode(L"a", Point3(0, 0, 0), Point3(1, 1, 1));
  INode* b = NewBoxNode(L"b", Point3(5, 0, 0), Point3(6, 1, 1));
  a->SetMtl(multi);
  b->SetMtl(multi);
  INode* bare1 = NewBoxNode(L"bare one", Point3(10, 0, 0), Point3(11, 1, 1));
  INode* bare2 = NewBoxNode(L"bare two", Point3(12, 0, 0), Point3(13, 1, 1));
  bare1->SetWireColor(RGB(255, 0, 51));
  bare2->SetWireColor(RGB(255, 0, 51));
  TnMaterialRange ra, rb, r1, r2;
  ASSERT_TRUE(materials.NodeMaterialRange(a, d, ra, report));
  ASSERT_TRUE(materials.NodeMaterialRange(b, d, rb, report));
  // The first range starts at the first piece id, and one id is taken for each of the three
  // sub-materials.
  EXPECT_EQ(ra.base, 10);
  EXPECT_EQ(ra.count, 3);
  EXPECT_EQ(rb.base, ra.base);
  ASSERT_TRUE(materials.NodeMaterialRange(bare1, d, r1, report));
  ASSERT_TRUE(materials.NodeMaterialRange(bare2, d, r2, report));
  // The next free id is 10 + 3. The second bare node has the same wire colour and so gets the same
  // range.
  EXPECT_EQ(r1.base, 13);
  EXPECT_EQ(r1.count, 1);
  EXPECT_EQ(r2.base, 13);
  ASSERT_EQ(d.materials.size(), 4u);
  // A range is recorded once, under the node that first asked for it, so b and the second bare
  // node are absent.
  EXPECT_EQ(d.materialNodes, (std::vector<uint32_t>{a->GetHandle(), bare1->GetHandle()}));
  // Index 3 is id 13 less the first id 10. The material takes its name from the first bare node.
  auto* made = dynamic_cast<StdMat*>(d.materials[3]);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetName(), MSTR(L"bare one"));
  EXPECT_FLOAT_EQ(made->GetDiffuse(0).r, 1.0f);
  // A channel of 51 becomes 51 / 255 = 0.2.
  EXPECT_FLOAT_EQ(made->GetDiffuse(0).b, 0.2f);
  // Ids past the range wrap round: 7 modulo 3 is 1, and 10 + 1 = 11.
  EXPECT_EQ(ra.Map(7), 11);

  // A new attempt registers again but keeps the material made for the colour.
  materials.NewAttempt();
  TnDestruct next;
  ASSERT_TRUE(materials.NodeMaterialRange(bare2, next, r2, report));
  // The base counts from the new, empty result, so it is 10 again although the same material was
  // at 13 before.
  EXPECT_EQ(r2.base, 10);
  EXPECT_EQ(next.materials.front(), made);
}

TEST_F(ClassifyNodes, MaterialsPastTheLastIdFailTheBuild) {
  INode* a = NewBoxNode(L"a", Point3(0, 0, 0), Point3(1, 1, 1));
  // This fills every id from the first to the last inclusive, leaving no room for even one more.
  d.materials.assign(kTnLastPieceMaterial - kTnFirstPieceMaterial + 1, nullptr);
  TnMaterialRange r;
  EXPECT_FALSE(materials.NodeMaterialRange(a, d, r, report));
  EXPECT_NE(report.find(L"more materials than one destruction can hold"), std::wstring::npos);
  // A failed request must leave no trace in the node list.
  EXPECT_TRUE(d.materialNodes.empty());
  // With one slot free again the request succeeds and gets the last id, so that id is itself
  // usable.
  d.materials.pop_back();
  EXPECT_TRUE(materials.NodeMaterialRange(a, d, r, report));
  EXPECT_EQ(r.base, kTnLastPieceMaterial);
}

}  // namespace
