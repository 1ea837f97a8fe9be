// The destruction key: the path's nine samples in hundredths, the Part's parameter list and
// every other input of a build; and the cache folder beside the scene.
#include "destruction/DestructionKey.h"

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>

#include "host/Max.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "tests/destruction/DestructionScene.h"

namespace tn::test {
namespace {

using DestructionKeyTest = DestructionScene;

// Zero is the answer for a missing node, so a real scene must not give it. Asking twice shows that
// computing the key changes nothing it depends on.
TEST_F(DestructionKeyTest, NoNodeGivesZeroAndTheSameSceneTheSameKey) {
  EXPECT_EQ(DestructionKey(nullptr), 0u);
  const uint64_t k = DestructionKey(node);
  EXPECT_NE(k, 0u);
  EXPECT_EQ(DestructionKey(node), k);
}

TEST_F(DestructionKeyTest, WithoutATornadoTheKeyIsThePathAlone) {
  // A plain node standing still at (1.234, -0.005, 7): the Part's steps 1 to 4 by hand.
  INode* plain = NewMeshNode(L"plain");
  // With animating suspended, SetNodeTM places the node for all time instead of setting a key, so
  // the nine samples read one position.
  AnimateSuspend noKeys;
  plain->SetNodeTM(0, TransMatrix(Point3(1.234f, -0.005f, 7.0f)));
  // The range enters in ticks, its end in the upper 32 bits and its start in the lower.
  const uint64_t s = 0, e = uint64_t(Frame(100));
  uint64_t h = ((e << 32) | s) ^ 0x14650fb0739d0383ull;
  // Nine samples of three coordinates make 27 rounds. Each coordinate is multiplied by 100 and cut
  // toward zero: 1.234 gives 123, -0.005 gives 0 and 7 gives 700. The order matters, since every
  // round multiplies what came before.
  for (int k = 0; k <= 8; ++k)
    for (int64_t v : {int64_t(123), int64_t(0), int64_t(700)})
      h = (h ^ uint64_t(v)) * 0x100000001b3ull;
  EXPECT_EQ(DestructionKey(plain), h);
}

TEST_F(DestructionKeyTest, PositionsEnterAsWholeHundredths) {
  INode* still = nullptr;
  NewTornado(&still, L"still");
  AnimateSuspend noKeys;
  still->SetNodeTM(0, TransMatrix(Point3(10, 20, 0)));
  const uint64_t k = DestructionKey(still);
  still->SetNodeTM(0, TransMatrix(Point3(10.005f, 20, 0.009f)));
  EXPECT_EQ(DestructionKey(still), k) << "less than a hundredth enters as the same value";
  still->SetNodeTM(0, TransMatrix(Point3(10.02f, 20, 0)));
  EXPECT_NE(DestructionKey(still), k);
  still->SetNodeTM(0, TransMatrix(Point3(10, 20, -0.02f)));
  EXPECT_NE(DestructionKey(still), k);
}

// The end of the range is hashed directly, as in the hand-worked key above, so going from frame
// 100 to 90 counts even where the path's samples stay equal.
TEST_F(DestructionKeyTest, MovingTheAnimationRangeChangesIt) {
  const uint64_t k = DestructionKey(node);
  Ip()->SetAnimRange(Interval(0, Frame(90)));
  EXPECT_NE(DestructionKey(node), k);
}

// Every input a build reads changes the key, those of the Part's list and the others alike;
// the parameters of the particles and the display do not.
TEST_F(DestructionKeyTest, EveryInputOfABuildChangesItAndNothingElse) {
  // One float column serves both types and is cast to int for the whole-number parameters. A row
  // marked true needs a value other than the parameter's current one, or the key rightly stays the
  // same and the row fails.
  struct Row {
    ParamID id;
    bool isInt;
    float value;
    bool changes;
  } rows[] = {
      {tp::chunkSize, false, 3.5f, true},       {tp::maxWind, false, 90.0f, true},
      {tp::collisions, true, 0, true},          {tp::breakMatID2, true, 4, true},
      {tp::damageWind, false, 12.0f, true},     {tp::destructEngine, true, 0, true},
      {tp::destructLevel, true, 0, true},       {tp::treeMode, true, 2, true},
      {tp::poleMode, true, 0, true},            {tp::breakGlass, true, 0, true},
      {tp::liftCars, true, 0, true},            {tp::structureGlue, false, 0.37f, true},
      {tp::rampSeconds, false, 4.5f, true},     {tp::startFrame, true, 7, true},
      {tp::destructStart, true, 12, true},      {tp::destructEnd, true, 60, true},
      {tp::coreRadius, false, 55.0f, true},     {tp::cloudBase, false, 750.0f, true},
      {tp::turbLarge, false, 3.0f, true},       {tp::showDust, true, 0, false},
      {tp::seed, true, 999, false},             {tp::dustRate, false, 1.0f, false},
  };
  for (const Row& r : rows) {
    // Taken anew for each row. The old value is put back at the end and must bring the old key
    // back, so rows stay independent and the key is shown to follow present values, not the
    // history of edits.
    const uint64_t before = DestructionKey(node);
    float oldF = 0.0f;
    int oldI = 0;
    Interval valid = FOREVER;
    if (r.isInt) {
      obj->pblock2->GetValue(r.id, 0, oldI, valid);
      obj->pblock2->SetValue(r.id, 0, int(r.value));
    } else {
      obj->pblock2->GetValue(r.id, 0, oldF, valid);
      obj->pblock2->SetValue(r.id, 0, r.value);
    }
    EXPECT_EQ(DestructionKey(node) != before, r.changes) << "parameter " << r.id;
    if (r.isInt)
      obj->pblock2->SetValue(r.id, 0, oldI);
    else
      obj->pblock2->SetValue(r.id, 0, oldF);
    EXPECT_EQ(DestructionKey(node), before) << "parameter " << r.id;
  }
}

// Both lists have exactly one entry, so a key that took in only the count would not notice that b
// replaced a, and a destruction made for other objects would pass as current.
TEST_F(DestructionKeyTest, TargetsCountByHandleNotOnlyByNumber) {
  INode* a = NewMeshNode(L"a");
  INode* b = NewMeshNode(L"b");
  obj->pblock2->Append(tp::targets, 1, &a);
  const uint64_t withA = DestructionKey(node);
  obj->pblock2->SetValue(tp::targets, 0, b, 0);
  const uint64_t withB = DestructionKey(node);
  EXPECT_NE(withA, withB);
  obj->pblock2->SetValue(tp::targets, 0, a, 0);
  EXPECT_EQ(DestructionKey(node), withA);
}

TEST(DestructionCachePath, TheFolderIsCutAtTheFileNamesDotOnly) {
  TempDir dir;
  const std::string root = dir.Path().string();
  // The second row has a dot in the folder and none in the file name: cutting at the path's last
  // dot would give /my_tornado. In c.d.max only the last dot of the name counts.
  std::filesystem::create_directories(dir.Path() / "my.shots");
  struct Row {
    std::string scene, cache, folder;
  } rows[] = {
      {"/street.max", "/street_tornado/destruction.tdc", "/street_tornado"},
      {"/my.shots/street", "/my.shots/street_tornado/destruction.tdc", "/my.shots/street_tornado"},
      {"/my.shots/c.d.max", "/my.shots/c.d_tornado/destruction.tdc", "/my.shots/c.d_tornado"},
  };
  for (const Row& r : rows) {
    // Asking for the path also creates the folder. The test itself made only my.shots, so the
    // directory check below sees the function's own work.
    const std::wstring got = DestructionCachePathFor(platform::FromUtf8(root + r.scene));
    EXPECT_EQ(platform::ToUtf8(got), root + r.cache);
    EXPECT_TRUE(platform::IsDirectory(platform::FromUtf8(root + r.folder))) << r.folder;
  }
}

TEST_F(DestructionKeyTest, AnUnsavedSceneGivesNoPath) {
  EXPECT_FALSE(DestructionCachePath().empty());
  // The fixture saved its scene in SetUp, hence the path before this line. The reset drops the
  // file name together with the scene, so obj and node must not be used after it.
  Ip()->FileReset(TRUE);
  EXPECT_TRUE(DestructionCachePath().empty());
  EXPECT_TRUE(DestructionCachePathFor(L"").empty());
}

}  // namespace
}  // namespace tn::test
