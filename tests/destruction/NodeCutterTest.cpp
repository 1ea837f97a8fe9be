// The own road's cutter: seed counts, the clipping and UVW helpers, caps on closed and open
// meshes, coverage of the node by its pieces, and the same pieces at any thread count.
#include "destruction/NodeCutter.h"

#include <gtest/gtest.h>

#include <tbb/global_control.h>

#include <cmath>
#include <vector>

#include "destruction/CutBudget.h"
#include "destruction/MeshColumnGrid.h"
#include "gpu/Lowbias32.h"
#include "tests/destruction/CutterSoups.h"

namespace {

using tn::test::BoxSoup;
using tn::test::SoupArea;

// The helpers for seed counts, clipping, UVWs and the inside test are checked alone, then whole
// cuts are judged by their areas, and last the job route of CutJobsInParallel followed by
// MergeCutJobs is compared between thread counts. A piece stores its triangles in parallel arrays,
// one material id and three corners and UVWs each, with the node's own surface first and the caps
// after it. surfaceTriangles marks that border, and most area checks rest on it. Cut keeps the
// pieces of one call with the triangle count the cutter reported.
struct Cut {
  std::vector<TnPiece> pieces;
  uint64_t triangles = 0;
};

// Every triangle gets material 4. Node 77 and factor 0.9 are arbitrary marks that the closed box
// test looks for on each piece.
Cut CutSoup(const std::vector<Point3>& corners, float pieceSize, float largest, float roughness,
            uint32_t seed = 11, const std::vector<Point3>& uvw = {}) {
  Cut c;
  const std::vector<uint16_t> ids(corners.size() / 3, 4);
  CutNodeIntoPieces(corners, ids, uvw, pieceSize, largest, roughness, seed, 77, 0.9f, c.pieces,
                    c.triangles);
  return c;
}

// Compares order and exact float values without a tolerance, because the thread count must not
// change a single bit. Node and kind are not compared here; the caller checks those itself.
bool SamePieces(const std::vector<TnPiece>& a, const std::vector<TnPiece>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].corners != b[i].corners || a[i].materialIds != b[i].materialIds ||
        a[i].cornerUvw != b[i].cornerUvw || a[i].group != b[i].group ||
        a[i].surfaceTriangles != b[i].surfaceTriangles)
      return false;
  return true;
}

TEST(Lowbias32Unit, IsTheHashsTop24BitsAsAFraction) {
  for (uint32_t x : {0u, 1u, 12345u, 0xffffffffu}) {
    const float u = tn::Lowbias32Unit(x);
    // A float holds 24 bits exactly, so neither the conversion nor the division by 2^24 rounds.
    // The largest result is 16777215 / 16777216, still below 1.
    EXPECT_EQ(u, static_cast<float>(tn::Lowbias32(x) >> 8) / 16777216.0f);
    EXPECT_GE(u, 0.0f);
    EXPECT_LT(u, 1.0f);
  }
  EXPECT_EQ(tn::Lowbias32Unit(0u), 0.0f);
}

TEST(NodeCutter, SeedCountFollowsTheVolumeWithinItsBounds) {
  struct Case {
    Point3 size;
    float pieceSize, largest;
    int seeds;
  } cases[] = {
      {{10, 10, 10}, 2.0f, 5.0f, 100},           // 0.8 x 1000 / 8
      {{10, 10, 10}, 20.0f, 4.0f, 15},           // 1000 / 64 beats 0.8 x 1000 / 8000
      {{0.1f, 0.1f, 0.1f}, 2.0f, 5.0f, 2},       // tiny: the minimum
      {{1000, 1000, 1000}, 0.5f, 1.0f, 600},     // huge: the maximum
      {{10, 10, 0}, 2.0f, 5.0f, 4},              // flat: thickness 0.2 x piece size, 0.8x100x0.4/8
      {{0, 0, 0}, 0.0f, 0.0f, 600},              // no piece size: the ratio has no bound
      {{1e30f, 1e30f, 1e30f}, 1.0f, 1.0f, 600},  // beyond the integer range
  };
  // Fractions are dropped: 1000 / 64 = 15.6 gives 15. The bounds have to apply before the
  // conversion to an integer, since converting a value beyond its range is undefined in C++.
  for (const Case& c : cases)
    EXPECT_EQ(NodeSeedCount(c.size, c.pieceSize, c.largest), c.seeds)
        << c.size.x << " " << c.pieceSize << " " << c.largest;
}

