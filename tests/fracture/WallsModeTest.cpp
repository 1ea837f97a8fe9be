/*
 * Breaks simple meshes into wall slabs with FractureWalls and checks the pieces, seeds, bonds and
 * error sentences that come back. Most tests use a cube of side 4 whose walls are 0.25 thick, so a
 * piece can be traced to its wall from its vertices alone. The wall number found that way then
 * tells whether a bond stays inside one wall or crosses an edge. Other tests compare thread
 * counts, make one wall fail through a test hook, and fold a narrow strip to see when it becomes a
 * wall of its own.
 */
#include "fracture/WallsMode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "fracture/FractureObject.h"
#include "fracture/blast/TestHooks.h"
#include "tests/fracture/TestMeshes.h"

namespace shc {
namespace {

// WallOf measures depth from 0 and from this value, so it works just for a cube that spans 0 to
// kSide on each axis.
constexpr float kSide = 4.0f;

// Runs differ in thread count alone unless a test changes a field, and the fixed seed makes two
// runs comparable.
FractureSettings WallSettings(int threads) {
  FractureSettings settings;
  settings.mode = 5;
  settings.wallPieceSize = 2.0f;
  settings.wallThickness = 0.25f;
  settings.threads = threads;
  settings.seed = 3;
  return settings;
}

// The face of the box whose slab holds every vertex of the piece: 2 * axis + side, or -1.
int WallOf(const Piece& piece) {
  int found = -1;
  const std::vector<V3> vertices = test::WorldVertices(piece);
  for (int axis = 0; axis < 3; ++axis) {
    for (int side = 0; side < 2; ++side) {
      bool all = true;
      for (const V3& v : vertices) {
        // Depth is measured inwards from the face: a vertex at x = 3.9 is 3.9 deep from side 0 but
        // 0.1 deep from side 1.
        const float depth = side == 0 ? v[axis] : kSide - v[axis];
        if (depth < -1e-3f || depth > 0.25f + 1e-3f) all = false;
      }
      if (all) {
        // A piece small enough to fit the slabs of two walls, near an edge of the box, has no
        // single answer and gives -1.
        if (found >= 0) return -1;
        found = 2 * axis + side;
      }
    }
  }
  return found;
}

// Compares coordinates and areas exactly, without tolerance, because the thread count must not
// change even the rounding. Sizes are compared first, so that indexing b with a's indices stays in
// range.
bool SameResult(const FractureResult& a, const FractureResult& b) {
  if (a.pieces.size() != b.pieces.size() || a.bonds.size() != b.bonds.size()) return false;
  for (std::size_t i = 0; i < a.pieces.size(); ++i) {
    const Piece& p = a.pieces[i];
    const Piece& q = b.pieces[i];
    if (p.triangles != q.triangles || p.vertices.size() != q.vertices.size()) return false;
    for (std::size_t v = 0; v < p.vertices.size(); ++v) {
      if (p.vertices[v].x != q.vertices[v].x || p.vertices[v].y != q.vertices[v].y ||
          p.vertices[v].z != q.vertices[v].z) {
        return false;
      }
    }
    if (p.seedIndex != q.seedIndex || p.faceNeighbour != q.faceNeighbour) return false;
  }
  for (std::size_t i = 0; i < a.bonds.size(); ++i) {
    if (a.bonds[i].a != b.bonds[i].a || a.bonds[i].b != b.bonds[i].b ||
        a.bonds[i].area != b.bonds[i].area) {
      return false;
    }
  }
  return true;
}

TEST(WallsMode, ClosedBoxGivesSixWallsBondedAlongTheirEdges) {
  const FractureMesh box = test::BoxMesh(V3(0, 0, 0), V3(kSide, kSide, kSide));
  FractureResult result;
  std::string error;
  ASSERT_TRUE(FractureWalls(box, WallSettings(1), result, error)) << error;
  EXPECT_TRUE(error.empty());
  EXPECT_EQ(result.failedWalls, 0);
  EXPECT_TRUE(result.closed);

  std::vector<int> wall(result.pieces.size());
  std::set<int> walls;
  for (std::size_t i = 0; i < result.pieces.size(); ++i) {
    const Piece& piece = result.pieces[i];
    EXPECT_TRUE(test::MeshClosed(piece.triangles)) << "piece " << i;
    EXPECT_GT(piece.volume, 0.0f);
    wall[i] = WallOf(piece);
    ASSERT_GE(wall[i], 0) << "piece " << i;
    walls.insert(wall[i]);
    // Seed indices name the merged seeds: each piece's seed lies in its own slab.
    ASSERT_GE(piece.seedIndex, 0);
    ASSERT_LT(static_cast<std::size_t>(piece.seedIndex), result.seeds.size());
    const V3 seed = result.seeds[static_cast<std::size_t>(piece.seedIndex)];
    const int axis = wall[i] / 2;
    const float depth = wall[i] % 2 == 0 ? seed[axis] : kSide - seed[axis];
    // Seeds lie in the middle of the slab, at 0.25 / 2 = 0.125 from the outer face.
    EXPECT_NEAR(depth, 0.125f, 1e-3f);
  }
  EXPECT_EQ(walls.size(), 6u);
  // Twelve pieces are two per wall on average, so this fails if each wall stayed whole.
  EXPECT_GE(result.pieces.size(), 12u);

  std::set<std::pair<int, int>> bonded;
  for (const PieceBond& bond : result.bonds) {
    // The strict order rules out a piece bonded to itself, and lets the set below catch the same
    // pair listed twice.
    ASSERT_LT(bond.a, bond.b);
    const int wa = wall[static_cast<std::size_t>(bond.a)];
    const int wb = wall[static_cast<std::size_t>(bond.b)];
    if (wa == wb) continue;
    // Opposite faces share no edge: never bonded.
    EXPECT_NE(wa / 2, wb / 2) << wa << " " << wb;
    bonded.insert({std::min(wa, wb), std::max(wa, wb)});
    // A bond across an edge gets half of thickness times piece size, 0.25 * 2 * 0.5 = 0.25,
    // whichever two pieces meet.
    EXPECT_NEAR(bond.area, 0.25f * 2.0f * 0.5f, 1e-6f);
  }
  // Six walls form 15 pairs, and 12 remain without the three opposite ones.
  EXPECT_EQ(bonded.size(), 12u);  // every edge of the box
  std::set<std::pair<std::int32_t, std::int32_t>> unique;
  for (const PieceBond& bond : result.bonds) EXPECT_TRUE(unique.insert({bond.a, bond.b}).second);
}

TEST(WallsMode, SameResultForAnyThreadCount) {
  const FractureMesh box = test::BoxMesh(V3(0, 0, 0), V3(kSide, kSide, kSide));
  FractureResult one;
  std::string error;
  ASSERT_TRUE(FractureWalls(box, WallSettings(1), one, error)) << error;
  // Fifteen threads are more than the six walls, so the case of workers without a wall of their
  // own is covered too.
  for (int threads : {4, 15}) {
    FractureResult many;
    ASSERT_TRUE(FractureWalls(box, WallSettings(threads), many, error)) << error;
    EXPECT_TRUE(SameResult(one, many)) << threads << " threads";
  }
}

TEST(WallsMode, SmallWallGetsOneSeedAndFailuresHaveSentences) {
  // One triangle much smaller than the seed spacing: a single piece at its slab's centre.
  FractureMesh tiny;
  tiny.positions = {V3(0, 0, 0), V3(0.5f, 0, 0), V3(0, 0.5f, 0)};
  tiny.triangles = {0, 1, 2};
  FractureSettings settings = WallSettings(1);
  settings.wallPieceSize = 10.0f;
  FractureResult result;
  std::string error;
  ASSERT_TRUE(FractureWalls(tiny, settings, result, error)) << error;
  ASSERT_EQ(result.pieces.size(), 1u);
  ASSERT_EQ(result.seeds.size(), 1u);
  // The triangle winds counter-clockwise seen from above, so its normal is +z and the slab reaches
  // down from z = 0, with its centre at -0.125.
  EXPECT_NEAR(result.seeds[0].z, -0.125f, 1e-5f);
  EXPECT_TRUE(result.bonds.empty());

  FractureMesh none;
  EXPECT_FALSE(FractureWalls(none, settings, result, error));
  EXPECT_EQ(error, "The object has no faces to break.");
  FractureMesh flat;
  // The three points lie on one line. The mesh has a face, so it gets past the first check, but
  // with no area it yields no piece and a different sentence.
  flat.positions = {V3(0, 0, 0), V3(1, 0, 0), V3(2, 0, 0)};
  flat.triangles = {0, 1, 2};
  EXPECT_FALSE(FractureWalls(flat, settings, result, error));
  EXPECT_EQ(error, "The cut produced no pieces.");
  // The first call filled this result with a piece, which must not survive the failed calls.
  EXPECT_TRUE(result.pieces.empty());
}

TEST(WallsMode, AWallWhoseCutFailsIsReported) {
  // Each wall is cut by slicing; the first wall's cut is made to fail.
  const FractureMesh box = test::BoxMesh(V3(0, 0, 0), V3(kSide, kSide, kSide));
  FractureSettings settings = WallSettings(1);
  settings.cutter = 2;
  FractureResult all;
  std::string error;
  ASSERT_TRUE(FractureWalls(box, settings, all, error)) << error;
  // Armed after the reference run, which would otherwise use up the failure. With one thread, the
  // first wall to be cut takes it.
  blast::test::FailNextFracture(-5);
  FractureResult some;
  // A partial failure still returns true, so a caller has to look at failedWalls or the error text
  // to notice it.
  ASSERT_TRUE(FractureWalls(box, settings, some, error));
  blast::test::Reset();
  EXPECT_EQ(some.failedWalls, 1);
  EXPECT_EQ(error,
            "1 of 6 walls could not be cut; the first said: Blast could not cut the object (code "
            "-5).");
  EXPECT_GT(some.pieces.size(), 0u);
  EXPECT_LT(some.pieces.size(), all.pieces.size());
  for (const Piece& piece : some.pieces) EXPECT_TRUE(test::MeshClosed(piece.triangles));
}

TEST(WallsMode, SliversJoinTheirWall) {
  // A 4 x 4 square in z = 0 with a strip 0.2 wide along one side, folded up by 20 degrees: its
  // area is below a quarter cell, so it joins the square's wall and every seed lies on the one
  // mid-plane of that wall.
  FractureMesh mesh;
  const float angle = 20.0f * 3.14159265f / 180.0f;
  // The strip's outer edge lies about 0.188 further out and 0.068 higher than the fold.
  const float run = 0.2f * std::cos(angle);
  const float lift = 0.2f * std::sin(angle);
  mesh.positions = {V3(0, 0, 0), V3(4, 0, 0),          V3(4, 4, 0),
                    V3(0, 4, 0), V3(4 + run, 0, lift), V3(4 + run, 4, lift)};
  // The strip's triangles reuse corners 1 and 2 of the square, so both parts are joined along the
  // fold.
  mesh.triangles = {0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2};
  FractureSettings settings = WallSettings(1);
  FractureResult result;
  std::string error;
  ASSERT_TRUE(FractureWalls(mesh, settings, result, error)) << error;
  // The expected normal is the area-weighted mean: 16 for the square along z, and 0.2 * 4 = 0.8
  // for the strip along its tilted normal.
  const V3 n = V3::Normalized(V3(0, 0, 16.0f) + V3(-std::sin(angle), 0, std::cos(angle)) * 0.8f);
  ASSERT_GE(result.seeds.size(), 2u);
  // The merged normal tilts the plane by about 0.065 at x = 4, far more than the tolerance, so
  // seeds on the square's own mid-plane would fail.
  for (const V3& seed : result.seeds) EXPECT_NEAR(V3::Dot(n, seed), -0.125f, 1e-4f);

  // Widened to 1.2, the strip is a wall of its own and gets seeds off that plane.
  const float wide = 1.2f;
  // The strip's area rises from 0.8 to 4.8, from below a quarter of a 2 by 2 cell to well above
  // it.
  mesh.positions[4] = V3(4 + wide * std::cos(angle), 0, wide * std::sin(angle));
  mesh.positions[5] = V3(4 + wide * std::cos(angle), 4, wide * std::sin(angle));
  ASSERT_TRUE(FractureWalls(mesh, settings, result, error)) << error;
  int off = 0;
  // The square's own seeds sit at z = -0.125, so a seed away from that height must belong to the
  // folded strip.
  for (const V3& seed : result.seeds) off += std::fabs(seed.z + 0.125f) > 1e-3f ? 1 : 0;
  EXPECT_GT(off, 0);
}

}  // namespace
}  // namespace shc
