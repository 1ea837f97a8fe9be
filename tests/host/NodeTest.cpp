/*
 * Tests scene nodes: how transforms pass down the hierarchy, how controllers animate them, and how
 * user properties, names, references and deletion behave. A node's world transform is its local
 * one times its parent's, and the object offset is applied in front of that. Transforms set while
 * animation is on become keys, and outside animation they change the plain value. Each test
 * creates its nodes in the scene that the HostTest fixture provides through Ip().
 */
#include <gtest/gtest.h>

#include <numbers>

#include "host/KeyTrack.h"
#include "tests/host/HostFixture.h"

using tn::test::ExpectNear;
using tn::test::HostTest;
using tn::test::MakeBoxNode;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

class NodeTest : public HostTest {};

TEST_F(NodeTest, ChildTransformsAreLocalTimesParent) {
  INode* parent = MakeBoxNode(L"parent", Point3(-1, -1, -1), Point3(1, 1, 1));
  INode* child = MakeBoxNode(L"child", Point3(-1, -1, -1), Point3(1, 1, 1));
  parent->SetNodeTM(0, RotateZMatrix(kPi / 2) * TransMatrix(Point3(10, 0, 0)));
  // The last argument decides what stays fixed: with 1, as in the next test, the child keeps its
  // world transform. Here it is 0, and the world transform is set explicitly afterwards.
  parent->AttachChild(child, 0);
  child->SetNodeTM(0, TransMatrix(Point3(10, 1, 0)));  // world
  ExpectNear(Point3(0, 0, 0) * child->GetNodeTM(0), Point3(10, 1, 0));
  // The child's own transform stayed local: it follows when the parent moves.
  parent->SetNodeTM(0, RotateZMatrix(kPi / 2) * TransMatrix(Point3(20, 0, 0)));
  // Relative to the parent the child sits at (1,0,0). The parent's quarter turn makes that
  // (0,1,0), and its new position gives (20,1,0).
  ExpectNear(child->GetNodeTM(0).GetTrans(), Point3(20, 1, 0));
  ExpectNear(child->GetParentTM(0), parent->GetNodeTM(0));
  Matrix3 local;
  Interval valid = FOREVER;
  child->GetTMController()->GetValue(0, &local, valid);
  // The local transform is the child's world transform times the parent's inverse: (10,1,0) less
  // (10,0,0) is (0,1,0), turned back by a quarter turn to (1,0,0).
  ExpectNear(local, RotateZMatrix(-kPi / 2) * TransMatrix(Point3(1, 0, 0)));
  EXPECT_EQ(parent->NumberOfChildren(), 1);
  EXPECT_EQ(parent->GetChildNode(0), child);
  // An index past the last child yields null, so callers may probe.
  EXPECT_EQ(parent->GetChildNode(1), nullptr);
}

TEST_F(NodeTest, AttachingKeepsWorldTransformsAndRefusesLoops) {
  INode* a = MakeBoxNode(L"a", Point3(0, 0, 0), Point3(1, 1, 1), Point3(5, 0, 0));
  INode* b = MakeBoxNode(L"b", Point3(0, 0, 0), Point3(1, 1, 1), Point3(0, 7, 0));
  // a stands at (5,0,0), so to stay at (0,7,0) in the world b's local position has to become
  // (-5,7,0).
  a->AttachChild(b, 1);
  ExpectNear(b->GetNodeTM(0).GetTrans(), Point3(0, 7, 0));
  b->AttachChild(a, 1);  // a is b's parent: refused
  EXPECT_EQ(a->GetParentNode(), Ip()->GetRootNode());
  EXPECT_EQ(b->GetParentNode(), a);
  // Detaching hands the node to the scene root, which is the parent of every top-level node here,
  // and keeps its world position.
  b->Detach(0);
  EXPECT_EQ(b->GetParentNode(), Ip()->GetRootNode());
  ExpectNear(b->GetNodeTM(0).GetTrans(), Point3(0, 7, 0));
}