TEST(NodeCutter, ClipKeepsTheInsideAndCutsEdgesAtThePlane) {
  const std::vector<Point3> square = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  std::vector<Point3> out;
  // The side where the normal's product with the point is at most the offset is kept. The corners
  // at x = 2 go, and their edges gain new corners at x = 1.
  ClipPolygonByPlane(square, {Point3(1, 0, 0), 1.0f}, out);
  const std::vector<Point3> half = {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {0, 2, 0}};
  EXPECT_EQ(out, half);
  // The same vector is passed again without clearing, so the clipper has to replace its contents
  // even when nothing is left.
  ClipPolygonByPlane(square, {Point3(1, 0, 0), -1.0f}, out);
  EXPECT_TRUE(out.empty());
  ClipPolygonByPlane(square, {Point3(1, 0, 0), 5.0f}, out);
  EXPECT_EQ(out, square);
}

TEST(NodeCutter, CornerUvwInterpolatesOverTheSourceTriangle) {
  const Point3 a(0, 0, 0), b(2, 0, 0), c(0, 2, 0);
  const Point3 ua(0, 0, 0), ub(1, 0, 0), uc(0, 1, 0);
  // The point is the middle of the edge from b to c, so the weights are 0, 0.5 and 0.5, which
  // gives (0.5, 0.5).
  const Point3 mid = CornerUvwAt(Point3(1, 1, 0), a, b, c, ua, ub, uc);
  EXPECT_NEAR(mid.x, 0.5f, 1e-6f);
  EXPECT_NEAR(mid.y, 0.5f, 1e-6f);
  // A degenerate triangle takes its first corner's UVW.
  EXPECT_EQ(CornerUvwAt(Point3(1, 1, 0), a, a, a, ub, ua, uc), ub);
}

TEST(NodeCutter, InsideTestCastsUpwardThroughItsColumn) {
  const std::vector<Point3> box = BoxSoup(Point3(0, 0, 0), Point3(4, 4, 4));
  Box3 bounds;
  for (const Point3& p : box) bounds += p;
  MeshColumnGrid grid;
  BuildMeshColumnGrid(box, bounds, 1.0f, grid);
  // A width of 4 at a cell of 1 gives 4 + 1 columns.
  EXPECT_EQ(grid.columns, 5);
  // From inside, the upward ray crosses the lid alone.
  EXPECT_TRUE(InsideMesh(grid, Point3(1.3f, 2.6f, 2)));
  EXPECT_TRUE(InsideMesh(grid, Point3(0.3f, 3.7f, 0.1f)));
  EXPECT_FALSE(InsideMesh(grid, Point3(2, 2, 5)));
  // From below, the ray crosses floor and lid, two crossings, and the point counts as outside;
  // from above it crosses nothing.
  EXPECT_FALSE(InsideMesh(grid, Point3(2, 2, -1)));
  // This point and the next lie beside the box, beyond the columns of the grid.
  EXPECT_FALSE(InsideMesh(grid, Point3(-3, 2, 2)));
  EXPECT_FALSE(InsideMesh(grid, Point3(2, 9, 2)));
}

// The parameter is the box's lowest corner.
class ClosedBox : public ::testing::TestWithParam<Point3> {};

