// The particles' render triangles: the same placement as the instances, the face budget's end,
// the debris shape's rules, the rain's ribbons, and one result at any thread count.
#include "render/ParticleGeometry.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include "render/RenderInstancing.h"
#include "tests/render/ParticleFixture.h"

namespace tn::test {
namespace {

// The test's own copy of the dust shape. Corners are compared by position in the list, so the
// order of vertices and faces matters as much as their values.
const Point3 kTetra[4] = {Point3(0, 0, 1), Point3(0.94f, 0, -0.33f), Point3(-0.47f, 0.82f, -0.33f),
                          Point3(-0.47f, -0.82f, -0.33f)};
const int kTetraFaces[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 3, 2}};

// A mesh of n faces over a box from (-1, -3, 2) to (5, 1, 3): the largest side is 6 along x.
Mesh BoxedFaces(int n) {
  // All n faces name the same three vertices, so the face count varies while the box stays the
  // same.
  Mesh m;
  m.setNumVerts(3);
  m.setVert(0, -1, -3, 2);
  m.setVert(1, 5, 1, 2);
  m.setVert(2, 2, 0, 3);
  m.setNumFaces(n);
  for (int f = 0; f < n; ++f) m.faces[f].setVerts(0, 1, 2);
  return m;
}

class Geometry : public ::testing::Test {
 protected:
  // The inverse moves a particle at the origin to (-3, -4, 2), which the expected positions below
  // rely on. A null shape yields the built-in shard of 8 faces.
  void SetUp() override {
    look.renderDebris = true;
    look.renderDust = true;
    look.debrisScale = 0.5f;
    look.dustScale = 0.03f;
    look.share = 1.0f;
    look.unitsPerMetre = 1.0f;
    look.inverse = Inverse(TransMatrix(Point3(3.0f, 4.0f, -2.0f)));
    DebrisShapeCorners(nullptr, shard);
  }
  // Adds to the lists without clearing them, so a test that appends twice must clear them in
  // between. The count starts at -1, so a call that leaves it unset cannot pass for one that made
  // no faces.
  int64_t Append(const ParticleSet& set, const std::vector<Point3>& debris,
                 int64_t budget = kParticleFaceBudget) {
    int64_t counted = -1;
    AppendParticleGeometry(set.View(), look, debris, lists, &counted, budget);
    return counted;
  }
  TnParticleLook look;
  std::vector<Point3> shard, corners, colours;
  std::vector<MtlID> ids;
  // Refers to the vectors above, so clearing those empties what the next append adds to.
  TnParticleGeometryLists lists{corners, ids, colours};
};

TEST_F(Geometry, DustTetrahedraAreTheInstanceTransformOfTheTetrahedron) {
  ParticleSet set;
  set.Add(10.0f, -2.0f, 7.0f, 0, 12, 0xFF8000u);
  set.Add(1.0f, 1.0f, 30.0f, 2, 13, 0x0000FFu);
  Append(set, shard);
  // Each tetrahedron has 4 faces, with three corners but one material id and one colour per face.
  ASSERT_EQ(ids.size(), 8u);
  ASSERT_EQ(corners.size(), 24u);
  ASSERT_EQ(colours.size(), 8u);
  EXPECT_EQ(ids[0], 0);
  EXPECT_EQ(ids[4], 2);  // condensation keeps its own material
  EXPECT_EQ(colours[0], Point3(1.0f, 128.0f / 255.0f, 0.0f));
  EXPECT_EQ(colours[7], Point3(0.0f, 0.0f, 1.0f));

  Mesh a, b;
  SimpleRenderTimeInstanceSource shards(&a), dust(&b);
  // The instancing path gets the same particles and look, and its transforms serve as the expected
  // placement. Dust and condensation both end up in the dust source.
  FillInstanceTargets(set.View(), look, shards, dust);
  ASSERT_EQ(dust.targets.size(), 2u);
  for (int p = 0; p < 2; ++p) {
    const Matrix3 tm = dust.targets[static_cast<size_t>(p)].GetTransform();
    for (int f = 0; f < 4; ++f)
      for (int k = 0; k < 3; ++k) {
        const Point3 want = kTetra[kTetraFaces[f][k]] * tm;
        const Point3 got = corners[static_cast<size_t>(12 * p + 3 * f + k)];
        EXPECT_LT(Length(got - want), 1e-5f) << p << " " << f << " " << k;
      }
  }
}

TEST_F(Geometry, DebrisFollowsTheShapeWithOversizedPiecesAndPlanks) {
  ParticleSet set;
  for (uint64_t k = 0; k < 4000; ++k) set.Add(0, 0, 0, 1, k);
  Append(set, shard);
  ASSERT_EQ(ids.size(), 4000u * 8u);
  int big = 0, plank = 0;
  for (uint64_t k = 0; k < 4000; ++k) {
    const uint32_t h = RefHash(k);
    // One draw, w, decides both cases, so each plank is an oversized piece too. Ordinary pieces
    // have r from 0.225 to 0.775, with 0.5 as the look's debris scale; oversized ones are 3 to 8
    // times larger.
    const double w = RefUnit(RefLowbias32(h ^ 0x27D4EB2Fu));
    const double factor = w < 0.04 ? RefUnit(RefLowbias32(h + 6)) * 5 + 3 : 1.0;
    const double r = (RefUnit(RefLowbias32(h ^ 0x5BD1E995u)) * 1.1 + 0.45) * 0.5 * factor;
    double s3[3] = {r, r, (RefUnit(RefLowbias32(h + 5)) * 0.6 + 0.35) * r};
    // A plank keeps its full length in x, has half to all of r in y and only 0.06 r in z.
    if (w < 0.02) {
      s3[1] = (RefUnit(RefLowbias32(h + 7)) * 0.5 + 0.5) * r;
      s3[2] = 0.06 * r;
    }
    big += w < 0.04;
    plank += w < 0.02;
    // Vertex 0 of the shard, the first corner of the particle's first face.
    const Point3 want = RefPlace(h, shard[0], s3, Point3(-3, -4, 2));
    // 8 faces of 3 corners put each particle's first corner at 24 * k.
    EXPECT_LT(Length(corners[static_cast<size_t>(24 * k)] - want), 1e-4f) << k;
    EXPECT_EQ(ids[static_cast<size_t>(8 * k)], 1);
  }
  // Of 4000 pieces about 160 should be oversized and 80 planks; the bounds leave room for chance
  // in the hash.
  EXPECT_GT(big, 100);
  EXPECT_LT(big, 220);
  EXPECT_GT(plank, 40);
  EXPECT_LT(plank, big);
}

// The walk goes on while more than 8 faces are left, and a particle once started is appended
// whole, so the output can exceed the budget.
TEST_F(Geometry, BudgetEndsAfterTheParticleThatTakesItToEightOrLess) {
  ParticleSet dustOnly;
  for (uint64_t k = 0; k < 20; ++k) dustOnly.Add(0, 0, 0, 0, k);
  // 30 -> 26 -> 22 -> 18 -> 14 -> 10 -> 6: six particles.
  EXPECT_EQ(Append(dustOnly, shard, 30), 24);
  EXPECT_EQ(ids.size(), 24u);
  // Exactly 8 left stops as well: 32 - 6 x 4 = 8.
  corners.clear(), ids.clear(), colours.clear();
  EXPECT_EQ(Append(dustOnly, shard, 32), 24);
  // At the full budget the last dust particle leaves it at exactly 8.
  EXPECT_EQ((kParticleFaceBudget - 8) % 4, 0);

  // A 4999-face shape: 9000 -> 4001 -> -998, nothing after the particle that went below zero.
  std::vector<Point3> big;
  const Mesh shape = BoxedFaces(4999);
  ASSERT_TRUE(DebrisShapeCorners(&shape, big));
  ParticleSet debris;
  for (uint64_t k = 0; k < 5; ++k) debris.Add(0, 0, 0, 1, k);
  corners.clear(), ids.clear(), colours.clear();
  // The second piece starts with 4001 faces left and still gets all 4999, giving 9998 faces on a
  // budget of 9000.
  EXPECT_EQ(Append(debris, big, 9000), 2 * 4999);
  EXPECT_EQ(corners.size(), 3u * 2u * 4999u);

  // The budget counts across chunks of the parallel walk as one walk does.
  const ParticleSet many = ParticleSet::Mixed(100000);
  corners.clear(), ids.clear(), colours.clear();
  const int64_t faces = Append(many, shard, 300001);
  // A plain sequential count of the same rule. Three particles in turn take 4 + 8 + 4 = 16 faces,
  // so 18749 rounds leave 17, then 13, then 5: the walk ends at 299996 faces, well before the set
  // runs out.
  int64_t left = 300001, want = 0;
  for (size_t i = 0; i < many.kinds.size() && left > 8; ++i) {
    const int64_t f = many.kinds[i] == 1 ? 8 : 4;
    left -= f;
    want += f;
  }
  EXPECT_EQ(faces, want);
  EXPECT_EQ(static_cast<int64_t>(ids.size()), want);
}

TEST_F(Geometry, DebrisShapeRules) {
  std::vector<Point3> out;
  // 4999 faces is the largest shape accepted. With 5000, or with none, the call returns false and
  // still fills out with the shard, so the caller has a usable shape either way.
  const Mesh at5000 = BoxedFaces(5000);
  EXPECT_FALSE(DebrisShapeCorners(&at5000, out));
  EXPECT_EQ(out, shard);
  const Mesh none = BoxedFaces(0);
  EXPECT_FALSE(DebrisShapeCorners(&none, out));
  EXPECT_EQ(out.size(), 24u);

  const Mesh at4999 = BoxedFaces(4999);
  ASSERT_TRUE(DebrisShapeCorners(&at4999, out));
  ASSERT_EQ(out.size(), 3u * 4999u);
  // Centre (2, -1, 2.5), half of the largest side 3: the x side spans -1 .. 1.
  EXPECT_LT(Length(out[0] - Point3(-1.0f, -2.0f / 3.0f, -0.5f / 3.0f)), 1e-6f);
  EXPECT_LT(Length(out[1] - Point3(1.0f, 2.0f / 3.0f, -0.5f / 3.0f)), 1e-6f);

  // The box has no size, so scaling by its largest side would divide by zero. The corners must
  // come out exactly at the origin; a NaN would fail the comparison.
  Mesh point;
  point.setNumVerts(1);
  point.setVert(0, 7, 8, 9);
  point.setNumFaces(3);
  ASSERT_TRUE(DebrisShapeCorners(&point, out));
  for (const Point3& p : out) EXPECT_EQ(p, Point3(0, 0, 0));

  // A face that names a vertex the mesh does not have: the shard, not a read past the end.
  Mesh broken = BoxedFaces(2);
  broken.faces[1].setVerts(0, 1, 9);
  EXPECT_FALSE(DebrisShapeCorners(&broken, out));
  EXPECT_EQ(out, shard);
}

TEST_F(Geometry, RainRibbonsAfterASpentBudget) {
  ParticleSet dustOnly;
  for (uint64_t k = 0; k < 10; ++k) dustOnly.Add(0, 0, 0, 0, k);
  // One dust particle takes the budget from 12 to 8 and ends the walk. The ribbons must be added
  // all the same.
  Append(dustOnly, shard, 12);
  const size_t particles = ids.size();
  // Set after the dust is appended, so only the ribbons see 100 units per metre. It affects their
  // width alone: the head at z = 50 goes through the inverse to 52, not to a scaled height.
  look.unitsPerMetre = 100.0f;
  const std::vector<Point3> heads = {Point3(3, 4, 50)}, tails = {Point3(3, 4, 40)};
  AppendRainRibbons(heads, tails, look, lists);
  ASSERT_EQ(ids.size(), particles + 2);
  EXPECT_EQ(ids.back(), 3);
  EXPECT_EQ(colours.back(), Point3(0.75f, 0.8f, 0.85f));
  const Point3 d(1.2f, -1.2f, 0.0f);
  const Point3 p0(0, 0, 52), p1(0, 0, 42);
  const Point3* c = &corners[3 * particles];
  // Two triangles share the diagonal from p0 - d to p1 + d.
  const Point3 want[6] = {p0 - d, p0 + d, p1 + d, p0 - d, p1 + d, p1 - d};
  for (int i = 0; i < 6; ++i) EXPECT_LT(Length(c[i] - want[i]), 1e-5f) << i;
}

TEST_F(Geometry, SameTrianglesAtAnyThreadCount) {
  const ParticleSet set = ParticleSet::Mixed(120000);
  look.share = 0.5f;
  std::vector<Point3> runs[2];
  std::vector<MtlID> runIds[2];
  for (int run = 0; run < 2; ++run) {
    // The limit holds only while this object lives. It ends with each pass, so the single-thread
    // limit of the first run does not hold back the second.
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, run ? 8 : 1);
    corners.clear(), ids.clear(), colours.clear();
    Append(set, shard);
    runs[run] = corners;
    runIds[run] = ids;
  }
  // Guards against two trivially equal results: the output must be large enough for the parallel
  // walk to matter. The comparisons below are exact and include the order of the triangles.
  EXPECT_GT(runIds[0].size(), 300000u);
  EXPECT_TRUE(runs[0] == runs[1]);
  EXPECT_TRUE(runIds[0] == runIds[1]);
}

}  // namespace
}  // namespace tn::test