TEST_F(NodeTest, TransformsBetweenKeysAreInterpolated) {
  INode* node = MakeBoxNode(L"mover", Point3(0, 0, 0), Point3(1, 1, 1));
  // While animation is on, each SetNodeTM writes a position key and a rotation key at its time,
  // including the one at time 0. That makes two keys per track.
  AnimateOn();
  node->SetNodeTM(0, TransMatrix(Point3(0, 0, 0)));
  node->SetNodeTM(4800, RotateZMatrix(kPi / 2) * TransMatrix(Point3(100, 0, 0)));
  AnimateOff();
  Control* tm = node->GetTMController();
  ASSERT_TRUE(tm->IsAnimated());
  EXPECT_EQ(GetKeyControlInterface(tm->GetPositionController())->GetNumKeys(), 2);
  EXPECT_EQ(GetKeyControlInterface(tm->GetRotationController())->GetNumKeys(), 2);
  Interval valid = FOREVER;
  // 2400 is halfway between the keys, so the position is (50,0,0) and the rotation 45 degrees,
  // which row 0 shows as the image of the x axis. The value changes at every tick there, so its
  // validity shrinks to that instant.
  const Matrix3 mid = node->GetNodeTM(2400, &valid);
  ExpectNear(mid.GetTrans(), Point3(50, 0, 0));
  ExpectNear(mid.GetRow(0), Point3(std::cos(kPi / 4), std::sin(kPi / 4), 0));
  EXPECT_EQ(valid, Interval(2400, 2400));
  ExpectNear(node->GetNodeTM(1200).GetTrans(), Point3(25, 0, 0));
  // Before the first key and after the last one the end values hold; nothing is extrapolated.
  ExpectNear(node->GetNodeTM(-100).GetTrans(), Point3(0, 0, 0));
  ExpectNear(node->GetNodeTM(9600).GetTrans(), Point3(100, 0, 0));

  // A static child of the animated node moves with it.
  INode* rider = MakeBoxNode(L"rider", Point3(0, 0, 0), Point3(1, 1, 1), Point3(0, 0, 3));
  node->AttachChild(rider, 1);
  ExpectNear(rider->GetNodeTM(2400).GetTrans(), Point3(50, 0, 3));
  // The rider has no keys of its own; its movement comes entirely from the parent's transform.
  EXPECT_FALSE(rider->GetTMController()->IsAnimated());
}

TEST_F(NodeTest, ObjectOffsetComesBeforeTheNodeTransform) {
  INode* node = MakeBoxNode(L"offset", Point3(0, 0, 0), Point3(1, 1, 1));
  node->SetNodeTM(0, RotateZMatrix(kPi / 2) * TransMatrix(Point3(10, 0, 0)));
  node->SetObjOffsetPos(Point3(1, 0, 0));
  // The offset (1,0,0) is turned by the node to (0,1,0) and then moved to (10,1,0). The node's own
  // transform does not include the offset, as the next check shows.
  ExpectNear(Point3(0, 0, 0) * node->GetObjectTM(0), Point3(10, 1, 0));
  ExpectNear(node->GetNodeTM(0).GetTrans(), Point3(10, 0, 0));
  node->SetObjOffsetRot(QFromAngAxis(kPi / 2, Point3(0, 0, 1)));
  // The offset rotation takes (1,0,0) to (0,1,0) and the offset position makes it (1,1,0). The
  // node turns that to (-1,1,0) and moves it to (9,1,0).
  ExpectNear(Point3(1, 0, 0) * node->GetObjectTM(0), Point3(9, 1, 0));
}

TEST_F(NodeTest, VisibilityFollowsItsController) {
  INode* node = MakeBoxNode(L"vis", Point3(0, 0, 0), Point3(1, 1, 1));
  EXPECT_FLOAT_EQ(node->GetVisibility(0), 1.0f);
  node->SetVisibility(0, 0.25f);
  // Without keys the value is constant, so a read at an arbitrary time gives what was set at time
  // 0.
  EXPECT_FLOAT_EQ(node->GetVisibility(12345), 0.25f);
  Control* vis = static_cast<Control*>(
      CreateInstance(CTRL_FLOAT_CLASS_ID, Class_ID(LININTERP_FLOAT_CLASS_ID, 0)));
  node->SetVisController(vis);
  IKeyControl* keys = GetKeyControlInterface(vis);
  ILinFloatKey k;
  // The keys are placed by ticks per frame while the reads below use 160 directly, so the test
  // relies on 160 ticks to a frame. Visibility falls from 1 to 0 within frame 9 and is 0.5 after
  // 80 ticks.
  k.time = 9 * GetTicksPerFrame();
  k.val = 1.0f;
  keys->AppendKey(&k);
  k.time = 10 * GetTicksPerFrame();
  k.val = 0.0f;
  keys->AppendKey(&k);
  keys->SortKeys();
  EXPECT_FLOAT_EQ(node->GetVisibility(9 * 160), 1.0f);
  EXPECT_FLOAT_EQ(node->GetVisibility(9 * 160 + 80), 0.5f);
  EXPECT_FLOAT_EQ(node->GetVisibility(10 * 160), 0.0f);
  EXPECT_EQ(node->GetVisController(), vis);
  // The new controller takes over the slot, so the key at frame 10 that gave 0 no longer counts.
  // vis is not used after this.
  node->SetVisController(NewDefaultFloatController());
  node->SetVisibility(0, 1.0f);
  EXPECT_FLOAT_EQ(node->GetVisibility(10 * 160), 1.0f);
  EXPECT_FALSE(node->IsNodeHidden());
  node->Hide(TRUE);
  EXPECT_TRUE(node->IsNodeHidden(TRUE));
}

