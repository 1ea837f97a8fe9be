// The marks a destruction leaves on nodes: hiding from a frame, the rest transform, and undoing
// both for the tornado that made them, across a save and a load.
#include "destruction/NodeTags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/Max.h"
#include "plugin/TornadoObj.h"
#include "tests/destruction/SceneBoxes.h"
#include "tests/plugin/PluginFixture.h"
#include "tests/support/TempDir.h"

namespace {

using tn::test::PluginTest;

// Each test marks scene nodes under a tornado's number and reads the result back from visibility,
// user properties or transform. HideNodeFrom and BakeNodeRestTM write the marks into the node's
// user properties. CollectHiddenNodes, UnhideNodes and RestoreBakedNodes later act on the nodes
// whose marks carry the number they are given. The last two tests go through
// TornadoObj::ClearDestruction instead, where that number is the tornado node's handle.
class NodeTags : public PluginTest {
 protected:
  static INode* NewBox(const wchar_t* name) {
    return tn::test::NewBoxNode(name, Point3(0, 0, 0), Point3(1, 1, 1));
  }
  static float Vis(INode* n, int frame) { return n->GetVisibility(Frame(frame)); }
  // Gives -1 when the property is missing or has no integer value. A test that expects 0 therefore
  // also proves that the flag was written back as 0 and not just removed.
  static int Flag(INode* n, const wchar_t* key) {
    int v = -1;
    return n->GetUserPropInt(MSTR(key), v) ? v : -1;
  }
  // The user's own visibility animation: 1 at frame 0, 0.25 at frame 20.
  static void KeyUserVisibility(INode* n) {
    // Halfway between the two keys, at frame 10, this track reads 1 + (0.25 - 1) * 0.5 = 0.625,
    // which the save and load test looks for.
    Control* c = NewDefaultFloatController();
    n->SetVisController(c);
    IKeyControl* keys = GetKeyControlInterface(c);
    ILinFloatKey a;
    a.time = 0;
    a.val = 1.0f;
    ILinFloatKey b;
    b.time = Frame(20);
    b.val = 0.25f;
    keys->AppendKey(&a);
    keys->AppendKey(&b);
    // Appended keys go to the end of the list whatever their time, so the track has to be sorted
    // before it is evaluated.
    keys->SortKeys();
  }
};

TEST_F(NodeTags, HideNodeFromKeysTheFrameBeforeAndTheBreakFrame) {
  INode* n = NewBox(L"wall");
  tn::HideNodeFrom(n, 10, 7);
  // Full at 9 and zero at 10: the node vanishes within one frame and does not fade out from the
  // start of the scene.
  EXPECT_FLOAT_EQ(Vis(n, 9), 1.0f);
  EXPECT_FLOAT_EQ(Vis(n, 10), 0.0f);
  EXPECT_EQ(Flag(n, L"QuorvaneTornadoHidden"), 1);
  // A second hide replaces the track: only its two keys remain.
  tn::HideNodeFrom(n, 0, 7);
  IKeyControl* keys = GetKeyControlInterface(n->GetVisController());
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(keys->GetNumKeys(), 2);
  // A break at frame 0 puts the visible key at frame -1; the frame before is not clamped to the
  // start of the scene.
  EXPECT_FLOAT_EQ(Vis(n, -1), 1.0f);
  EXPECT_FLOAT_EQ(Vis(n, 0), 0.0f);
}

TEST_F(NodeTags, OnlyAFlagOfExactlyOneCounts) {
  INode* a = NewBox(L"a");
  INode* b = NewBox(L"b");
  INode* c = NewBox(L"c");
  // The property is present on both nodes, but as 2 and as a word. Neither may be taken for a
  // hidden node.
  a->SetUserPropInt(MSTR(L"QuorvaneTornadoHidden"), 2);
  b->SetUserPropString(MSTR(L"QuorvaneTornadoHidden"), MSTR(L"yes"));
  tn::HideNodeFrom(c, 3, 1);
  std::vector<INode*> found;
  tn::CollectHiddenNodes(Ip()->GetRootNode(), found, 1);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], c);
}

