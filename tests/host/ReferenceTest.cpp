/*
 * Checks how ReferenceTarget counts, releases, notifies and clones, using Thing, which is both a
 * target and a maker and keeps its references in a plain vector. The tests link Things with
 * ReplaceReference, then delete, notify or clone some of them and look at the slots, the recorded
 * messages and Thing::live. That static count is shared by all the tests, so the fixture zeroes it
 * before each one and expects zero after it. Things are made with new and go with their last
 * reference or by an explicit DeleteThis or DeleteMe.
 */
#include <gtest/gtest.h>

#include <vector>

#include "host/Max.h"

namespace {

// A target / maker of the tests with a fixed number of references; it counts the live
// instances and records the messages it is sent.
class Thing : public ReferenceTarget {
 public:
  explicit Thing(int refs = 0, RefResult answer = REF_SUCCEED)
      : refs_(static_cast<size_t>(refs), nullptr), answer_(answer) {
    ++live;
  }
  ~Thing() override { --live; }

  Class_ID ClassID() override { return Class_ID(0x7e57, 1); }
  SClass_ID SuperClassID() override { return sclass; }
  int NumRefs() override { return static_cast<int>(refs_.size()); }
  RefTargetHandle GetReference(int i) override { return refs_[static_cast<size_t>(i)]; }
  // The message is recorded before the answer is given, so a Thing that answers REF_STOP still
  // shows what reached it.
  RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage message,
                             BOOL) override {
    messages.push_back(message);
    return answer_;
  }
  // References go through remap, which hands back the same copy when two slots hold the same
  // target; cloning each slot directly would split a shared target in two. The copy answers
  // REF_SUCCEED whatever the original answers.
  ReferenceTarget* Clone(RemapDir& remap) override {
    auto* copy = new Thing(NumRefs());
    copy->sclass = sclass;
    for (int i = 0; i < NumRefs(); ++i) copy->ReplaceReference(i, remap.CloneRef(GetReference(i)));
    BaseClone(this, copy, remap);
    return copy;
  }

  static int live;
  SClass_ID sclass = REF_TARGET_CLASS_ID;
  std::vector<RefMessage> messages;

 protected:
  // Only stores the pointer. The tests change slots through ReplaceReference, which also keeps the
  // dependents in step.
  void SetReference(int i, RefTargetHandle r) override { refs_[static_cast<size_t>(i)] = r; }

 private:
  std::vector<ReferenceTarget*> refs_;
  RefResult answer_;
};

int Thing::live = 0;

class ReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override { Thing::live = 0; }
  // A count above zero means a leak, one below zero a second deletion.
  void TearDown() override { EXPECT_EQ(Thing::live, 0) << "objects leaked or deleted twice"; }
};

TEST_F(ReferenceTest, ATargetGoesWithItsLastReference) {
  auto* maker = new Thing(2);
  auto* target = new Thing;
  ASSERT_EQ(maker->ReplaceReference(0, target), REF_SUCCEED);
  ASSERT_EQ(maker->ReplaceReference(1, target), REF_SUCCEED);
  // Dependents are counted by reference, not by maker: one maker with two slots on the target
  // gives 2.
  EXPECT_EQ(target->NumDependents(), 2);
  maker->ReplaceReference(0, nullptr);
  EXPECT_EQ(Thing::live, 2);  // still held by reference 1
  maker->DeleteReference(1);
  EXPECT_EQ(Thing::live, 1);
  EXPECT_EQ(maker->GetReference(1), nullptr);

  auto* kept = new Thing;
  maker->ReplaceReference(0, kept);
  maker->ReplaceReference(0, nullptr, FALSE);
  EXPECT_EQ(Thing::live, 2);  // delOld FALSE keeps it
  // With no reference left to release it, kept has to be deleted by hand.
  kept->DeleteThis();
  maker->DeleteThis();
}

TEST_F(ReferenceTest, DeletingAMakerReleasesWhatOnlyItHeld) {
  auto* a = new Thing(1);
  auto* b = new Thing(1);
  auto* shared = new Thing;
  a->ReplaceReference(0, shared);
  b->ReplaceReference(0, shared);
  a->DeleteThis();
  // b and shared remain, since b still refers to shared.
  EXPECT_EQ(Thing::live, 2);
  EXPECT_EQ(shared->NumDependents(), 1);
  b->DeleteMe();
  EXPECT_EQ(Thing::live, 0);
}

TEST_F(ReferenceTest, ReleasingSurvivesCascadesAmongHeldTargets) {
  // m holds p and c; p holds c too. Deleting p's last holder deletes c on the way.
  auto* m = new Thing(2);
  auto* p = new Thing(1);
  auto* c = new Thing;
  p->ReplaceReference(0, c);
  m->ReplaceReference(0, p);
  m->ReplaceReference(1, c);
  m->DeleteThis();  // the destructor path, without DeleteAllRefs first
  EXPECT_EQ(Thing::live, 0);
}