TEST_F(NodeTest, UserPropertiesParseTypesKeysAndSpaces) {
  INode* node = MakeBoxNode(L"props", Point3(0, 0, 0), Point3(1, 1, 1));
  // The buffer mixes both line endings, padding around keys and values, a value that contains an
  // equals sign, and a line without one.
  node->SetUserPropBuffer(
      L"QuorvaneCity = city\r\nQuorvaneCityPartKind =  roof  \r\n  Spaced  =  3.5  \n"
      L"count=42\r\nflag = TRUE\r\nexpr = a=b\r\nbare\r\nhidden = text\r\n");
  MSTR s;
  EXPECT_TRUE(node->GetUserPropString(L"QuorvaneCityPartKind", s));
  EXPECT_EQ(s, L"roof");
  // Keys match without regard to case.
  EXPECT_TRUE(node->GetUserPropString(L"quorvanecity", s));
  EXPECT_EQ(s, L"city");
  // The split is at the first equals sign; the rest of the line belongs to the value.
  EXPECT_TRUE(node->GetUserPropString(L"expr", s));
  EXPECT_EQ(s, L"a=b");
  EXPECT_TRUE(node->UserPropExists(L"bare"));
  // A key without an equals sign exists and reads as an empty string, which differs from a missing
  // key.
  EXPECT_TRUE(node->GetUserPropString(L"bare", s));
  EXPECT_EQ(s, L"");
  // The name is just the beginning of two keys in the buffer; a key has to match as a whole.
  EXPECT_FALSE(node->UserPropExists(L"Quorvane"));

  int i = -7;
  EXPECT_TRUE(node->GetUserPropInt(L"count", i));
  EXPECT_EQ(i, 42);
  // A marker value: the three failed reads below must leave the caller's variable as it was.
  i = -7;
  EXPECT_FALSE(node->GetUserPropInt(L"Spaced", i));  // 3.5 is no integer
  EXPECT_FALSE(node->GetUserPropInt(L"hidden", i));  // text
  EXPECT_FALSE(node->GetUserPropInt(L"missing", i));
  EXPECT_EQ(i, -7);
  float f = 0;
  EXPECT_TRUE(node->GetUserPropFloat(L"spaced", f));
  EXPECT_FLOAT_EQ(f, 3.5f);
  EXPECT_FALSE(node->GetUserPropFloat(L"QuorvaneCity", f));
  BOOL b = FALSE;
  EXPECT_TRUE(node->GetUserPropBool(L"flag", b));
  EXPECT_TRUE(b);
  // A number is accepted as a boolean, but text such as a=b is refused.
  EXPECT_TRUE(node->GetUserPropBool(L"count", b));
  EXPECT_FALSE(node->GetUserPropBool(L"expr", b));
}

TEST_F(NodeTest, SettingUserPropertiesReplacesInPlaceOrAppends) {
  INode* node = MakeBoxNode(L"props", Point3(0, 0, 0), Point3(1, 1, 1));
  // The last line has no line ending, so appending has to add one first or the new entry would run
  // into it.
  node->SetUserPropBuffer(L"first = 1\r\nQuorvaneTornadoHidden = 1\r\nlast = z");
  // Found regardless of case, the entry is rewritten where it stands and takes the caller's
  // spelling of the key. Unknown keys go to the end, with the value's outer spaces trimmed.
  node->SetUserPropInt(L"quorvanetornadohidden", 0);
  node->SetUserPropString(L"added", L"  some text  ");
  node->SetUserPropFloat(L"ratio", 0.1f);
  node->SetUserPropBool(L"on", TRUE);
  MSTR buf;
  node->GetUserPropBuffer(buf);
  EXPECT_EQ(buf,
            L"first = 1\r\nquorvanetornadohidden = 0\r\nlast = z\r\nadded = some text\r\n"
            L"ratio = 0.1\r\non = true\r\n");
  int hidden = 1;
  EXPECT_TRUE(node->GetUserPropInt(L"QuorvaneTornadoHidden", hidden));
  EXPECT_EQ(hidden, 0);
  float ratio = 0;
  EXPECT_TRUE(node->GetUserPropFloat(L"ratio", ratio));
  EXPECT_EQ(ratio, 0.1f);
  // 0.1 is stored in its short form, but one third needs more digits to read back as the same
  // float. Nine significant digits are enough for any float.
  node->SetUserPropFloat(L"ratio", 1.0f / 3.0f);
  EXPECT_TRUE(node->GetUserPropFloat(L"ratio", ratio));
  EXPECT_EQ(ratio, 1.0f / 3.0f);  // bit for bit
}