TEST_F(NodeTags, RestTransformRoundTripsAndADamagedTextIsNotApplied) {
  INode* n = NewBox(L"car");
  Matrix3 rest;
  rest.SetRow(0, Point3(0.0f, 1.0f, 0.0f));
  rest.SetRow(1, Point3(-1.0f, 0.0f, 0.0f));
  rest.SetRow(2, Point3(0.0f, 0.0f, 1.0f));
  // Fixed notation with six decimals would store 1e-7 as 0. The exact comparison below needs text
  // with enough digits to give the same floats back.
  rest.SetRow(3, Point3(12.345678f, -3.5f, 1e-7f));
  tn::BakeNodeRestTM(n, rest, 1);
  Matrix3 back;
  ASSERT_TRUE(tn::ReadNodeRestTM(n, back));
  for (int r = 0; r < 4; ++r)
    for (int i = 0; i < 3; ++i) EXPECT_EQ(back.GetRow(r)[i], rest.GetRow(r)[i]) << r << i;

  // Eleven numbers, one short of the twelve that four rows of three need. Read in order, they
  // would put 5 into the x of the last row.
  n->SetUserPropString(MSTR(L"QuorvaneTornadoRestTM"), MSTR(L"1 0 0 0 1 0 0 0 1 5 5"));
  // A failed read must leave the caller's matrix as it was, so x has to stay 12.345678 and not
  // become 5.
  Matrix3 untouched = back;
  EXPECT_FALSE(tn::ReadNodeRestTM(n, untouched));
  EXPECT_EQ(untouched.GetRow(3).x, back.GetRow(3).x);
  const Point3 before = n->GetNodeTM(0).GetTrans();
  // The unreadable transform is skipped, yet the node's flag still drops to 0, so it no longer
  // counts as baked.
  tn::RestoreBakedNodes(1);
  EXPECT_EQ(n->GetNodeTM(0).GetTrans().x, before.x);
  EXPECT_EQ(Flag(n, L"QuorvaneTornadoBaked"), 0);
}

TEST_F(NodeTags, RestoringGivesBackTheUsersVisibilityAndTransformAfterASaveAndALoad) {
  tn::test::TempDir dir;
  INode* keyed = NewBox(L"keyed");
  KeyUserVisibility(keyed);
  INode* plain = NewBox(L"plain");
  // A constant value without a user key track, the second kind of visibility that hiding has to
  // remember.
  plain->SetVisibility(0, 0.5f);
  INode* flying = NewBox(L"flying");
  Matrix3 home(1);
  home.SetTrans(Point3(4, 5, 6));
  flying->SetNodeTM(0, home);

  tn::HideNodeFrom(keyed, 8, 3);
  tn::HideNodeFrom(plain, 8, 3);
  // The rest transform has to be stored before the node is moved away; afterwards GetNodeTM would
  // give (90, 0, 0).
  tn::BakeNodeRestTM(flying, flying->GetNodeTM(0), 3);
  Matrix3 away(1);
  away.SetTrans(Point3(90, 0, 0));
  flying->SetNodeTM(0, away);

  const std::wstring file = dir.Wide("tags.qscene");
  ASSERT_TRUE(Ip()->SaveToFile(file.c_str())) << Ip()->LastFileReport();
  Ip()->FileReset(TRUE);
  ASSERT_TRUE(Ip()->LoadFromFile(file.c_str())) << Ip()->LastFileReport();
  // The reset deletes the old nodes and the load makes new ones, so the earlier pointers dangle
  // and the nodes are looked up by name.
  keyed = Ip()->GetINodeByName(L"keyed");
  plain = Ip()->GetINodeByName(L"plain");
  flying = Ip()->GetINodeByName(L"flying");
  ASSERT_TRUE(keyed && plain && flying);
  EXPECT_FLOAT_EQ(Vis(keyed, 8), 0.0f);

  AnimateOn();  // restoring must neither key nor switch Auto Key off
  tn::UnhideNodes(3);
  tn::RestoreBakedNodes(3);
  EXPECT_TRUE(Animating());
  AnimateOff();

  EXPECT_FLOAT_EQ(Vis(keyed, 0), 1.0f);
  EXPECT_FLOAT_EQ(Vis(keyed, 10), 0.625f);
  EXPECT_FLOAT_EQ(Vis(keyed, 20), 0.25f);
  // Two keys again: the user's track came back whole, and the hide's own keys at frames 7 and 8
  // were not merged into it.
  EXPECT_EQ(GetKeyControlInterface(keyed->GetVisController())->GetNumKeys(), 2);
  EXPECT_FLOAT_EQ(Vis(plain, 30), 0.5f);
  // Read far from frame 0, so that a transform restored as an animation key, and not as a
  // constant, would have a chance to show.
  EXPECT_EQ(flying->GetNodeTM(Frame(40)).GetTrans(), Point3(4, 5, 6));
  for (INode* n : {keyed, plain}) EXPECT_EQ(Flag(n, L"QuorvaneTornadoHidden"), 0);
  EXPECT_EQ(Flag(flying, L"QuorvaneTornadoBaked"), 0);
}

