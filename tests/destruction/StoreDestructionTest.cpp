// The storing stage of BUILD DESTRUCTION: bursts and arcs, first breaks, the scene's nodes hidden
// and keyed, the destruction installed, and the report.
#include "destruction/StoreDestruction.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "destruction/DestructRecords.h"
#include "host/Max.h"
#include "plugin/TornadoObj.h"
#include "plugin/TornadoParamIds.h"
#include "tests/destruction/SceneBoxes.h"
#include "tests/plugin/PluginFixture.h"
#include "tests/support/TempDir.h"

namespace {

using tn::test::NewBoxNode;

// The smallest consistent piece: three corners and one material id make one triangle, and seven
// floats one track sample at (1, 2, 3) with the identity rotation. The base is in scene units.
TnPiece BrokenPiece(uint32_t node, int breakFrame, int kind, int effect) {
  TnPiece p;
  p.node = node;
  p.kind = kind;
  p.effect = effect;
  p.breakFrame = breakFrame;
  p.base = Point3(100, 200, 0);
  p.corners = {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0)};
  p.materialIds = {10};
  p.track = {1, 2, 3, 0, 0, 0, 1};
  return p;
}

TEST(DestructionBursts, TreesPolesAndCollapseDustGiveTheTablesBursts) {
  TnDestruct d;
  d.pieces.push_back(BrokenPiece(1, 40, kTnPieceTree, kTnEffectDebris));
  d.pieces.push_back(BrokenPiece(2, 40, kTnPiecePole, kTnEffectSparks));
  d.pieces.push_back(BrokenPiece(3, kTnNeverBreaks, kTnPiecePole, kTnEffectSparks));
  // 0.2 s apart at 24 fps, both in the quarter-second cell t = 2 (frames 12..17).
  d.collapses = {{12, Point3(1, 1, 1), 1.0f}, {17, Point3(3, 1, 1), 3.0f}};
  // The top byte of the colour tells the two apart: 0xFE marks a burst of an earlier destruction,
  // which is replaced, while another value belongs to someone else and must survive.
  TnBurstEvent foreign;
  foreign.burst.colour = 0xff7a8590u;
  TnBurstEvent old;
  old.burst.colour = 0xFE000000u;
  std::vector<TnBurstEvent> bursts = {old, foreign};
  // Old arcs carry no such mark, so the whole list is replaced.
  std::vector<TnSparkArc> arcs(2);
  // 10 units a metre, 24 frames a second and half the dust.
  tn::MakeDestructionBursts(d, 10.0f, 24, 0.5f, bursts, arcs);

  // The kept foreign burst, the tree, the pole and one dust cloud. The second pole never breaks
  // and adds neither a burst nor an arc.
  ASSERT_EQ(bursts.size(), 4u);
  EXPECT_EQ(bursts[0].burst.colour, 0xff7a8590u);
  EXPECT_EQ(bursts[1].burst.colour, 0xFE2B3A4Au);
  EXPECT_EQ(bursts[1].frame, 40);
  // The base x of 100 units at 10 units a metre.
  EXPECT_FLOAT_EQ(bursts[1].burst.centre[0], 10.0f);
  EXPECT_FLOAT_EQ(bursts[1].burst.centre[2], 0.6f);
  EXPECT_EQ(bursts[1].burst.count, 2500.0f);
  EXPECT_EQ(bursts[2].burst.colour, 0xFEB0F0FFu);
  EXPECT_FLOAT_EQ(bursts[2].burst.centre[2], 6.0f);
  EXPECT_EQ(bursts[2].burst.halfExtent[2], 2.0f);
  EXPECT_EQ(bursts[3].burst.colour, 0xFE8C949Au);
  // The merged cloud starts with its earliest collapse. Collapse places are already in metres, so
  // they are not divided by the scale.
  EXPECT_EQ(bursts[3].frame, 12);
  EXPECT_FLOAT_EQ(bursts[3].burst.centre[0], 2.5f);  // weighted: (1 x 1 + 3 x 3) / 4
  // The summed weight 1 + 3, times 220, times the dust factor: 440.
  EXPECT_FLOAT_EQ(bursts[3].burst.count, 4.0f * 220.0f * 0.5f);

  ASSERT_EQ(arcs.size(), 1u);
  EXPECT_EQ(arcs[0].startFrame, 40);
  // 1.5 s after the break: 40 + 1.5 x 24.
  EXPECT_EQ(arcs[0].endFrame, 76);
  // The index into the pieces, not the node handle, which is 2.
  EXPECT_EQ(arcs[0].piece, 1);
  // The base in metres is (10, 20, 0); the arc's far end lies (9, 3, 6) from it.
  EXPECT_EQ(arcs[0].b, Point3(19, 23, 6));
}

TEST(DestructionBursts, FirstBreaksSkipOwnNodesAndKeepTheEarliest) {
  TnDestruct d;
  d.pieces.push_back(BrokenPiece(5, 30, kTnPieceBuilding, 0));
  d.pieces.push_back(BrokenPiece(5, 20, kTnPieceBuilding, 0));
  d.pieces.push_back(BrokenPiece(6, kTnNeverBreaks, kTnPieceBuilding, 0));
  TnPiece own = BrokenPiece(7, 10, kTnPieceLoose, 0);
  own.ownNode = true;
  d.pieces.push_back(own);
  // The result counts breaking pieces, own nodes included. The map counts nodes to hide, so it
  // leaves out node 7, which goes on showing its piece, and node 6, which never breaks.
  EXPECT_EQ(tn::CollectFirstBreaks(d), 3);
  ASSERT_EQ(d.firstBreak.size(), 1u);
  EXPECT_EQ(d.firstBreak.at(5), 20);
}

