/*
 * Cuts generated meshes through the Blast library and checks the pieces, bonds, seeds and error
 * sentences that come back. Most successful cuts go through one shared checker, which measures the
 * geometry again and compares it with the stored numbers. Failures are injected through test hooks
 * and the noise amplitude is steered by an environment variable. Both outlive a single call, so
 * the fixture clears them around each test, and a hook must be armed just before the cut it is
 * meant for.
 */
#include "fracture/BlastRoad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

#include "fracture/BlastRng.h"
#include "fracture/blast/TestHooks.h"
#include "tests/fracture/TestMeshes.h"

namespace shc {
namespace {

class BlastRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    blast::test::Reset();
    unsetenv("SHC_BLASTAMP");
  }
  // Runs even when an ASSERT has left the test body early, so a set variable or an armed failure
  // cannot leak into the next test.
  void TearDown() override {
    blast::test::Reset();
    unsetenv("SHC_BLASTAMP");
  }
};

// The fixed seed makes the cut repeatable; cutter 1 is the road whose results carry seeds, while
// cutter 2 below returns none.
FractureSettings Voronoi(int pieces) {
  FractureSettings settings;
  settings.cutter = 1;
  settings.pieceCount = pieces;
  settings.seed = 5;
  return settings;
}

FractureSettings Slicing(int pieces) {
  FractureSettings settings;
  settings.cutter = 2;
  settings.pieceCount = pieces;
  settings.seed = 9;
  return settings;
}

double VolumeSum(const FractureResult& result) {
  double total = 0.0;
  for (const Piece& piece : result.pieces) total += piece.volume;
  return total;
}

// The tolerance is a share of the whole mesh, not of the piece, so tiny pieces are not held to a
// precision that floats cannot give. A mesh of volume 27 allows an error of 0.0027 for each piece
// and for the sum.
void ExpectSoundPieces(const FractureResult& result, double meshVolume) {
  for (std::size_t i = 0; i < result.pieces.size(); ++i) {
    const Piece& piece = result.pieces[i];
    const std::size_t faces = piece.triangles.size() / 3;
    EXPECT_TRUE(test::MeshClosed(piece.triangles)) << "piece " << i;
    EXPECT_EQ(piece.faceInterior.size(), faces);
    EXPECT_EQ(piece.faceNeighbour.size(), faces);
    EXPECT_EQ(piece.cornerUvw.size(), 3 * faces);
    EXPECT_EQ(piece.seedIndex, -1);
    EXPECT_NEAR(test::MeshVolume(piece.vertices, piece.triangles), piece.volume, 1e-4 * meshVolume);
  }
  EXPECT_NEAR(VolumeSum(result), meshVolume, 1e-4 * meshVolume);
  // Bonds are stored with the smaller index first, so a set of ordered pairs finds a bond listed
  // twice: the second insert returns false.
  std::set<std::pair<std::int32_t, std::int32_t>> pairs;
  for (const PieceBond& bond : result.bonds) {
    EXPECT_LT(bond.a, bond.b);
    EXPECT_GT(bond.area, 0.0f);
    EXPECT_TRUE(pairs.insert({bond.a, bond.b}).second) << bond.a << "-" << bond.b;
  }
  // Each face that names a neighbour must be backed by a bond. Piece 5 with neighbour 2 looks up
  // {2, 5}, the order used above; a piece naming itself would fail, since no valid bond has equal
  // ends. Negative neighbours mark faces with no piece behind them.
  for (std::size_t i = 0; i < result.pieces.size(); ++i) {
    for (std::int32_t n : result.pieces[i].faceNeighbour) {
      if (n < 0) continue;
      const std::int32_t a = std::min<std::int32_t>(n, static_cast<std::int32_t>(i));
      const std::int32_t b = std::max<std::int32_t>(n, static_cast<std::int32_t>(i));
      EXPECT_EQ(pairs.count({a, b}), 1u);
    }
  }
}