TEST_F(NodeTags, TwoTornadoesEachClearOnlyTheirOwnNodes) {
  INode* nodeA = nullptr;
  INode* nodeB = nullptr;
  TornadoObj* a = NewTornado(&nodeA, L"A");
  TornadoObj* b = NewTornado(&nodeB, L"B");
  INode* wallA = NewBox(L"wallA");
  INode* wallB = NewBox(L"wallB");
  // ClearDestruction takes no number, so the walls are tagged with the handles of the tornado
  // nodes it will look for.
  tn::HideNodeFrom(wallA, 5, nodeA->GetHandle());
  tn::HideNodeFrom(wallB, 5, nodeB->GetHandle());
  a->destruct = std::make_shared<TnDestruct>();
  // The pieces stay empty; their count being above zero is enough to get the "cleared" reply.
  a->destruct->pieces.resize(2);
  b->destruct = std::make_shared<TnDestruct>();
  b->destruct->pieces.resize(1);

  std::wstring reply;
  a->ClearDestruction(reply);
  EXPECT_EQ(reply, L"Destruction cleared: every object is whole again.");
  EXPECT_FLOAT_EQ(Vis(wallA, 30), 1.0f);
  EXPECT_FLOAT_EQ(Vis(wallB, 30), 0.0f);
  EXPECT_NE(b->destruct, nullptr);
  // The first clear dropped the record, so a repeated call is harmless and reports that nothing is
  // left.
  a->ClearDestruction(reply);
  EXPECT_EQ(reply, L"Nothing to clear.");
  b->ClearDestruction(reply);
  EXPECT_FLOAT_EQ(Vis(wallB, 30), 1.0f);
}

TEST_F(NodeTags, ClearingDropsOnlyTheDestructionsDebris) {
  INode* node = nullptr;
  TornadoObj* obj = NewTornado(&node);
  TnBurstEvent own;
  // The bursts differ in colour alone, and that is what ClearDestruction tells its own debris by:
  // both of these go and the other one stays.
  own.burst.colour = 0xFE2B3A4Au;
  TnBurstEvent other;
  other.burst.colour = 0xff7a8590u;
  obj->bursts = {own, other, own};
  obj->sparkArcs.resize(3);
  obj->destruct = std::make_shared<TnDestruct>();
  obj->destructBuilt = true;
  const uint64_t counter = obj->changeCounter;
  std::wstring reply;
  obj->ClearDestruction(reply);
  EXPECT_EQ(reply, L"Nothing to clear.");  // the destruction held no piece
  ASSERT_EQ(obj->bursts.size(), 1u);
  EXPECT_EQ(obj->bursts[0].burst.colour, 0xff7a8590u);
  EXPECT_TRUE(obj->sparkArcs.empty());
  EXPECT_EQ(obj->destruct, nullptr);
  EXPECT_FALSE(obj->destructBuilt);
  // The counter rises although the reply says there was nothing to clear, because bursts and arcs
  // were still removed.
  EXPECT_GT(obj->changeCounter, counter);
}

}  // namespace
