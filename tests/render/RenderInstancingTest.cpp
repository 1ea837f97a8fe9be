// The instances' unit meshes, the sampling of particles and their transforms, and the targets'
// order at any thread count.
#include "render/RenderInstancing.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>

#include "tests/render/ParticleFixture.h"

namespace tn::test {
namespace {

// The winding's normal must point the same way as the face's centre seen from the origin. This
// works for meshes that surround the origin; a face whose plane passes through it would give 0 and
// fail.
void ExpectOutwardFaces(const Mesh& m) {
  for (int f = 0; f < m.getNumFaces(); ++f) {
    const Point3 a = m.getVert(static_cast<int>(m.faces[f].v[0]));
    const Point3 b = m.getVert(static_cast<int>(m.faces[f].v[1]));
    const Point3 c = m.getVert(static_cast<int>(m.faces[f].v[2]));
    const Point3 n = CrossProd(b - a, c - a);
    EXPECT_GT(DotProd(n, (a + b + c) / 3.0f), 0.0f) << "face " << f;
  }
}

TEST(RenderInstancing, IcosahedronOnTheUnitSphereWithOutwardFaces) {
  Mesh m;
  MakeIcosaMesh(m, 1.0f);
  ASSERT_EQ(m.getNumVerts(), 12);
  ASSERT_EQ(m.getNumFaces(), 20);
  EXPECT_TRUE(m.IsValid());
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(Length(m.getVert(i)), 1.0f, 2e-6f) << i;
  ExpectOutwardFaces(m);
  for (int f = 0; f < 20; ++f) {
    EXPECT_EQ(m.faces[f].getMatID(), 0);
    EXPECT_EQ(m.faces[f].smGroup, 1u);
    for (int e = 0; e < 3; ++e) EXPECT_TRUE(m.faces[f].getEdgeVis(e));
  }
  // Every edge is shared by exactly two faces in opposite directions: a closed surface.
  int edges = 0;
  for (int f = 0; f < 20; ++f)
    for (int e = 0; e < 3; ++e) {
      // Neighbours with consistent winding walk their common edge in opposite directions. Each
      // directed edge must therefore find its reverse exactly once; a hole would give 0 and a
      // flipped face would spoil the counts. Twenty triangles have 60 directed edges, or 30 shared
      // ones.
      const DWORD a = m.faces[f].v[e], b = m.faces[f].v[(e + 1) % 3];
      int opposite = 0;
      for (int g = 0; g < 20; ++g)
        for (int k = 0; k < 3; ++k)
          opposite += m.faces[g].v[k] == b && m.faces[g].v[(k + 1) % 3] == a;
      EXPECT_EQ(opposite, 1);
      ++edges;
    }
  EXPECT_EQ(edges, 60);
  // The same mesh is built again, now at another radius.
  MakeIcosaMesh(m, 2.5f);
  EXPECT_NEAR(Length(m.getVert(7)), 2.5f, 1e-5f);
}

TEST(RenderInstancing, ShardTableWithOutwardFaces) {
  Mesh m;
  MakeShardMesh(m, 2.0f);
  ASSERT_EQ(m.getNumVerts(), 6);
  ASSERT_EQ(m.getNumFaces(), 8);
  // Vertices scale with the size argument: (1, 0.1, 0.05) times 2 here, and times 1 in the rebuild
  // below.
  EXPECT_EQ(m.getVert(0), Point3(2.0f, 0.2f, 0.1f));
  EXPECT_EQ(m.getVert(5), Point3(-0.1f, 0.2f, -1.1f));
  EXPECT_EQ(m.faces[5].v[0], 1u);
  EXPECT_EQ(m.faces[5].v[1], 2u);
  EXPECT_EQ(m.faces[5].v[2], 5u);
  ExpectOutwardFaces(m);
  for (int f = 0; f < 8; ++f) {
    EXPECT_EQ(m.faces[f].getMatID(), 1);
    EXPECT_EQ(m.faces[f].smGroup, 0u);
  }
  // Rebuilding in place replaces, never appends.
  MakeShardMesh(m, 1.0f);
  EXPECT_EQ(m.getNumFaces(), 8);
  EXPECT_EQ(m.getVert(0), Point3(1.0f, 0.1f, 0.05f));
}

TEST(RenderInstancing, HashIsThePublishedLowbias32OfTheSerial) {
  for (uint64_t key : {0ull, 1ull, 77ull, 0xFFFFFFFFull, 0x1234567890ull}) {
    EXPECT_EQ(ParticleHash(key), RefHash(key)) << key;
    // Ids are the key plus one, so key 0 still gets a nonzero id; the 64-bit keys show that the
    // sum isn't cut to 32 bits.
    EXPECT_EQ(ParticleInstanceId(key), key + 1);
  }
  // The unit value comes from the upper 24 bits over 2^24, which a float holds exactly. The
  // largest word therefore stays below 1, and the low eight bits have no effect.
  EXPECT_EQ(HashUnit(0xFFFFFFFFu), 16777215.0f / 16777216.0f);
  EXPECT_EQ(HashUnit(0xFFu), 0.0f);
}

TEST(RenderInstancing, SelectionTable) {
  // A key whose hash word sits in the middle, to put the share exactly on it.
  const uint32_t h = ParticleHash(5);
  const float u = HashUnit(h);
  ASSERT_GT(u, 0.01f);
  // The nearest float under u, so the rows tell "at the share" from "just below it": a particle
  // whose value equals the share is kept.
  const float below = std::nextafter(u, 0.0f);
  struct Row {
    bool debris, dust;
    float share;
    uint8_t kind;
    // Kind 1 follows renderDebris and ignores the share, so it survives a share of 0. Kinds 0 and
    // 2 follow renderDust and are thinned by the share.
    bool kept;
  } rows[] = {
      {true, false, 1.0f, 1, true},   {false, true, 1.0f, 1, false},
      {false, true, 1.0f, 0, true},   {true, false, 1.0f, 0, false},
      {false, true, 1.0f, 2, true},   {true, false, 1.0f, 2, false},
      {false, true, u, 0, true},      {false, true, below, 0, false},
      {false, true, u, 2, true},      {false, true, below, 2, false},
      {true, true, 0.0f, 1, true},    {false, false, 1.0f, 1, false},
      {false, false, 1.0f, 0, false},
  };
  for (const Row& r : rows) {
    TnParticleLook look;
    look.renderDebris = r.debris;
    look.renderDust = r.dust;
    look.share = r.share;
    EXPECT_EQ(ParticleSelected(look, r.kind, h), r.kept)
        << r.debris << r.dust << " share " << r.share << " kind " << int(r.kind);
  }
  // dustPercent 100 keeps every dust particle, whatever its word.
  TnParticleLook all;
  all.renderDust = true;
  // In single precision this product rounds to exactly 1, above any value HashUnit can give.
  all.share = 100 * 0.01f;
  for (uint64_t k = 0; k < 20000; ++k) EXPECT_TRUE(ParticleSelected(all, 0, ParticleHash(k)));
}

// Fixture with both kinds switched on, a full share and two units per metre. The scales are
// already in scene units: 0.6 for debris and 0.04 for dust. Tests may change look before calling
// Fill.
class Targets : public ::testing::Test {
 protected:
  void SetUp() override {
    look.renderDebris = true;
    look.renderDust = true;
    look.debrisScale = 0.3f * 2.0f;
    look.dustScale = 0.02f * 2.0f;
    look.share = 1.0f;
    look.unitsPerMetre = 2.0f;
    // The node stands at (10, -4, 1); its inverse takes world positions into node space, where the
    // targets are expected.
    look.inverse = Inverse(TransMatrix(Point3(10.0f, -4.0f, 1.0f)));
  }
  void Fill(const ParticleSet& set) {
    // Fresh sources on each call, so a second Fill starts without the targets of the first.
    shards = SimpleRenderTimeInstanceSource(&shardMesh);
    dust = SimpleRenderTimeInstanceSource(&icosaMesh);
    FillInstanceTargets(set.View(), look, shards, dust);
  }
  TnParticleLook look;
  Mesh shardMesh, icosaMesh;
  SimpleRenderTimeInstanceSource shards, dust;
};

TEST_F(Targets, HandCheckedTransformsAndIds) {
  ParticleSet set;
  set.Add(1.0f, 2.0f, 3.0f, 1, 40);   // debris
  set.Add(-5.0f, 0.5f, 9.0f, 0, 41);  // dust
  set.Add(0.0f, 0.0f, 60.0f, 2, 7);   // condensation
  Fill(set);
  // Kind 1 goes to the shards; kinds 0 and 2 share the dust source in the order they were added.
  ASSERT_EQ(shards.GetNumInstanceTargets(), 1u);
  ASSERT_EQ(dust.GetNumInstanceTargets(), 2u);
  EXPECT_EQ(shards.GetRenderInstanceTarget(1), nullptr);
  EXPECT_EQ(shards.GetRenderInstanceTarget(0)->GetID(), 41u);
  EXPECT_EQ(dust.GetRenderInstanceTarget(0)->GetID(), 42u);
  EXPECT_EQ(dust.GetRenderInstanceTarget(1)->GetID(), 8u);
  EXPECT_EQ(shards.GetFlags(), 1u);
  EXPECT_EQ(shards.GetRenderMesh(), &shardMesh);

  const struct {
    const SimpleRenderTimeInstanceTarget* target;
    uint64_t key;
    Point3 place;  // world metres x 2 units, minus the node's (10, -4, 1)
    // The first place is (1 * 2 - 10, 2 * 2 + 4, 3 * 2 - 1) = (-8, 8, 5).
    bool debris;
  } cases[] = {{&shards.targets[0], 40, Point3(2 - 10, 4 + 4, 6 - 1), true},
               {&dust.targets[0], 41, Point3(-10 - 10, 1 + 4, 18 - 1), false},
               {&dust.targets[1], 7, Point3(0 - 10, 0 + 4, 120 - 1), false}};
  for (const auto& c : cases) {
    const uint32_t h = RefHash(c.key);
    const double size = c.debris ? 0.6 : 0.04;
    // The size factor runs from 0.45 to just under 1.55, so debris here measures about 0.27 to
    // 0.93 units. A separate hash of the word drives it.
    const double scale = (RefUnit(RefLowbias32(h ^ 0x5BD1E995u)) * 1.1 + 0.45) * size;
    // Debris is flattened along its own z by 0.35 to 0.95; dust keeps one scale on all axes.
    const double sz = c.debris ? scale * (RefUnit(RefLowbias32(h + 5)) * 0.6 + 0.35) : scale;
    const double s3[3] = {scale, scale, sz};
    const Matrix3 tm = c.target->GetTransform();
    EXPECT_EQ(c.target->transforms.length(), 1u);
    // The origin exposes the translation, the unit points each axis of the matrix, and the last
    // point a mix of them.
    for (const Point3& v : {Point3(0, 0, 0), Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1),
                            Point3(-0.3f, 0.7f, 0.2f)}) {
      const Point3 want = RefPlace(h, v, s3, c.place);
      const Point3 got = v * tm;
      EXPECT_NEAR(got.x, want.x, 2e-5f);
      EXPECT_NEAR(got.y, want.y, 2e-5f);
      EXPECT_NEAR(got.z, want.z, 2e-5f);
    }
  }
}

TEST_F(Targets, CopiesAreDeepAndAnEmptyTargetIsTheIdentity) {
  ParticleSet set;
  set.Add(1.0f, 2.0f, 3.0f, 1, 0);
  Fill(set);
  SimpleRenderTimeInstanceTarget copy = shards.targets[0];
  // Changing the source after the copy must not show in the copy, which would fail if both shared
  // one transform array.
  shards.targets[0].transforms[0].SetTrans(Point3(99, 99, 99));
  EXPECT_NE(copy.GetTransform(), shards.targets[0].GetTransform());
  EXPECT_EQ(copy.GetID(), 1u);
  // With no transforms stored there is no first element to return, so the identity stands in.
  EXPECT_TRUE(SimpleRenderTimeInstanceTarget().GetTransform().IsIdentity());
}

TEST_F(Targets, SameTargetsAtAnyThreadCount) {
  const ParticleSet set = ParticleSet::Mixed(150000);
  look.share = 0.37f;
  std::vector<std::pair<uint64_t, Matrix3>> runs[2];
  for (int run = 0; run < 2; ++run) {
    // Lives until the end of this pass, so the first run uses one thread and the second up to
    // eight.
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, run ? 8 : 1);
    Fill(set);
    for (const auto* src : {&shards, &dust})
      for (const SimpleRenderTimeInstanceTarget& t : src->targets)
        runs[run].emplace_back(t.id, t.GetTransform());
  }
  ASSERT_EQ(runs[0].size(), runs[1].size());
  // All 50000 debris survive the share, so a larger total proves that some dust was kept and
  // compared as well.
  EXPECT_GT(runs[0].size(), 50000u);
  for (size_t i = 0; i < runs[0].size(); ++i) {
    ASSERT_EQ(runs[0][i].first, runs[1][i].first) << i;
    ASSERT_TRUE(runs[0][i].second == runs[1][i].second) << i;
  }
  // Fetch order within each source, debris one third of the set.
  EXPECT_EQ(shards.targets.size(), 50000u);
  // Strictly rising ids rule out duplicates as well as swapped blocks from parallel work.
  for (size_t i = 1; i < shards.targets.size(); ++i)
    ASSERT_LT(shards.targets[i - 1].id, shards.targets[i].id);
}

}  // namespace
}  // namespace tn::test
