/*
 * Clips a box into convex cells and checks the geometry that results, first with planes chosen by
 * hand and then with whole cells built from random seeds. Two helpers carry the checks: a signed
 * volume, and a walk over the edges that proves the surface closed and consistently wound. After a
 * clip that cuts, the tests call Compact before they read faces by index. The last test adds up
 * the cell volumes, so that gaps or overlaps between neighbours show in the total.
 */
#include "fracture/VoronoiCell.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "fracture/SeedCell.h"
#include "fracture/SeedGrid.h"
#include "fracture/SeedRandom.h"

namespace shc {
namespace {

// Sums signed tetrahedra from the origin to a fan of triangles over each face. Outward faces give
// a positive total wherever the origin lies, and a face wound inwards would subtract its share.
double CellVolume(const VoronoiCell& cell) {
  double volume = 0.0;
  for (std::int32_t f = 0; f < cell.FaceCount(); ++f) {
    const V3& a = cell.FacePoint(f, 0);
    for (std::int32_t k = 2; k < cell.FaceSize(f); ++k) {
      const V3& b = cell.FacePoint(f, k - 1);
      const V3& c = cell.FacePoint(f, k);
      volume += static_cast<double>(V3::Dot(a, V3::Cross(b, c))) / 6.0;
    }
  }
  return volume;
}

// Every edge of the polyhedron is walked once in each direction, and each face lies on its plane.
void ExpectWellFormed(const VoronoiCell& cell, float eps) {
  std::map<std::pair<int, int>, int> edges;
  for (std::int32_t f = 0; f < cell.FaceCount(); ++f) {
    const std::int32_t n = cell.FaceSize(f);
    // ASSERT_GE needs a function that returns void and leaves just this helper, so the calling
    // test goes on after a failure.
    ASSERT_GE(n, 3);
    for (std::int32_t k = 0; k < n; ++k) {
      // Edges are keyed by corner index, not position, so two neighbouring faces must share the
      // same corners for the reversed edge to be found.
      ++edges[{cell.FaceCorner(f, k), cell.FaceCorner(f, (k + 1) % n)}];
      EXPECT_NEAR(V3::Dot(cell.FaceNormal(f), cell.FacePoint(f, k)), cell.FaceOffset(f), 4 * eps);
    }
  }
  for (const auto& [edge, count] : edges) {
    EXPECT_EQ(count, 1);
    EXPECT_EQ(edges.count({edge.second, edge.first}), 1u);
  }
}

TEST(VoronoiCell, BoxFacesFaceOutwards) {
  VoronoiCell cell;
  cell.SetBox(V3(0, 0, 0), V3(2, 3, 4));
  EXPECT_EQ(cell.FaceCount(), 6);
  EXPECT_NEAR(CellVolume(cell), 24.0, 1e-9);
  ExpectWellFormed(cell, 1e-6f);
  for (std::int32_t f = 0; f < 6; ++f) EXPECT_EQ(cell.FaceSeed(f), -1);
}

TEST(VoronoiCell, ClipKeepsTheInnerHalfSpace) {
  VoronoiCell cell;
  cell.SetBox(V3(0, 0, 0), V3(1, 1, 1));
  const float eps = 1e-6f;
  EXPECT_FALSE(cell.ClipByPlane(V3(1, 0, 0), 1.0f, 3, eps));  // touches only
  // The plane cuts off half an eps, which is within tolerance, so the cell stays as it is and the
  // call returns false.
  EXPECT_FALSE(cell.ClipByPlane(V3(1, 0, 0), 1.0f - 0.5f * eps, 3, eps));
  EXPECT_TRUE(cell.ClipByPlane(V3(1, 0, 0), 0.25f, 3, eps));
  cell.Compact();
  EXPECT_NEAR(CellVolume(cell), 0.25, 1e-6);
  EXPECT_EQ(cell.FaceCount(), 6);
  // The old face at x = 1 is gone and the cut face comes last, so the count stays six and index 5
  // carries the seed passed to the clip.
  EXPECT_EQ(cell.FaceSeed(5), 3);
  ExpectWellFormed(cell, eps);

  // A slanted cut through a corner region adds a triangle.
  const V3 n = V3::Normalized(V3(1, 1, 1));
  // The plane is x + y + z = 2.05. Only the corner (0.25, 1, 1), with sum 2.25, lies beyond it, so
  // the cut leaves a triangle there.
  EXPECT_TRUE(cell.ClipByPlane(n, V3::Dot(n, V3(0.25f, 0.9f, 0.9f)), 4, eps));
  cell.Compact();
  EXPECT_EQ(cell.FaceCount(), 7);
  ExpectWellFormed(cell, eps);
  // On the edge y = z = 1 the cut meets x = 2.05 - 2 = 0.05, and that new corner is now the
  // farthest from the origin.
  EXPECT_NEAR(cell.Radius(V3(0, 0, 0)), V3::Length(V3(0.05f, 1.0f, 1.0f)), 1e-4f);

  // This keeps x >= 2 while the cell ends at 0.25, so nothing is left. Removing the whole cell
  // still counts as a cut.
  EXPECT_TRUE(cell.ClipByPlane(V3(-1, 0, 0), -2.0f, 5, eps));
  EXPECT_TRUE(cell.Empty());
}

TEST(VoronoiCell, PlaneBasisIsRightHanded) {
  for (const V3& raw :
       {V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1), V3(0.7f, 0.7f, 0.1f), V3(-0.2f, 0.5f, -0.8f)}) {
    const V3 n = V3::Normalized(raw);
    V3 u;
    V3 v;
    PlaneBasis(n, u, v);
    EXPECT_NEAR(V3::Dot(u, n), 0.0f, 1e-6f);
    EXPECT_NEAR(V3::Length(u), 1.0f, 1e-6f);
    EXPECT_NEAR(V3::Length(v), 1.0f, 1e-6f);
    const V3 w = V3::Cross(u, v);
    EXPECT_NEAR(V3::Dot(w, n), 1.0f, 1e-5f);
  }
}

// The cells of random seeds fill the box exactly, each is well formed, and every corner is
// nearer to its own seed than to any other.
TEST(VoronoiCell, CellsOfRandomSeedsTileTheBox) {
  SeedRandom random(5);
  std::vector<V3> seeds(300);
  for (V3& s : seeds) s = V3(random.Next(), random.Next() * 2.0f, random.Next());
  const V3 lo(0, 0, 0);
  const V3 hi(1, 2, 1);
  SeedGrid grid;
  SeedGrid::Build(grid, seeds, lo, hi);
  // The tolerance grows with the box diagonal: sqrt(6) * 2e-6 is about 4.9e-6.
  const float eps = V3::Length(hi - lo) * 2e-6f;
  // The cell and the search are reused for all seeds, so each build must start afresh whatever the
  // last one left in them.
  VoronoiCell cell;
  NeighbourSearch search;
  double total = 0.0;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(seeds.size()); ++i) {
    ASSERT_TRUE(BuildVoronoiCell(i, seeds, grid, lo, hi, 0.0f, eps, cell, search));
    total += CellVolume(cell);
    ExpectWellFormed(cell, eps);
    for (const V3& corner : cell.Points()) {
      const float own = V3::Length(corner - seeds[static_cast<std::size_t>(i)]);
      // A corner between cells is equally far from several seeds, so ties are normal and rounding
      // may tip them either way; hence the slack.
      for (const V3& other : seeds) EXPECT_LE(own, V3::Length(corner - other) + 8 * eps);
    }
  }
  EXPECT_NEAR(total, 2.0, 1e-5);
}

}  // namespace
}  // namespace shc