TEST_F(NodeTest, HandlesAndNamesFindNodes) {
  INode* a = Ip()->CreateObjectNode(CreateNewTriObject());
  INode* b = Ip()->CreateObjectNode(CreateNewTriObject());
  // Unnamed nodes are named after their object, and the second gets a numeric suffix because the
  // name is taken.
  EXPECT_STREQ(a->GetName(), L"Mesh");
  EXPECT_STREQ(b->GetName(), L"Mesh001");
  // Handle 0 belongs to the root node, so an ordinary node must not receive it.
  EXPECT_NE(a->GetHandle(), 0u);
  EXPECT_NE(a->GetHandle(), b->GetHandle());
  EXPECT_EQ(Ip()->GetINodeByHandle(b->GetHandle()), b);
  EXPECT_EQ(Ip()->GetINodeByHandle(987654), nullptr);
  EXPECT_EQ(Ip()->GetINodeByName(L"MESH001"), b);
  EXPECT_EQ(Ip()->GetRootNode()->GetHandle(), 0u);
  EXPECT_TRUE(Ip()->GetRootNode()->IsRootNode());
}

TEST_F(NodeTest, DeletingANodeKeepsItsChildrenAndSharedObjects) {
  INode* parent = MakeBoxNode(L"parent", Point3(0, 0, 0), Point3(1, 1, 1), Point3(3, 0, 0));
  INode* child = MakeBoxNode(L"child", Point3(0, 0, 0), Point3(1, 1, 1), Point3(3, 4, 0));
  parent->AttachChild(child, 1);
  // twin refers to the same object as parent, so that object has two users when parent is deleted.
  INode* twin = Ip()->CreateObjectNode(parent->GetObjectRef(), L"twin");
  Object* shared = parent->GetObjectRef();
  twin->SetTarget(parent);
  EXPECT_TRUE(parent->IsTarget());
  // The handle is copied now because parent may not be touched after DeleteNode.
  const ULONG handle = parent->GetHandle();

  Ip()->DeleteNode(parent);
  EXPECT_EQ(Ip()->GetINodeByHandle(handle), nullptr);
  EXPECT_EQ(child->GetParentNode(), Ip()->GetRootNode());
  ExpectNear(child->GetNodeTM(0).GetTrans(), Point3(3, 4, 0));
  // The reference from twin to its deleted target is cleared and not left dangling.
  EXPECT_EQ(twin->GetTarget(), nullptr);
  EXPECT_TRUE(IsLiveTarget(shared));
  EXPECT_EQ(twin->GetObjectRef(), shared);
  // twin was the last user of the shared object, so the object goes with it.
  Ip()->DeleteNode(twin);
  EXPECT_FALSE(IsLiveTarget(shared));
}

TEST_F(NodeTest, ReferencesOfTheWrongKindAreRefused) {
  INode* node = MakeBoxNode(L"box", Point3(0, 0, 0), Point3(1, 1, 1), Point3(4, 0, 0));
  Control* tm = node->GetTMController();
  // A float controller cannot supply a transform, so both ways of putting it into the transform
  // slot must fail.
  Control* wrong = NewDefaultFloatController();
  EXPECT_EQ(node->ReplaceReference(0, wrong), REF_FAIL);
  EXPECT_FALSE(node->SetTMController(wrong));
  EXPECT_EQ(node->GetTMController(), tm);  // the slot keeps its controller
  EXPECT_EQ(wrong->NumDependents(), 0);    // and the refused one stays the caller's
  ExpectNear(node->GetNodeTM(0).GetTrans(), Point3(4, 0, 0));
  // No reference was made, so nothing else would delete the controller.
  wrong->DeleteThis();
}

TEST_F(NodeTest, WorldStateIsTheObjectAtTheTime) {
  INode* node = MakeBoxNode(L"box", Point3(0, 0, 0), Point3(2, 2, 2));
  const ObjectState& os = node->EvalWorldState(0);
  ASSERT_NE(os.obj, nullptr);
  EXPECT_EQ(os.obj->SuperClassID(), GEOMOBJECT_CLASS_ID);
  EXPECT_TRUE(os.obj->IsRenderable());
  ASSERT_TRUE(os.obj->CanConvertToType(triObjectClassID));
  auto* tri = static_cast<TriObject*>(os.obj->ConvertToType(0, triObjectClassID));
  // Because the result is the evaluated object itself, it is not released here, unlike a
  // conversion that creates a new object.
  EXPECT_EQ(tri, os.obj);  // a mesh converts to itself
  EXPECT_EQ(tri->GetMesh().getNumFaces(), 12);
  INode* empty = Ip()->CreateObjectNode(nullptr, L"empty");
  EXPECT_EQ(empty->EvalWorldState(0).obj, nullptr);
}

}  // namespace