TEST_P(ClosedBox, GetsClosedCapsAndIsCoveredByItsPieces) {
  const Point3 at = GetParam();
  const std::vector<Point3> box = BoxSoup(at, at + Point3(10, 6, 8), 4);
  const Cut cut = CutSoup(box, 2.0f, 5.0f, 0.0f);
  ASSERT_GT(cut.pieces.size(), 10u);
  // Seeds bound the pieces from above, here 0.8 x 480 / 8 = 48; a cell that catches no triangle
  // need not give a piece.
  EXPECT_LE(cut.pieces.size(), static_cast<size_t>(NodeSeedCount(Point3(10, 6, 8), 2.0f, 5.0f)));
  double outer = 0.0;
  uint64_t triangles = 0;
  for (const TnPiece& p : cut.pieces) {
    ASSERT_EQ(p.corners.size(), 3 * p.materialIds.size());
    ASSERT_EQ(p.cornerUvw.size(), p.corners.size());
    EXPECT_EQ(p.node, 77u);
    EXPECT_FLOAT_EQ(p.strengthFactor, 0.9f);
    // Caps are left out, so the sum can be compared with the box's own area.
    outer += SoupArea(p.corners, 0, static_cast<size_t>(p.surfaceTriangles));
    triangles += p.materialIds.size();
    // Caps close the cell: without roughness the piece's vector area cancels out.
    ASSERT_GT(p.materialIds.size(), static_cast<size_t>(p.surfaceTriangles));
    // The area vectors of a closed surface add up to zero. A missing or wrongly turned cap leaves
    // a remainder, which is measured against the piece's own area so that the limit suits pieces
    // of every size.
    Point3 vectorArea(0, 0, 0);
    for (size_t i = 0; i < p.TriangleCount(); ++i)
      vectorArea += CrossProd(p.corners[3 * i + 1] - p.corners[3 * i],
                              p.corners[3 * i + 2] - p.corners[3 * i]);
    const double total = SoupArea(p.corners, 0, p.TriangleCount());
    EXPECT_LT(0.5 * vectorArea.Length(), 1e-3 * total)
        << "piece of group " << p.group << " tris " << p.materialIds.size() << " surface "
        << p.surfaceTriangles;
  }
  EXPECT_EQ(triangles, cut.triangles);
  // The cells are bounded by 20 neighbours only, so they may overlap a little: the surface is
  // covered, and counted twice only rarely.
  const double area = SoupArea(box, 0, box.size() / 3);
  EXPECT_GE(outer, 0.99 * area);
  EXPECT_LE(outer, 1.01 * area);
}

// Near the world origin and far from it: caps are laid round the node, wherever it stands.
INSTANTIATE_TEST_SUITE_P(NodeCutter, ClosedBox,
                         ::testing::Values(Point3(0, 0, 0), Point3(900, -600, 30)));

TEST(NodeCutter, OpenShellKeepsItsSurfaceWithoutCaps) {
  // A box without its lid: no upward ray from inside crosses anything.
  const std::vector<Point3> closed = BoxSoup(Point3(0, 0, 0), Point3(10, 10, 6), 3);
  std::vector<Point3> open;
  // A triangle belongs to the lid when all three corners lie at z = 6; side triangles that only
  // touch that height stay.
  for (size_t i = 0; i < closed.size(); i += 3)
    if (!(closed[i].z == 6 && closed[i + 1].z == 6 && closed[i + 2].z == 6))
      open.insert(open.end(), closed.begin() + i, closed.begin() + i + 3);
  const Cut cut = CutSoup(open, 2.0f, 5.0f, 0.12f);
  ASSERT_FALSE(cut.pieces.empty());
  double outer = 0.0;
  for (const TnPiece& p : cut.pieces) {
    // Equal counts mean that no cap was added after the surface.
    EXPECT_EQ(p.materialIds.size(), static_cast<size_t>(p.surfaceTriangles));
    outer += SoupArea(p.corners, 0, p.TriangleCount());
  }
  // Covered; where cells overlap, counted twice, but rarely.
  const double area = SoupArea(open, 0, open.size() / 3);
  EXPECT_GE(outer, 0.99 * area);
  EXPECT_LE(outer, 1.01 * area);
}

TEST(NodeCutter, CapsTakeTheFirstMaterialAndProjectedUvwsEvenWithoutSurfaceUvws) {
  std::vector<Point3> box = BoxSoup(Point3(0, 0, 0), Point3(6, 6, 6), 2);
  std::vector<uint16_t> ids(box.size() / 3);
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<uint16_t>(i % 5);
  // Three UVWs are too few for this mesh. The cutter then ignores them, and the surface corners
  // come out as zero.
  const std::vector<Point3> shortUvw(3, Point3(1, 1, 1));
  std::vector<TnPiece> pieces;
  uint64_t triangles = 0;
  CutNodeIntoPieces(box, ids, shortUvw, 2.0f, 4.0f, 0.12f, 3, 5, 1.0f, pieces, triangles);
  ASSERT_FALSE(pieces.empty());
  bool sawCapUvw = false;
  for (const TnPiece& p : pieces) {
    const size_t surface = static_cast<size_t>(p.surfaceTriangles);
    for (size_t k = 0; k < 3 * surface; ++k) EXPECT_EQ(p.cornerUvw[k], Point3(0, 0, 0));
    for (size_t i = surface; i < p.materialIds.size(); ++i) {
      // All caps of a piece use the material of its first surface triangle, even where the surface
      // mixes several.
      EXPECT_EQ(p.materialIds[i], p.materialIds[0]);
      // One cap corner that is not zero is enough, as a projected UVW may be zero at some corner.
      for (int k = 0; k < 3; ++k) sawCapUvw = sawCapUvw || p.cornerUvw[3 * i + k] != Point3();
    }
  }
  EXPECT_TRUE(sawCapUvw);
}

