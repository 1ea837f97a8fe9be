// The tornado object's cache beside the scene: written complete or not at all, read back with
// the destruction's own bursts replaced and others' kept, the materials rebuilt from their
// nodes, and every refused file leaving the object exactly as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "destruction/DestructionKey.h"
#include "destruction/TndcFile.h"
#include "host/Max.h"
#include "host/Mtl.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "tests/destruction/DestructionScene.h"

namespace tn::test {
namespace {

class DestructionCache : public DestructionScene {
 protected:
  std::vector<uint8_t> CacheBytes() const {
    std::ifstream in(platform::ToPath(DestructionCachePath()), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
  }
  void PutCacheBytes(const std::vector<uint8_t>& bytes) const {
    std::ofstream out(platform::ToPath(DestructionCachePath()), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
};

// Everything a refused read must leave alone.
struct Snapshot {
  explicit Snapshot(TornadoObj* o)
      : destruct(o->destruct.get()), bursts(o->bursts), arcs(o->sparkArcs.size()),
        source(o->destructSource), built(o->destructBuilt), counter(o->changeCounter) {}
  void ExpectSame(TornadoObj* o, const char* what) const {
    EXPECT_EQ(o->destruct.get(), destruct) << what;
    ASSERT_EQ(o->bursts.size(), bursts.size()) << what;
    EXPECT_EQ(std::memcmp(o->bursts.data(), bursts.data(), bursts.size() * sizeof(TnBurstEvent)),
              0)
        << what;
    EXPECT_EQ(o->sparkArcs.size(), arcs) << what;
    EXPECT_EQ(o->destructSource, source) << what;
    EXPECT_EQ(o->destructBuilt, built) << what;
    EXPECT_EQ(o->changeCounter, counter) << what;
  }
  TnDestruct* destruct;
  std::vector<TnBurstEvent> bursts;
  size_t arcs;
  std::wstring source;
  bool built;
  uint64_t counter;
};

TEST_F(DestructionCache, AReadReplacesTheDestructionAndOnlyItsOwnBursts) {
  InstallFixture();
  const uint64_t key = DestructionKey(node);
  ASSERT_TRUE(obj->WriteDestructionCache(key));
  EXPECT_TRUE(platform::PathExists(dir.Wide("shot_tornado/destruction.tdc")));

  // Since the write: the destruction is gone, an old destruction burst and a new foreign one.
  obj->destruct.reset();
  obj->sparkArcs.clear();
  TnBurstEvent old = obj->bursts[0], foreign = obj->bursts[1];
  old.frame = 99;
  foreign.frame = 42;
  obj->bursts = {old, foreign};
  const uint64_t counter = obj->changeCounter;
  obj->frameCacheInvalid = false;

  ASSERT_TRUE(obj->ReadDestructionCache(key, node));
  ASSERT_NE(obj->destruct, nullptr);
  EXPECT_EQ(obj->destruct->pieces.size(), 5u);
  EXPECT_EQ(obj->destruct->firstBreak.size(), 2u);
  EXPECT_EQ(obj->sparkArcs.size(), 1u);
  // The foreign burst of now stays; the destruction's two come from the cache.
  ASSERT_EQ(obj->bursts.size(), 3u);
  EXPECT_EQ(obj->bursts[0].frame, 42);
  EXPECT_EQ(obj->bursts[1].frame, 5);
  EXPECT_EQ(obj->bursts[2].frame, 10);
  EXPECT_TRUE(obj->destructBuilt);
  EXPECT_EQ(obj->destructSource, L"cache");
  EXPECT_GT(obj->changeCounter, counter);
  EXPECT_TRUE(obj->frameCacheInvalid);
  EXPECT_NE(Log().find("5 pieces restored"), std::string::npos);
}

TEST_F(DestructionCache, AnotherKeyOrAnUnsavedSceneReadsNothing) {
  InstallFixture();
  const uint64_t key = DestructionKey(node);
  ASSERT_TRUE(obj->WriteDestructionCache(key));
  const Snapshot before(obj);
  for (int bit : {0, 17, 63}) EXPECT_FALSE(obj->ReadDestructionCache(key ^ (1ull << bit), node));
  before.ExpectSame(obj, "another key");
  EXPECT_NE(Log().find("made for another key"), std::string::npos);

  Ip()->FileReset(TRUE);
  TornadoObj* fresh = NewTornado(&node);
  fresh->destruct = MakeDestructFixture().destruct;
  EXPECT_FALSE(fresh->WriteDestructionCache(key));
  EXPECT_FALSE(fresh->ReadDestructionCache(key, node));
}

TEST_F(DestructionCache, DamagedFilesLeaveTheObjectAsItWas) {
  InstallFixture();
  const uint64_t key = DestructionKey(node);
  ASSERT_TRUE(obj->WriteDestructionCache(key));
  const std::vector<uint8_t> good = CacheBytes();
  ASSERT_GT(good.size(), 1000u);
  struct Row {
    const char* name;
    size_t at;       // byte to change, or the length to cut to
    uint8_t value;
    bool cut;
  } rows[] = {{"header cut", 30, 0, true},
              {"piece cut", 300, 0, true},
              {"last arc cut", good.size() - 1, 0, true},
              {"bad magic", 1, 'X', false},
              {"version 0", 4, 0, false},
              {"piece count 2^56", 39, 1, false},
              {"an id below 10", kTndcHeaderBytes + 182 + 8 + 72 + 8, 9, false}};
  InstallFixture();  // a destruction of its own on the object, to be kept
  const Snapshot before(obj);
  for (const Row& r : rows) {
    std::vector<uint8_t> bad = good;
    if (r.cut)
      bad.resize(r.at);
    else
      bad[r.at] = r.value;
    PutCacheBytes(bad);
    EXPECT_FALSE(obj->ReadDestructionCache(key, node)) << r.name;
    before.ExpectSame(obj, r.name);
  }
}

TEST_F(DestructionCache, AFailedWriteKeepsThePreviousCacheAndSaysSo) {
  InstallFixture();
  const uint64_t key = DestructionKey(node);
  ASSERT_TRUE(obj->WriteDestructionCache(key));
  const std::vector<uint8_t> previous = CacheBytes();
  obj->destruct->pieces.pop_back();  // a new build that is to be written
  for (int n : {1, 2, 7, 30}) {
    platform::test::FailNthWrite(n);
    std::wstring failure;
    EXPECT_FALSE(obj->WriteDestructionCache(key, &failure)) << n;
    EXPECT_NE(failure.find(L"could not be written"), std::wstring::npos);
    EXPECT_EQ(CacheBytes(), previous) << n;
  }
  platform::test::ResetFaults();
  for (void (*arm)() : {platform::test::FailNextFsync, platform::test::FailNextRename}) {
    arm();
    EXPECT_FALSE(obj->WriteDestructionCache(key));
    EXPECT_EQ(CacheBytes(), previous);
  }
  EXPECT_NE(Log().find("the previous cache stays"), std::string::npos);
  EXPECT_TRUE(obj->WriteDestructionCache(key));
  EXPECT_NE(CacheBytes(), previous);
}

TEST_F(DestructionCache, MaterialsAreRebuiltFromTheirNodes) {
  INode* multiNode = NewMeshNode(L"multi");
  INode* bare1 = NewMeshNode(L"bare1");
  INode* bare2 = NewMeshNode(L"bare2");
  INode* gone = NewMeshNode(L"gone");
  MultiMtl* multi = NewDefaultMultiMtl();
  multi->SetNumSubMtls(2);
  StdMat2* sub0 = NewDefaultStdMat();
  multi->SetSubMtl(0, sub0);
  multiNode->SetMtl(multi);
  bare1->SetWireColor(RGB(255, 0, 51));
  bare2->SetWireColor(RGB(255, 0, 51));
  InstallFixture();
  obj->destruct->materialNodes = {multiNode->GetHandle(), bare1->GetHandle(), gone->GetHandle(),
                                  bare2->GetHandle()};
  const uint64_t key = DestructionKey(node);
  ASSERT_TRUE(obj->WriteDestructionCache(key));
  const ULONG goneHandle = gone->GetHandle();
  Ip()->DeleteNode(gone);
  ASSERT_EQ(Ip()->GetINodeByHandle(goneHandle), nullptr);

  ASSERT_TRUE(obj->ReadDestructionCache(key, node));
  const std::vector<Mtl*>& m = obj->destruct->materials;
  ASSERT_EQ(m.size(), 5u);  // two slots of the multi, a wire colour, a gone node, the same colour
  EXPECT_EQ(m[0], sub0);
  EXPECT_EQ(m[1], nullptr);  // the multi's empty second slot
  ASSERT_NE(m[2], nullptr);
  EXPECT_EQ(m[3], nullptr);
  EXPECT_EQ(m[4], m[2]) << "one material per wire colour";
  EXPECT_EQ(std::wstring(m[2]->GetName().data()), L"bare1");
  const Color c = static_cast<StdMat*>(m[2])->GetDiffuse(TimeValue(0));
  EXPECT_FLOAT_EQ(c.r, 1.0f);
  EXPECT_FLOAT_EQ(c.b, 0.2f);
  // The tornado node shades the pieces with them from slot 10 on.
  Mtl* own = node->GetMtl();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(std::wstring(own->GetName().data()), L"QuorvaneTornado");
  ASSERT_EQ(own->NumSubMtls(), 15);
  EXPECT_EQ(own->GetSubMtl(10), sub0);
  EXPECT_EQ(own->GetSubMtl(12), m[2]);
}

TEST_F(DestructionCache, TheMultiMaterialKeepsItsLowSlots) {
  InstallFixture();
  StdMat2* a = NewDefaultStdMat();
  StdMat2* b = NewDefaultStdMat();
  obj->destruct->materials = {a, b};
  // A node with a plain material: it moves to slot 0 of a new multi-material.
  StdMat2* plain = NewDefaultStdMat();
  node->SetMtl(plain);
  obj->ApplyDestructionMaterial(node);
  Mtl* multi = node->GetMtl();
  ASSERT_NE(multi, plain);
  ASSERT_EQ(multi->NumSubMtls(), 12);
  EXPECT_EQ(multi->GetSubMtl(0), plain);
  for (int i = 1; i < 10; ++i) EXPECT_EQ(multi->GetSubMtl(i), nullptr) << i;
  EXPECT_EQ(multi->GetSubMtl(10), a);
  EXPECT_EQ(multi->GetSubMtl(11), b);
  // A later build with one material replaces slot 10 only; slots stay as many, 1 to 9 alone.
  StdMat2* mark = NewDefaultStdMat();
  multi->SetSubMtl(3, mark);
  StdMat2* c = NewDefaultStdMat();
  obj->destruct->materials = {c};
  obj->ApplyDestructionMaterial(node);
  EXPECT_EQ(node->GetMtl(), multi);
  EXPECT_EQ(multi->NumSubMtls(), 12);
  EXPECT_EQ(multi->GetSubMtl(3), mark);
  EXPECT_EQ(multi->GetSubMtl(10), c);
  EXPECT_EQ(multi->GetSubMtl(11), b);
}

}  // namespace
}  // namespace tn::test