class StoreDestruction : public tn::test::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    SetFrameRate(24);
    obj = NewTornado(&tornado);
    wall = NewBoxNode(L"wall", Point3(0, 0, 0), Point3(4, 1, 3));
    car = NewBoxNode(L"car", Point3(10, 0, 0), Point3(14, 2, 1.5f));
    d = std::make_shared<TnDestruct>();
    d->firstFrame = 0;
    d->lastFrame = 30;
    // Of the wall's two pieces only this one breaks; that is enough to hide the whole node from
    // frame 8.
    TnPiece piece = BrokenPiece(wall->GetHandle(), 8, kTnPieceBuilding, 0);
    d->pieces.push_back(piece);
    d->pieces.push_back(BrokenPiece(wall->GetHandle(), kTnNeverBreaks, kTnPieceBuilding, 0));
    d->triangles = 2;
    // The car has no corners of its own: its node carries the mesh and is keyed along the track.
    TnPiece flying;
    flying.node = car->GetHandle();
    flying.kind = kTnPieceLoose;
    flying.ownNode = true;
    flying.breakFrame = 12;
    flying.restTM = car->GetNodeTM(0);
    flying.restPosition = Point3(12, 1, 0.75f);
    // Samples for frames 12 and 13. Against the rest position (12, 1, 0.75) they are moves of (0,
    // 0, 5) and (0, 5, 5), which the keys must show.
    flying.track = {12, 1, 5.75f, 0, 0, 0, 1, 12, 6, 5.75f, 0, 0, 0, 1};
    d->pieces.push_back(flying);
    in.reach = {wall, car};
    in.solverReport = L"\nsolver: 3 pieces";
    in.solverSeconds = 0.25;
    // Unsorted on purpose: the median 20 comes out only if the values are ordered first.
    in.windPerPiece = {10, 30, 20};
  }
  TornadoObj* obj = nullptr;
  INode* tornado = nullptr;
  INode* wall = nullptr;
  INode* car = nullptr;
  std::shared_ptr<TnDestruct> d;
  tn::TnStoreInputs in;
};

TEST_F(StoreDestruction, AnInteractiveBuildHidesKeysStoresAndReports) {
  tn::test::TempDir dir;
  // A saved scene gives the events and the destruction file a folder to go to, named after the
  // scene and the tornado node.
  ASSERT_TRUE(Ip()->SaveToFile(dir.Wide("street.qscene").c_str()));
  for (TnPiece& p : d->pieces) p.strength = 40.0f;
  std::wstring report = L"left by the caller";
  ASSERT_TRUE(tn::StoreDestruction(*obj, 0, tornado, d, in, report));

  // The caller's text is replaced, not extended. The 1 break is the wall's, while 2 pieces are
  // torn off because the car counts as well. The 0.25 s prints as 0.2, since a tie rounds to the
  // even digit.
  EXPECT_EQ(report,
            L"2 object(s) in the path, 1 break.\n3 pieces (0.0 M triangles), 2 of them torn off, "
            L"frames 0-30.\n\nPlay the timeline. CLEAR DESTRUCTION puts everything back."
            L"\nsolver: 3 pieces"
            L"\n1 car(s) / tree(s) / prop(s) carried as their own nodes (any mesh, swappable)"
            L"\n2 events for Fire / Cables / Shatter -> " +
                dir.Wide("street_tornado/events.txt") +
                L"\nsolver 0.2 s\nwind at pieces: median 20, max 30 m/s; strength median 40 m/s");
  // The node shows up to the frame before its first break; from frame 8 on its pieces stand in for
  // it.
  EXPECT_FLOAT_EQ(wall->GetVisibility(Frame(7)), 1.0f);
  EXPECT_FLOAT_EQ(wall->GetVisibility(Frame(8)), 0.0f);
  // The car flies on its own keys: at rest before its break, on its track from it on.
  // (The box's mesh lies where it stands: its node transform is the identity.)
  EXPECT_EQ(car->GetNodeTM(Frame(11)).GetTrans(), Point3(0, 0, 0));
  EXPECT_EQ(car->GetNodeTM(Frame(12)).GetTrans(), Point3(0, 0, 5));
  EXPECT_EQ(car->GetNodeTM(Frame(13)).GetTrans(), Point3(0, 5, 5));
  // Keys are set with Auto Key on, so it must be off again afterwards.
  EXPECT_FALSE(Animating());
  EXPECT_EQ(obj->destruct->pieces.size(), 3u);
  EXPECT_TRUE(obj->destructBuilt);
  EXPECT_EQ(obj->destructSource, L"built");
  EXPECT_TRUE(std::filesystem::exists(dir.File("street_tornado/destruction.tdc")));
}

TEST_F(StoreDestruction, ANonInteractiveBuildTouchesNoNode) {
  in.interactive = false;
  // Switched on beforehand to show that the build leaves the user's state alone.
  AnimateOn();
  std::wstring report;
  ASSERT_TRUE(tn::StoreDestruction(*obj, 0, tornado, d, in, report));
  EXPECT_TRUE(Animating());  // Auto Key as the user left it
  AnimateOff();
  // No controller at all, rather than a constant one: the node was never keyed.
  EXPECT_EQ(wall->GetVisController(), nullptr);
  EXPECT_EQ(car->GetNodeTM(Frame(13)).GetTrans(), Point3(0, 0, 0));
  // The user properties stay empty as well, so no mark is left on the node.
  MSTR props;
  wall->GetUserPropBuffer(props);
  EXPECT_TRUE(props.isNull());
  EXPECT_EQ(report.find(L"carried as their own nodes"), std::wstring::npos);
  EXPECT_EQ(report.find(L"events for Fire"), std::wstring::npos);  // unsaved: no events line
}

}  // namespace
