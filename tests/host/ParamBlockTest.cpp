/*
 * Drives a parameter block through its public calls and checks the stored values, the returned
 * counts and what a recording accessor heard. Most tests take a ParamThing, whose constructor has
 * already given it a block, put it on a scene node, change the block and read it back. Writes
 * between AnimateOn and AnimateOff make keys on animatable parameters; other writes set a constant
 * or shift existing keys. The accessor's log is shared by all tests and grows with each call it
 * hears, so a test clears it just before the step it wants to count. The last two tests build
 * descriptions of their own.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "host/Scene.h"
#include "host/SceneFile.h"
#include "tests/host/ParamFixture.h"

namespace tn::test {
namespace {

// Times here are multiples of this, so 15 * kFrame is tick 2400.
constexpr TimeValue kFrame = 160;

class ParamBlockTest : public ParamTest {
 protected:
  // The block exists before the node does, because the ParamThing constructor makes it. A second
  // call would overwrite node_, which remembers just the latest node.
  ParamThing* NewThing() {
    auto* thing = new ParamThing;
    node_ = Ip()->CreateObjectNode(thing, L"thing");
    return thing;
  }
  // Kept for the test that offers the block its own node as a value.
  INode* node_ = nullptr;
};

// SetUp empties the log before the thing is made, so an empty log at the end shows that filling in
// defaults bypasses the accessor.
TEST_F(ParamBlockTest, NewBlockHasDefaultsWithoutAccessorCalls) {
  ParamThing* thing = NewThing();
  IParamBlock2* pb = thing->GetParamBlockByID(0);
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(pb->GetDesc(), &ThingBlockDesc());
  EXPECT_TRUE(ThingBlockDesc().Problems().empty()) << ThingBlockDesc().Problems();
  EXPECT_EQ(pb->GetOwner(), thing);
  EXPECT_FLOAT_EQ(pb->GetFloat(kWidth), 2.5f);
  EXPECT_EQ(pb->GetInt(kCount), 7);
  EXPECT_EQ(pb->GetInt(kOn), 1);
  EXPECT_FLOAT_EQ(pb->GetFloat(kSize), 10.0f);
  EXPECT_EQ(pb->GetColor(kTint).b, 1.0f);
  EXPECT_EQ(pb->GetPoint3(kOffset).y, 2.0f);
  EXPECT_EQ(pb->Count(kTargets), 0);
  // The description gives this table two entries, and its single default of 0.5 fills both; a
  // variable-size table such as kTargets starts empty.
  EXPECT_EQ(pb->Count(kWeights), 2);
  EXPECT_FLOAT_EQ(pb->GetFloat(kWeights, 0, 1), 0.5f);
  EXPECT_EQ(pb->GetINode(kShape), nullptr);
  EXPECT_TRUE(Acc().calls.empty());
  EXPECT_EQ(thing->GetParamBlockByID(1), nullptr);
}

TEST_F(ParamBlockTest, EnumeratesParametersWithTheirTypes) {
  IParamBlock2* pb = NewThing()->GetParamBlock(0);
  // Indexes follow the order of declaration, not the ids: kTargets, kShape and kWidth are declared
  // first, so kWidth has id 10 but index 2. Inserting a parameter before them in ThingBlockDesc
  // shifts these numbers.
  ASSERT_EQ(pb->NumParams(), 11);
  EXPECT_EQ(pb->IndextoID(0), kTargets);
  EXPECT_EQ(pb->GetParameterType(kTargets), TYPE_INODE_TAB);
  EXPECT_EQ(pb->GetParameterType(kSize), TYPE_WORLD);
  EXPECT_EQ(pb->GetParameterType(99), TYPE_VOID);
  EXPECT_EQ(pb->IDtoIndex(kWidth), 2);
  EXPECT_EQ(pb->IDtoIndex(99), -1);
  // kWidth names string 501 of the resources, which reads "Width". kCount has no string, so its
  // internal name is returned instead.
  EXPECT_STREQ(pb->GetLocalName(kWidth).data(), L"Width");
  EXPECT_STREQ(pb->GetLocalName(kCount).data(), L"count");
}

// Reads that do not fit leave the caller's zeroed value and report FALSE.
TEST_F(ParamBlockTest, UnfitReadsLeaveTheValueAlone) {
  IParamBlock2* pb = NewThing()->GetParamBlock(0);
  struct Case {
    const char* what;
    ParamID id;
    int tab;
  };
  // kWeights has entries 0 and 1, so 2 is the first index past the end.
  const Case floats[] = {{"unknown id", 99, 0},
                         {"int as float", kCount, 0},
                         {"node as float", kShape, 0},
                         {"table index past the end", kWeights, 2},
                         {"negative table index", kWeights, -1}};
  for (const Case& c : floats) {
    SCOPED_TRACE(c.what);
    float v = 0.0f;
    Interval iv = FOREVER;
    EXPECT_FALSE(pb->GetValue(c.id, 0, v, iv, c.tab));
    EXPECT_EQ(v, 0.0f);
    // The interval must stay as it was too, since callers pass one interval through several reads
    // and a failed read may not narrow it.
    EXPECT_EQ(iv, FOREVER);
  }
  int i = 0;
  Interval iv = FOREVER;
  // Types are matched, not converted: a float parameter cannot be read into an int, nor a node or
  // point from a number.
  EXPECT_FALSE(pb->GetValue(kWidth, 0, i, iv));
  EXPECT_FALSE(pb->GetValue(99, 0, i, iv));
  EXPECT_EQ(i, 0);
  INode* n = nullptr;
  EXPECT_FALSE(pb->GetValue(kCount, 0, n, iv));
  Point3 p(0, 0, 0);
  EXPECT_FALSE(pb->GetValue(kWidth, 0, p, iv));
  EXPECT_EQ(p, Point3(0, 0, 0));
  // Booleans are ints.
  EXPECT_TRUE(pb->GetValue(kOn, 0, i, iv));
  EXPECT_EQ(i, 1);
  // The recorder overrides just Set and TabChanged, so this shows that reading triggers no writes.
  EXPECT_TRUE(Acc().calls.empty());
}

TEST_F(ParamBlockTest, WritesCallTheAccessorOnceAndAreNotClamped) {
  ParamThing* thing = NewThing();
  IParamBlock2* pb = thing->GetParamBlock(0);
  // Outside animate mode the value becomes a constant, yet the accessor still receives the time of
  // the write, here frame 3.
  EXPECT_TRUE(pb->SetValue(kWidth, 3 * kFrame, 40.0f));
  ASSERT_EQ(Acc().calls.size(), 1u);
  const AccessorCall& c = Acc().calls[0];
  EXPECT_EQ(c.kind, AccessorCall::Set);
  EXPECT_EQ(c.id, kWidth);
  EXPECT_EQ(c.tabIndex, 0);
  EXPECT_EQ(c.t, 3 * kFrame);
  EXPECT_EQ(c.owner, thing);
  EXPECT_FLOAT_EQ(c.value.f, 40.0f);
  EXPECT_FLOAT_EQ(pb->GetFloat(kWidth), 40.0f);  // above the range of 10: not clamped

  EXPECT_TRUE(pb->SetValue(kCount, 0, -5));
  EXPECT_EQ(pb->GetInt(kCount), -5);
  // A boolean is normalised when stored: 7 goes in and 1 comes back.
  EXPECT_TRUE(pb->SetValue(kOn, 0, 7));
  EXPECT_EQ(pb->GetInt(kOn), 1);
  // The log has not been cleared since the block was made, so a count of 1 also rules out a second
  // call for the same write.
  EXPECT_EQ(Acc().SetCalls(kCount), 1);
  EXPECT_EQ(Acc().SetCalls(kOn), 1);

  // Writes that do not fit change nothing and call nobody.
  Acc().calls.clear();
  // The literal 3 selects the int overload, which a float parameter refuses.
  EXPECT_FALSE(pb->SetValue(kWidth, 0, 3));
  EXPECT_FALSE(pb->SetValue(99, 0, 1.0f));
  EXPECT_FALSE(pb->SetValue(kWeights, 0, 1.0f, 5));
  EXPECT_TRUE(Acc().calls.empty());
  EXPECT_FLOAT_EQ(pb->GetFloat(kWidth), 40.0f);
}

TEST_F(ParamBlockTest, AccessorMayChangeTheValueBeforeItIsStored) {
  IParamBlock2* pb = NewThing()->GetParamBlock(0);
  // With this flag the accessor doubles the value in place, after logging it. Writing 3 therefore
  // logs 3 and stores 6, because the block stores the value only once Set has returned.
  Acc().doubleWidth = true;
  pb->SetValue(kWidth, 0, 3.0f);
  EXPECT_FLOAT_EQ(pb->GetFloat(kWidth), 6.0f);
}

TEST_F(ParamBlockTest, AnimatedFloatKeepsKeysAndInterpolates) {
  ParamThing* thing = NewThing();
  IParamBlock2* pb = thing->GetParamBlock(0);
  AnimateOn();
  // The keys become 2.5 at frame 0, 6.5 at frame 10 and 4.5 at frame 20. Halfway points are plain
  // averages: frame 5 gives (2.5 + 6.5) / 2 = 4.5 and frame 15 gives 5.5. Past the last key the
  // value holds at 4.5.
  pb->SetValue(kWidth, 10 * kFrame, 6.5f);
  pb->SetValue(kWidth, 20 * kFrame, 4.5f);
  AnimateOff();
  // Two writes give two calls although three keys exist: the key added at frame 0 is not
  // announced.
  EXPECT_EQ(Acc().SetCalls(kWidth), 2);
  Control* c = pb->GetController(kWidth);
  ASSERT_NE(c, nullptr);
  // The first key at frame 10 also keeps the earlier value at frame 0.
  EXPECT_EQ(c->NumKeys(), 3);
  EXPECT_FLOAT_EQ(pb->GetFloat(kWidth, 0), 2.5f);
  EXPECT_FLOAT_EQ(pb->GetFloat(kWidth, 5 * kFrame), 4.5f);
  EXPECT_FLOAT_EQ(pb->GetFloat(kWidth, 15 * kFrame), 5.5f);
  EXPECT_FLOAT_EQ(pb->GetFloat(kWidth, 40 * kFrame), 4.5f);
  Interval iv = FOREVER;
  float v = 0.0f;
  pb->GetValue(kWidth, 15 * kFrame, v, iv);
  // Between keys the value changes with time, so it is valid for that single instant. The same
  // holds for the whole block, as one varying parameter limits it.
  EXPECT_EQ(iv, Interval(15 * kFrame, 15 * kFrame));
  EXPECT_EQ(pb->GetValidity(15 * kFrame), Interval(15 * kFrame, 15 * kFrame));
  // The mesh follows the keys.
  thing->UpdateMesh(15 * kFrame);
  EXPECT_FLOAT_EQ(thing->mesh.getVert(1).x, 5.5f);

  // Written while not animating, a keyed value moves all its keys.
  pb->SetValue(kWidth, 10 * kFrame, 7.5f);
  EXPECT_FLOAT_EQ(pb->GetFloat(kWidth, 20 * kFrame), 5.5f);
}

TEST_F(ParamBlockTest, ConstantsStayConstant) {
  IParamBlock2* pb = NewThing()->GetParamBlock(0);
  pb->SetValue(kWidth, 10 * kFrame, 3.0f);
  // A controller is made only when a key is needed, so callers must expect null here for a
  // constant.
  EXPECT_EQ(pb->GetController(kWidth), nullptr);
  EXPECT_FLOAT_EQ(pb->GetFloat(kWidth, 99 * kFrame), 3.0f);
  // A parameter that is not animatable holds one value even while animating.
  AnimateOn();
  pb->SetValue(kSize, 10 * kFrame, 4.0f);
  // The later write replaces the earlier one at all times, so even frame 0 reads 8.
  pb->SetValue(kSize, 20 * kFrame, 8.0f);
  AnimateOff();
  EXPECT_EQ(pb->GetController(kSize), nullptr);
  EXPECT_FLOAT_EQ(pb->GetFloat(kSize, 0), 8.0f);
  EXPECT_FLOAT_EQ(pb->GetFloat(kSize, 15 * kFrame), 8.0f);
  // A first key at time 0 is the only key.
  AnimateOn();
  // Keying at time 0 replaces the constant 3.0 right there, so no earlier value is left to
  // preserve with an extra key.
  pb->SetValue(kWidth, 0, 5.0f);
  AnimateOff();
  ASSERT_NE(pb->GetController(kWidth), nullptr);
  EXPECT_EQ(pb->GetController(kWidth)->NumKeys(), 1);
}

TEST_F(ParamBlockTest, TableChangesCallTabChangedOncePerChange) {
  ParamThing* thing = NewThing();
  IParamBlock2* pb = thing->GetParamBlock(0);
  INode* a = MakeBoxNode(L"a", Point3(0, 0, 0), Point3(1, 1, 1));
  INode* b = MakeBoxNode(L"b", Point3(0, 0, 0), Point3(1, 1, 1));
  INode* c = MakeBoxNode(L"c", Point3(0, 0, 0), Point3(1, 1, 1));
  INode* abc[] = {a, b, c};
  // Append, Insert, Delete and SetCount return the table's new length, or -1 when refused. Adding
  // three nodes at once is one change, so it gives one call with a count of 3.
  EXPECT_EQ(pb->Append(kTargets, 3, abc), 3);
  ASSERT_EQ(Acc().calls.size(), 1u);
  EXPECT_EQ(Acc().calls[0].kind, AccessorCall::TabChanged);
  EXPECT_EQ(Acc().calls[0].code, tab_append);
  EXPECT_EQ(Acc().calls[0].tabIndex, 0);
  EXPECT_EQ(Acc().calls[0].count, 3);
  EXPECT_EQ(Acc().calls[0].owner, thing);
  EXPECT_EQ(pb->GetINode(kTargets, 0, 2), c);

  Acc().calls.clear();
  // Removing two entries from index 0 turns {a, b, c} into {c}, hence a returned length of 1.
  EXPECT_EQ(pb->Delete(kTargets, 0, 2), 1);
  ASSERT_EQ(Acc().calls.size(), 1u);
  EXPECT_EQ(Acc().calls[0].code, tab_delete);
  EXPECT_EQ(Acc().calls[0].count, 2);
  EXPECT_EQ(pb->GetINode(kTargets, 0, 0), c);

  // Replacing an entry is a write: Set, not TabChanged.
  Acc().calls.clear();
  EXPECT_TRUE(pb->SetValue(kTargets, 0, a, 0));
  ASSERT_EQ(Acc().calls.size(), 1u);
  EXPECT_EQ(Acc().calls[0].kind, AccessorCall::Set);
  EXPECT_EQ(pb->GetINode(kTargets, 0, 0), a);

  Acc().calls.clear();
  // abc + 1 points at b, so {a} becomes {b, a}.
  EXPECT_EQ(pb->Insert(kTargets, 0, 1, abc + 1), 2);
  EXPECT_EQ(pb->GetINode(kTargets, 0, 0), b);
  EXPECT_EQ(pb->GetINode(kTargets, 0, 1), a);
  EXPECT_EQ(pb->SetCount(kTargets, 0), 0);
  // One call for Insert and one for SetCount; entries that merely move are not reported as writes.
  EXPECT_EQ(Acc().TabCalls(kTargets), 2);
  EXPECT_EQ(Acc().SetCalls(kTargets), 0);

  // Out of range: nothing changes and nobody hears of it.
  Acc().calls.clear();
  // The table was just emptied, so index 0 no longer exists and 3 lies past the end. kCount is no
  // table at all.
  EXPECT_EQ(pb->Delete(kTargets, 0, 1), -1);
  EXPECT_EQ(pb->Insert(kTargets, 3, 1, abc), -1);
  EXPECT_EQ(pb->Append(kCount, 1, abc), -1);
  EXPECT_TRUE(Acc().calls.empty());
}

TEST_F(ParamBlockTest, NodeEntriesHoldReferences) {
  ParamThing* thing = NewThing();
  IParamBlock2* pb = thing->GetParamBlock(0);
  INode* a = MakeBoxNode(L"a", Point3(0, 0, 0), Point3(1, 1, 1));
  INode* b = MakeBoxNode(L"b", Point3(0, 0, 0), Point3(1, 1, 1));
  INode* ab[] = {a, b};
  pb->Append(kTargets, 2, ab);
  EXPECT_TRUE(pb->HoldsReferenceTo(a));
  EXPECT_TRUE(pb->HoldsReferenceTo(b));
  pb->Delete(kTargets, 0, 1);
  EXPECT_FALSE(pb->HoldsReferenceTo(a));

  // A deleted node leaves its entry empty and the accessor hears of it.
  Acc().calls.clear();
  // The table keeps its length so that the positions of other entries stay stable; code walking it
  // must therefore expect null nodes.
  Ip()->DeleteNode(b);
  EXPECT_EQ(pb->Count(kTargets), 1);
  EXPECT_EQ(pb->GetINode(kTargets, 0, 0), nullptr);
  ASSERT_EQ(Acc().TabCalls(kTargets), 1);
  EXPECT_EQ(Acc().calls.back().code, tab_ref_deleted);

  // The block's own node would make a loop: refused before the accessor hears of it.
  Acc().calls.clear();
  INode* own[] = {node_};
  // The node refers to the thing, the thing to its block, and the block would refer back to the
  // node.
  EXPECT_EQ(pb->Append(kTargets, 1, own), -1);
  EXPECT_FALSE(pb->SetValue(kTargets, 0, node_, 0));
  // kShape has no accessor, so here the returned FALSE is what shows the refusal.
  EXPECT_FALSE(pb->SetValue(kShape, 0, node_));
  EXPECT_TRUE(Acc().calls.empty());
  EXPECT_TRUE(pb->SetValue(kShape, 0, a));
  EXPECT_EQ(pb->GetINode(kShape), a);
}

TEST_F(ParamBlockTest, AnimatableTablesKeyEachEntry) {
  IParamBlock2* pb = NewThing()->GetParamBlock(0);
  AnimateOn();
  // Entry 1 gets 1.0 at frame 0 and 3.0 at frame 10, so it reads 2.0 at frame 5. Entry 0 has no
  // keys and stays at 0.5.
  pb->SetValue(kWeights, 0, 1.0f, 1);
  pb->SetValue(kWeights, 10 * kFrame, 3.0f, 1);
  AnimateOff();
  EXPECT_FLOAT_EQ(pb->GetFloat(kWeights, 5 * kFrame, 1), 2.0f);
  EXPECT_FLOAT_EQ(pb->GetFloat(kWeights, 5 * kFrame, 0), 0.5f);
  const float more[] = {9.0f};
  // Inserting in front moves the keyed entry from index 1 to 2, and its keys must move along with
  // it.
  pb->Insert(kWeights, 0, 1, more);
  EXPECT_FLOAT_EQ(pb->GetFloat(kWeights, 5 * kFrame, 2), 2.0f);
  EXPECT_FLOAT_EQ(pb->GetFloat(kWeights, 5 * kFrame, 0), 9.0f);
}

TEST_F(ParamBlockTest, ResetAllRestoresDefaultsThroughTheAccessor) {
  ParamThing* thing = NewThing();
  IParamBlock2* pb = thing->GetParamBlock(0);
  AnimateOn();
  pb->SetValue(kWidth, 10 * kFrame, 9.0f);
  AnimateOff();
  pb->SetValue(kCount, 0, 3);
  // Cleared after the preparing writes, so the counts below cover the reset alone.
  Acc().calls.clear();
  ThingDesc().Reset(thing);
  EXPECT_EQ(pb->GetController(kWidth), nullptr);
  EXPECT_FLOAT_EQ(pb->GetFloat(kWidth, 10 * kFrame), 2.5f);
  EXPECT_EQ(pb->GetInt(kCount), 7);
  EXPECT_EQ(Acc().SetCalls(kWidth), 1);
  EXPECT_EQ(Acc().SetCalls(kCount), 1);
  // The table was already empty, and the reset still reports it once.
  EXPECT_EQ(Acc().TabCalls(kTargets), 1);
}

// A block with keys, a node table and a picked node survives the scene file and cloning.
TEST_F(ParamBlockTest, SaveLoadAndCloneKeepKeysAndNodes) {
  ParamThing* thing = NewThing();
  IParamBlock2* pb = thing->GetParamBlock(0);
  INode* a = MakeBoxNode(L"a", Point3(0, 0, 0), Point3(1, 1, 1));
  INode* b = MakeBoxNode(L"b", Point3(0, 0, 0), Point3(1, 1, 1));
  INode* ab[] = {a, b};
  pb->Append(kTargets, 2, ab);
  pb->SetValue(kShape, 0, b);
  AnimateOn();
  pb->SetValue(kWidth, 10 * kFrame, 6.5f);
  AnimateOff();
  pb->SetValue(kCount, 0, 12);
  pb->SetValue(kTint, 0, Color(0.1f, 0.2f, 0.3f));
  const float w[] = {4.0f};
  pb->Append(kWeights, 1, w);

  // Serves both the clone and the loaded block. A failing ASSERT leaves just this lambda, not the
  // test, and needs it to return void. The expected numbers come from the setup above: keys 2.5 at
  // frame 0 and 6.5 at frame 10 give 4.5 at frame 5, and one weight appended to the default two
  // makes three.
  auto check = [&](IParamBlock2* got, const wchar_t* nameA, const wchar_t* nameB) {
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->GetDesc(), &ThingBlockDesc());
    EXPECT_FLOAT_EQ(got->GetFloat(kWidth, 5 * kFrame), 4.5f);
    ASSERT_NE(got->GetController(kWidth), nullptr);
    EXPECT_EQ(got->GetController(kWidth)->NumKeys(), 2);
    EXPECT_EQ(got->GetInt(kCount), 12);
    EXPECT_FLOAT_EQ(got->GetColor(kTint).g, 0.2f);
    ASSERT_EQ(got->Count(kWeights), 3);
    EXPECT_FLOAT_EQ(got->GetFloat(kWeights, 0, 2), 4.0f);
    ASSERT_EQ(got->Count(kTargets), 2);
    ASSERT_NE(got->GetINode(kTargets, 0, 0), nullptr);
    EXPECT_STREQ(got->GetINode(kTargets, 0, 0)->GetName(), nameA);
    EXPECT_STREQ(got->GetINode(kTargets, 0, 1)->GetName(), nameB);
    // kShape and the second target were the same node, and must still be one node afterwards.
    EXPECT_EQ(got->GetINode(kShape), got->GetINode(kTargets, 0, 1));
  };

  auto* copy = static_cast<ParamThing*>(CloneRefHierarchy(thing));
  ASSERT_NE(copy, nullptr);
  IParamBlock2* cpb = copy->GetParamBlock(0);
  check(cpb, L"a", L"b");
  EXPECT_NE(cpb, pb);
  EXPECT_NE(cpb->GetController(kWidth), pb->GetController(kWidth));
  EXPECT_EQ(cpb->GetINode(kTargets, 0, 0), a);  // nodes are shared, not copied
  EXPECT_EQ(cpb->GetOwner(), copy);
  // The copy's keys are its own.
  AnimateOn();
  cpb->SetValue(kWidth, 10 * kFrame, 1.0f);
  AnimateOff();
  EXPECT_FLOAT_EQ(pb->GetFloat(kWidth, 10 * kFrame), 6.5f);
  // No node holds the copy, so the test deletes it itself before saving.
  copy->DeleteMe();

  std::vector<std::uint8_t> bytes;
  std::wstring report;
  ASSERT_TRUE(host::SaveSceneToMemory(bytes, report)) << report;
  ASSERT_TRUE(host::LoadSceneFromMemory(bytes.data(), bytes.size(), report)) << report;
  // After loading, objects are looked up by name; pointers taken before the load are not used
  // again.
  INode* loaded = Ip()->GetINodeByName(L"thing");
  ASSERT_NE(loaded, nullptr);
  auto* lthing = dynamic_cast<ParamThing*>(loaded->GetObjectRef());
  ASSERT_NE(lthing, nullptr);
  IParamBlock2* lpb = lthing->GetParamBlockByID(0);
  check(lpb, L"a", L"b");
  EXPECT_EQ(lpb->GetOwner(), lthing);
  EXPECT_EQ(lpb->GetINode(kTargets, 0, 0), Ip()->GetINodeByName(L"a"));
  // Loading called no accessor; a write after it reaches the loaded owner.
  Acc().calls.clear();
  lpb->SetValue(kCount, 0, 2);
  ASSERT_EQ(Acc().calls.size(), 1u);
  EXPECT_EQ(Acc().calls[0].owner, lthing);
}

TEST_F(ParamBlockTest, DescriptionDropsEntriesThatCannotWork) {
  // Two parameters remain. The second id 1 is a duplicate, id 2 asks for a variable size without
  // being a table, id 3 places its check box on map 7, which is not declared, and id 4 has a type
  // the block does not take.
  ParamBlockDesc2 bad(
      5, L"Bad", 0, nullptr, 0, 0, {MapDef(0, 1, 0), MapDef(0, 2, 0)},
      {ParamDef(1, L"a", TYPE_FLOAT), ParamDef(1, L"b", TYPE_INT),
       ParamDef(2, L"c", TYPE_FLOAT, P_VARIABLE_SIZE), ParamDef(3, L"d", TYPE_INT).CheckBox(7, 100),
       ParamDef(4, L"e", TYPE_STRING), ParamDef(5, L"f", TYPE_BOOL)});
  EXPECT_EQ(bad.MapCount(), 1);
  EXPECT_EQ(bad.Count(), 2);
  EXPECT_NE(bad.GetParamDefByID(1), nullptr);
  EXPECT_NE(bad.GetParamDefByID(5), nullptr);
  EXPECT_NE(bad.Problems().find(L"map 0 is declared twice"), std::wstring::npos);
  EXPECT_NE(bad.Problems().find(L"parameter 3 (d)"), std::wstring::npos);
  IParamBlock2* pb = CreateParameterBlock2(&bad, nullptr);
  EXPECT_EQ(pb->NumParams(), 2);
  EXPECT_EQ(pb->GetOwner(), nullptr);
  // Accepting a float shows that the first declaration of id 1 was kept, not the int one.
  EXPECT_TRUE(pb->SetValue(1, 0, 2.0f));
  // The block has no owner to release it, and it must go before the local description does.
  pb->DeleteThis();
}

}  // namespace
}  // namespace tn::test

namespace tn::test {
namespace {

// An owner with one block slot that takes the block whatever number its description declares.
class OneSlotThing : public SimpleObject2 {
 public:
  // The test reads just the block, so no mesh is needed.
  void BuildMesh(TimeValue) override {}
  CreateMouseCallBack* GetCreateMouseCallBack() override { return nullptr; }
};

TEST_F(ParamTest, BlockNumberedPastTheOwnersReferencesTakesItsFreeSlot) {
  // The test makes its owner with new and never registers this descriptor, so Create has nothing
  // to do.
  class Desc : public ClassDesc2 {
   public:
    int IsPublic() override { return FALSE; }
    void* Create(BOOL) override { return nullptr; }
    const MCHAR* ClassName() override { return L"OneSlot"; }
    const MCHAR* NonLocalizedClassName() override { return L"OneSlot"; }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(0x7e570c02, 1); }
    const MCHAR* Category() override { return L""; }
  } cd;
  // Constructing the description adds it to cd, which is why cd is declared first and outlives it.
  // The block asks for reference 2, a number this owner does not have, and is expected in pblock2
  // all the same.
  ParamBlockDesc2 desc(0, L"WindLike", 0, &cd, P_AUTO_CONSTRUCT, 2, {},
                       {ParamDef(1, L"strength", TYPE_FLOAT).Default(1.5)});
  ASSERT_EQ(cd.NumParamBlockDescs(), 1);
  auto* owner = new OneSlotThing;
  // ParamThing makes this call in its constructor; OneSlotThing does not, so pblock2 is filled
  // here.
  cd.MakeAutoParamBlocks(owner);
  ASSERT_NE(owner->pblock2, nullptr);
  EXPECT_FLOAT_EQ(owner->pblock2->GetFloat(1), 1.5f);
  owner->DeleteMe();
}

}  // namespace
}  // namespace tn::test