TEST_F(ReferenceTest, DeletedTargetsClearTheReferencesToThem) {
  auto* maker = new Thing(1);
  auto* target = new Thing;
  maker->ReplaceReference(0, target);
  target->DeleteMe();
  EXPECT_EQ(maker->GetReference(0), nullptr);
  ASSERT_EQ(maker->messages.size(), 1u);
  EXPECT_EQ(maker->messages[0], REFMSG_TARGET_DELETED);

  auto* again = new Thing;
  maker->ReplaceReference(0, again);
  again->DeleteThis();  // without DeleteMe: cleared all the same
  EXPECT_EQ(maker->GetReference(0), nullptr);
  maker->DeleteThis();
}

TEST_F(ReferenceTest, LoopsAndBadSlotsAreRefused) {
  auto* a = new Thing(1);
  auto* b = new Thing(1);
  auto* c = new Thing(1);
  ASSERT_EQ(a->ReplaceReference(0, b), REF_SUCCEED);
  ASSERT_EQ(b->ReplaceReference(0, c), REF_SUCCEED);
  // a holds b and b holds c, so c holding a would close the loop a, b, c, a. The next line is the
  // shortest loop, a Thing that holds itself.
  EXPECT_EQ(c->ReplaceReference(0, a), REF_FAIL);
  EXPECT_EQ(c->ReplaceReference(0, c), REF_FAIL);
  // a has one slot, so 0 is its only valid index; 1 and -1 lie just outside it on either side.
  EXPECT_EQ(a->ReplaceReference(1, c), REF_FAIL);
  EXPECT_EQ(a->ReplaceReference(-1, c), REF_FAIL);
  EXPECT_EQ(c->GetReference(0), nullptr);
  // Deleting a releases b, which in turn releases c, so one call empties the chain.
  a->DeleteMe();
  EXPECT_EQ(Thing::live, 0);
}

TEST_F(ReferenceTest, NotificationsTravelUpUnlessStopped) {
  auto* target = new Thing;
  auto* middle = new Thing(1);
  auto* top = new Thing(1);
  auto* stopper = new Thing(1, REF_STOP);
  auto* aboveStopper = new Thing(1);
  middle->ReplaceReference(0, target);
  top->ReplaceReference(0, middle);
  stopper->ReplaceReference(0, target);
  aboveStopper->ReplaceReference(0, stopper);

  // Two branches hang on target: middle with top above it, and stopper with aboveStopper above it.
  // REF_STOP ends the climb in its own branch and leaves the other one running.
  target->NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE);
  EXPECT_EQ(middle->messages, std::vector<RefMessage>{REFMSG_CHANGE});
  EXPECT_EQ(top->messages, std::vector<RefMessage>{REFMSG_CHANGE});
  EXPECT_EQ(stopper->messages, std::vector<RefMessage>{REFMSG_CHANGE});
  EXPECT_TRUE(aboveStopper->messages.empty());

  top->messages.clear();
  middle->messages.clear();
  target->NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE, REF_TARGET_CLASS_ID, FALSE);
  EXPECT_EQ(middle->messages.size(), 1u);
  EXPECT_TRUE(top->messages.empty());  // no propagation
  // The filter still asks for REF_TARGET_CLASS_ID, which middle no longer reports, so the message
  // passes it by.
  middle->sclass = MATERIAL_CLASS_ID;
  middle->messages.clear();
  target->NotifyDependents(FOREVER, PART_GEOM, REFMSG_CHANGE, REF_TARGET_CLASS_ID);
  EXPECT_TRUE(middle->messages.empty());  // filtered by super class

  // This takes middle along but not target, which stopper still holds; target goes with the next
  // line.
  top->DeleteMe();
  aboveStopper->DeleteMe();
  EXPECT_EQ(Thing::live, 0);
}

TEST_F(ReferenceTest, ClonesCopySharedTargetsOnce) {
  auto* maker = new Thing(3);
  auto* shared = new Thing;
  auto* own = new Thing;
  maker->ReplaceReference(0, shared);
  maker->ReplaceReference(1, shared);
  maker->ReplaceReference(2, own);
  auto* copy = static_cast<Thing*>(CloneRefHierarchy(maker));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->GetReference(0), shared);
  EXPECT_EQ(copy->GetReference(0), copy->GetReference(1));
  EXPECT_NE(copy->GetReference(2), own);
  EXPECT_NE(copy->GetReference(2), nullptr);
  // Three originals and three copies. Cloning shared once per slot would make seven.
  EXPECT_EQ(Thing::live, 6);
  copy->DeleteMe();
  maker->DeleteMe();
}

}  // namespace
