/*
 * Checks what writing a parameter does to a tornado's bookkeeping. A write that matters to the
 * simulation raises changeCounter by one and marks the frame cache invalid; some writes also drop
 * the collider flags, and the two preset ids only set a pending flag. Since a new object may
 * already have such flags set, tests put them into the opposite state by hand before a write. The
 * expected ids are listed here independently of the masks the accessor uses.
 */
#include "plugin/TornadoAccessor.h"

#include <set>

#include <gtest/gtest.h>

#include "plugin/TornadoParamBlock.h"
#include "plugin/TornadoParamIds.h"
#include "tests/plugin/PluginFixture.h"

namespace {

using tn::test::PluginTest;

// What a change of each id does, as the product describes it: the ids that restart the
// simulation, and the ids that leave it alone.
std::set<int> Range(int a, int b) {
  // Both ends are included: 20 to 24 gives five ids.
  std::set<int> s;
  for (int i = a; i <= b; ++i) s.insert(i);
  return s;
}

// Single ids that don't fit a range are added at the end. The lists serve as the expected answer,
// so a new parameter has to be entered in one of them.
std::set<int> Restarting() {
  std::set<int> s;
  for (auto r : {Range(20, 24), Range(31, 40), Range(50, 68), Range(70, 81), Range(90, 96),
                 Range(125, 129), Range(185, 194), Range(199, 201), Range(218, 231)})
    s.insert(r.begin(), r.end());
  s.insert({0, 102, 110});
  return s;
}

std::set<int> LeftAlone() {
  std::set<int> s;
  for (auto r : {Range(100, 101), Range(103, 107), Range(162, 176), Range(182, 184),
                 Range(195, 198), Range(202, 217), Range(111, 115), Range(130, 138),
                 Range(140, 149), Range(177, 181), Range(151, 156), Range(160, 161)})
    s.insert(r.begin(), r.end());
  s.insert({1, 120});
  return s;
}

class TornadoAccessorTest : public PluginTest {};

TEST_F(TornadoAccessorTest, EveryIdAsDescribed) {
  const std::set<int> restart = Restarting(), alone = LeftAlone();
  ParamBlockDesc2& desc = TornadoParamsDesc();
  int seen = 0;
  for (int i = 0; i < desc.Count(); ++i) {
    const ParamDef* d = desc.GetParamDefByIndex(i);
    // A table can't be written by id alone; it needs an entry index.
    if (d->type == TYPE_INODE_TAB) continue;  // entries are checked below
    SCOPED_TRACE(d->id);
    ++seen;
    // A new object per id keeps the counter and pending flags of one write out of the next check.
    TornadoObj* obj = NewTornado();
    obj->frameCacheInvalid = false;
    obj->colliderBuilt = obj->colliderUploaded = true;
    const uint64_t before = obj->changeCounter;
    IParamBlock2* pb = obj->pblock2;
    // Numbers must really change: a float moves by 0.5, and an integer default of 0 becomes 1
    // while one of 3 becomes 0.
    if (d->type == TYPE_FLOAT)
      pb->SetValue(d->id, 0, static_cast<float>(d->def) + 0.5f);
    else if (d->type == TYPE_INODE)
      pb->SetValue(d->id, 0, static_cast<INode*>(nullptr));
    else
      pb->SetValue(d->id, 0, static_cast<int>(d->def) == 0 ? 1 : 0);
    // Both effects are needed for a restart. The other branch tests them one by one, so half a
    // restart fails there too.
    const bool restarted = obj->changeCounter == before + 1 && obj->frameCacheInvalid;
    if (restart.count(d->id)) {
      EXPECT_TRUE(restarted);
    } else {
      EXPECT_EQ(obj->changeCounter, before);
      EXPECT_FALSE(obj->frameCacheInvalid);
      EXPECT_TRUE(alone.count(d->id) || d->id == tp::preset || d->id == tp::renderLook);
    }
    // Only the collider cell drops the collider.
    const bool dropped = !obj->colliderBuilt && !obj->colliderUploaded;
    EXPECT_EQ(dropped, d->id == tp::colliderCell);
    // Catches one flag being dropped without the other, which the combined test above would count
    // as not dropped.
    EXPECT_TRUE(obj->colliderBuilt == obj->colliderUploaded);
    EXPECT_EQ(obj->shapePresetPending, d->id == tp::preset);
    EXPECT_EQ(obj->lookPresetPending, d->id == tp::renderLook);
  }
  // Guards against a loop that silently skips parameters. The module test counts 174, and the
  // table of targets is the one left out.
  EXPECT_EQ(seen, 173);
}

TEST_F(TornadoAccessorTest, IgnoredIdsFollowTheirMasks) {
  // The masks also cover 139, which the block does not use; the particle-render ids between
  // 185 and 201 are not in them.
  EXPECT_TRUE(TornadoAccessor::IgnoresChange(139));
  // Mostly ids right beside an ignored range, such as 102 between 101 and 103, where a mask that
  // is off by one bit would show.
  for (int id : {102, 108, 109, 110, 116, 119, 121, 150, 159, 185, 194, 199, 201, 218, 231})
    EXPECT_FALSE(TornadoAccessor::IgnoresChange(static_cast<ParamID>(id))) << id;
  for (int id : LeftAlone()) {
    // These ids don't restart either, but the masks aren't asserted for them here; the write test
    // covers their effect.
    if (id == 1 || (id >= 150 && id <= 156)) continue;
    EXPECT_TRUE(TornadoAccessor::IgnoresChange(static_cast<ParamID>(id))) << id;
  }
}

TEST_F(TornadoAccessorTest, TargetChangesCountOnceAndRebuildTheCollider) {
  INode* a = nullptr;
  INode* b = nullptr;
  TornadoObj* obj = NewTornado();
  NewTornado(&a, L"a");
  NewTornado(&b, L"b");
  IParamBlock2* pb = obj->pblock2;
  INode* two[2] = {a, b};
  obj->frameCacheInvalid = false;
  obj->colliderBuilt = obj->colliderUploaded = true;
  ASSERT_EQ(pb->Append(tp::targets, 2, two), 2);
  // Two entries in one call count as one change.
  EXPECT_EQ(obj->changeCounter, 1u);
  EXPECT_TRUE(obj->frameCacheInvalid);
  EXPECT_FALSE(obj->colliderBuilt || obj->colliderUploaded);

  // The append has just dropped both flags, so they are set again to make the effect of the delete
  // visible.
  obj->colliderBuilt = obj->colliderUploaded = true;
  ASSERT_EQ(pb->Delete(tp::targets, 0, 2), 0);
  EXPECT_EQ(obj->changeCounter, 2u) << "one change, whatever the number of entries removed";
  EXPECT_FALSE(obj->colliderBuilt || obj->colliderUploaded);

  // Replacing an entry is a plain write: it restarts but keeps the collider.
  ASSERT_EQ(pb->Append(tp::targets, 1, two), 1);
  obj->colliderBuilt = obj->colliderUploaded = true;
  // Read after the append, which counts as a change of its own.
  const uint64_t before = obj->changeCounter;
  ASSERT_TRUE(pb->SetValue(tp::targets, 0, b, 0));
  EXPECT_EQ(obj->changeCounter, before + 1);
  EXPECT_TRUE(obj->colliderBuilt);
}

TEST_F(TornadoAccessorTest, PresetsOnlyMarkThemselvesPending) {
  TornadoObj* obj = NewTornado();
  obj->frameCacheInvalid = false;
  obj->pblock2->SetValue(tp::preset, 0, 6);  // "Dust devil"
  obj->pblock2->SetValue(tp::renderLook, 0, 3);
  EXPECT_TRUE(obj->shapePresetPending);
  EXPECT_TRUE(obj->lookPresetPending);
  // Choosing a preset doesn't restart anything by itself.
  EXPECT_EQ(obj->changeCounter, 0u);
  EXPECT_FALSE(obj->frameCacheInvalid);
  EXPECT_EQ(tn::test::ParamFloat(obj, tp::coreRadius), 40.0f) << "nothing applied yet";
}

}  // namespace