TEST_F(BlastRoad, RngIsTheLinearCongruentialStep) {
  Rng rng(0);
  // Seed 0 gives the starting state 1, so one step yields 1664525 + 1013904223 = 1015568748.
  // Dropping the low 8 bits leaves 3967065, and dividing by 2^24 gives about 0.2365. A 24-bit
  // integer fits a float exactly, which is why exact equality can be asked for.
  EXPECT_EQ(rng.getRandomValue(), static_cast<float>((1664525u + 1013904223u) >> 8) / 16777216.0f);
  Rng a(42);
  Rng b(7);
  b.seed(42);
  // The seed is scrambled in unsigned arithmetic that wraps at 2^32; signed integers would
  // overflow here. Seeding through the constructor and through seed() must lead to the same
  // sequence.
  std::uint32_t s = 1u - 42u * 1640531535u;
  for (int i = 0; i < 5; ++i) {
    s = s * 1664525u + 1013904223u;
    const float expected = static_cast<float>(s >> 8) / 16777216.0f;
    EXPECT_EQ(a.getRandomValue(), expected);
    EXPECT_EQ(b.getRandomValue(), expected);
  }
}

TEST_F(BlastRoad, FailuresHaveTheirSentences) {
  const FractureMesh box = test::BoxMesh(V3(0, 0, 0), V3(4, 4, 4));
  FractureMesh badIndex = box;
  badIndex.triangles[4] = 99;
  struct Case {
    const char* text;
    FractureMesh mesh;
    FractureSettings settings;
    // A plain function pointer is enough because the lambdas capture nothing; cases that need no
    // injected failure pass an empty one.
    void (*inject)();
  };
  const Case cases[] = {
      {"Nothing to cut: the object has no faces.", FractureMesh(), Voronoi(8), [] {}},
      {"Blast could not read the mesh.", badIndex, Voronoi(8), [] {}},
      {"Blast could not start.", box, Voronoi(8), [] { blast::test::FailNextToolCreate(); }},
      {"Blast: the mesh is not closed (it needs a watertight object).", test::OpenBoxMesh(),
       Voronoi(8), [] {}},
      {"Blast: no seeds inside the object.", box, Voronoi(1), [] {}},
      {"Blast could not cut the object (code -7).", box, Slicing(8),
       [] { blast::test::FailNextFracture(-7); }},
      {"Blast produced no pieces.", box, Voronoi(8), [] { blast::test::FailNextFracture(0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    c.inject();
    FractureResult result;
    // Stale pieces are put in first, so the check for an empty result proves that a failed cut
    // clears what the caller handed in.
    result.pieces.resize(3);
    std::string error;
    EXPECT_FALSE(FractureWithBlast(c.mesh, c.settings, result, error));
    EXPECT_EQ(error, c.text);
    EXPECT_TRUE(result.pieces.empty());
    // Disarms a failure that the cut did not use up, so it cannot strike the next case.
    blast::test::Reset();
  }
}

TEST_F(BlastRoad, VoronoiPiecesAreWeldedClosedAndFillTheMesh) {
  const struct {
    const char* name;
    FractureMesh mesh;
    int pieces;
  } cases[] = {
      {"box", test::BoxMesh(V3(-1, 0, 2), V3(3, 2, 5)), 12},
      {"sphere", test::SphereMesh(V3(0, 0, 0), 2.0f, 10, 16), 20},
      {"U", test::UShapeMesh(2.0f), 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FractureResult result;
    std::string error;
    ASSERT_TRUE(FractureWithBlast(c.mesh, Voronoi(c.pieces), result, error)) << error;
    // A cell may yield no piece of its own, so only half the requested count is demanded, while
    // the seed count must match exactly: 20 seeds for the sphere, but 10 pieces suffice.
    EXPECT_GE(result.pieces.size(), static_cast<std::size_t>(c.pieces) / 2);
    EXPECT_EQ(result.seeds.size(), static_cast<std::size_t>(c.pieces));
    EXPECT_FALSE(result.bonds.empty());
    ExpectSoundPieces(result, test::MeshVolume(c.mesh.positions, c.mesh.triangles));
    for (const Piece& piece : result.pieces) {
      for (std::size_t f = 0; f < piece.faceInterior.size(); ++f) {
        // Checked in both directions: cut faces carry material 1 and the original surface never
        // does.
        EXPECT_EQ(piece.faceMaterial[f] == 1, piece.faceInterior[f] == 1);
      }
    }
  }
}

TEST_F(BlastRoad, SlicingCountsFollowTheCells) {
  const struct {
    const char* name;
    FractureMesh mesh;
    int pieceCount;
    std::size_t pieces;
  } cases[] = {
      // A 10 x 1 x 1 bar: cells of 1 give nine slices along x and none across.
      {"bar of 10", test::BoxMesh(V3(0, 0, 0), V3(10, 1, 1)), 10, 10},
      // One or two pieces both divide by two: cells of cbrt(5), six slabs.
      {"bar of 1", test::BoxMesh(V3(0, 0, 0), V3(10, 1, 1)), 1, 6},
      {"bar of 2", test::BoxMesh(V3(0, 0, 0), V3(10, 1, 1)), 2, 6},
      {"cube of 27", test::BoxMesh(V3(0, 0, 0), V3(3, 3, 3)), 27, 27},
      {"cube of 8", test::BoxMesh(V3(-1, -1, -1), V3(1, 1, 1)), 8, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FractureResult result;
    std::string error;
    ASSERT_TRUE(FractureWithBlast(c.mesh, Slicing(c.pieceCount), result, error)) << error;
    // The cell edge is the cube root of volume over count. The cube of 27 has cbrt(27 / 27) = 1,
    // so three cells per axis and 27 pieces; the bar of 2 has cbrt(10 / 2) = 1.71, and 10 / 1.71 =
    // 5.85 gives six slabs.
    EXPECT_EQ(result.pieces.size(), c.pieces);
    EXPECT_TRUE(result.seeds.empty());
    ExpectSoundPieces(result, test::MeshVolume(c.mesh.positions, c.mesh.triangles));
  }
}

TEST_F(BlastRoad, NoisySurfacesFitAndTheAmplitudeCanBeTurnedOff) {
  const FractureMesh cube = test::BoxMesh(V3(0, 0, 0), V3(3, 3, 3));
  FractureSettings settings = Slicing(27);
  settings.roughness = 1.0f;
  FractureResult noisy;
  std::string error;
  ASSERT_TRUE(FractureWithBlast(cube, settings, noisy, error)) << error;
  ExpectSoundPieces(noisy, 27.0);
  // Some cut vertex left its plane: the slab coordinates are no longer all on planes that cross
  // the whole cube. Compare with the flat cut of the same seed.
  setenv("SHC_BLASTAMP", "0", 1);
  FractureResult flat;
  ASSERT_TRUE(FractureWithBlast(cube, settings, flat, error)) << error;
  ExpectSoundPieces(flat, 27.0);
  ASSERT_EQ(flat.pieces.size(), noisy.pieces.size());
  std::size_t flatFaces = 0;
  std::size_t noisyFaces = 0;
  for (std::size_t i = 0; i < flat.pieces.size(); ++i) {
    // These totals count triangle corners, three per face. Both sides are scaled alike, so the
    // comparison still tells which cut has more faces.
    flatFaces += flat.pieces[i].triangles.size();
    noisyFaces += noisy.pieces[i].triangles.size();
  }
  EXPECT_GT(noisyFaces, flatFaces);
  // The same seed gives the same pieces.
  unsetenv("SHC_BLASTAMP");
  FractureResult again;
  ASSERT_TRUE(FractureWithBlast(cube, settings, again, error)) << error;
  ASSERT_EQ(again.pieces.size(), noisy.pieces.size());
  for (std::size_t i = 0; i < again.pieces.size(); ++i) {
    EXPECT_EQ(again.pieces[i].triangles, noisy.pieces[i].triangles);
    EXPECT_EQ(again.pieces[i].volume, noisy.pieces[i].volume);
  }
  // Text that is not a number leaves the amplitude alone.
  setenv("SHC_BLASTAMP", "loud", 1);
  FractureResult ignored;
  ASSERT_TRUE(FractureWithBlast(cube, settings, ignored, error)) << error;
  ASSERT_EQ(ignored.pieces.size(), noisy.pieces.size());
  EXPECT_EQ(ignored.pieces[0].triangles, noisy.pieces[0].triangles);
}

TEST_F(BlastRoad, SeedsFollowThePatternAndTheStretch) {
  const FractureMesh bar = test::BoxMesh(V3(0, 0, 0), V3(12, 2, 2));
  FractureSettings settings = Voronoi(30);
  settings.mode = 4;
  std::vector<V3> seeds;
  BlastSeeds(bar, settings, seeds);
  ASSERT_EQ(seeds.size(), 30u);
  for (const V3& s : seeds) {
    EXPECT_GE(s.x, 0.0f);
    EXPECT_LE(s.x, 12.0f);
    EXPECT_GE(s.y, 0.0f);
    EXPECT_LE(s.y, 2.0f);
  }
  // The vector still holds the 30 seeds of the call above, so this also shows that a mesh without
  // faces empties the output.
  BlastSeeds(FractureMesh(), settings, seeds);
  EXPECT_TRUE(seeds.empty());
}

}  // namespace
}  // namespace shc