TEST(NodeCutter, EmptyJobsGiveNothingAndGroupsComeFromTheFirstSeeds) {
  std::vector<TnPiece> pieces;
  uint64_t triangles = 0;
  // Two corners make no triangle, so the call returns without touching the pieces or the count.
  const std::vector<Point3> partial = {{0, 0, 0}, {1, 0, 0}};
  CutNodeIntoPieces(partial, {}, {}, 1.0f, 2.0f, 0.06f, 1, 1, 1.0f, pieces, triangles);
  EXPECT_TRUE(pieces.empty());
  EXPECT_EQ(triangles, 0u);

  const uint32_t seed = 9;
  const Cut cut = CutSoup(BoxSoup(Point3(0, 0, 0), Point3(12, 12, 12), 3), 2.0f, 5.0f, 0.1f, seed);
  const int seeds = NodeSeedCount(Point3(12, 12, 12), 2.0f, 5.0f);
  for (const TnPiece& p : cut.pieces) {
    // A group is seed x 131 plus a number below a quarter of the seeds. Here 0.8 x 1728 / 8 gives
    // 172 seeds, so groups run from 1179 to 1221. The subtraction is unsigned: a group below 1179
    // wraps to a huge number and fails the same check.
    const uint32_t g = static_cast<uint32_t>(p.group) - seed * 131u;
    EXPECT_LT(g, static_cast<uint32_t>(seeds / 4));
  }
}

TEST(NodeCutter, SameJobsGiveTheSamePiecesAtOneAndEightThreads) {
  auto jobs = [] {
    std::vector<TnCutJob> out;
    // The jobs differ in length and mesh density, so with several threads they need not finish in
    // the order they start.
    for (int i = 0; i < 12; ++i) {
      TnCutJob job;
      const float x = 20.0f * i;
      job.corners = BoxSoup(Point3(x, 0, 0), Point3(x + 8 + i % 3, 6, 10), 1 + i % 3);
      // Ids reach 3 while a job has only 3 materials, so the id 3 must wrap to 0.
      job.materialIds.assign(job.corners.size() / 3, static_cast<uint16_t>(i % 4));
      job.cornerUvw.assign(job.corners.size(), Point3(0.25f * i, 0.5f, 0));
      job.pieceSize = 2.0f;
      job.largestPiece = 5.0f;
      job.seed = 7u * i + 1u;
      job.node = 100u + i;
      job.kind = i % 2;
      job.materialBase = 10 + i;
      job.materialCount = 3;
      out.push_back(std::move(job));
    }
    return out;
  };
  auto run = [&](int threads) {
    // The limit holds only while this object lives, so it has to stand before the cut and in the
    // same scope.
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    // Each run builds its jobs anew, since merging empties the list.
    std::vector<TnCutJob> j = jobs();
    CutJobsInParallel(j);
    TnDestruct d;
    MergeCutJobs(j, d);
    EXPECT_TRUE(j.empty());
    return d;
  };
  const TnDestruct one = run(1);
  const TnDestruct eight = run(8);
  // Guards against two nearly empty results passing as equal.
  ASSERT_GT(one.pieces.size(), 100u);
  EXPECT_TRUE(SamePieces(one.pieces, eight.pieces));
  EXPECT_EQ(one.triangles, eight.triangles);
  uint32_t lastNode = 0;
  for (const TnPiece& p : one.pieces) {
    EXPECT_GE(p.node, lastNode);  // job order
    lastNode = p.node;
    const int job = static_cast<int>(p.node) - 100;
    EXPECT_EQ(p.kind, job % 2);
    // The base is 10 + job and the local id wraps at 3: job 5 has id 1 and gives 16, job 3 has id
    // 3, which wraps to 0 and gives 13.
    for (uint16_t id : p.materialIds) EXPECT_EQ(id, 10 + job + (job % 4) % 3);
  }
}

}  // namespace
