// Properties every cut of the standard closed meshes must have.
#include "fracture/FractureObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "fracture/PreparedMesh.h"
#include "tests/fracture/TestMeshes.h"

namespace shc {
namespace {

// The convex flag selects the scenes in which a cell cannot fall apart into several pieces.
struct Scene {
  const char* name;
  FractureMesh mesh;
  int pieces;
  bool convex;
};

std::vector<Scene> StandardScenes() {
  return {{"cube", test::BoxMesh(V3(0, 0, 2), V3(10, 10, 12)), 60, true},
          {"sphere", test::SphereMesh(V3(0.5f, -1, 3), 2.0f, 16, 24), 40, true},
          {"torus", test::TorusMesh(2.0f, 0.6f, 32, 16), 40, false},
          {"ushape", test::UShapeMesh(1.0f), 30, false}};
}

// EXPECT is used because ASSERT needs a function returning void. After a failed cut the caller
// therefore goes on with whatever the result holds, and tests that need pieces assert that
// themselves.
FractureResult Cut(const FractureMesh& mesh, FractureSettings settings) {
  FractureResult result;
  std::string error;
  EXPECT_TRUE(FractureObject(mesh, settings, result, error)) << error;
  return result;
}

// The parameter is an index into StandardScenes. The cut is made afresh for each test, and the
// prepared mesh is kept for its diagonal, from which the geometric tolerances are derived.
class StandardMeshes : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    scene_ = StandardScenes()[static_cast<std::size_t>(GetParam())];
    FractureSettings settings;
    settings.pieceCount = scene_.pieces;
    settings.seed = 3;
    result_ = Cut(scene_.mesh, settings);
    PrepareMesh(scene_.mesh, prepared_);
  }

  Scene scene_;
  FractureResult result_;
  PreparedMesh prepared_;
};

TEST_P(StandardMeshes, PiecesAreClosedAndFillTheObject) {
  ASSERT_FALSE(result_.pieces.empty());
  EXPECT_TRUE(result_.closed);
  EXPECT_EQ(result_.openPieces, 0);
  // Two sums guard two things: the first measures the triangles after they are moved back to the
  // world, the second adds the volumes stored with the pieces. For the cube of edge 10 both must
  // come within 0.1 of 1000.
  double volume = 0.0;
  double frameVolume = 0.0;
  for (const Piece& piece : result_.pieces) {
    EXPECT_TRUE(test::MeshClosed(piece.triangles)) << scene_.name << " seed " << piece.seedIndex;
    volume += test::MeshVolume(test::WorldVertices(piece), piece.triangles);
    frameVolume += piece.volume;
    EXPECT_EQ(piece.faceNeighbour.size() * 3, piece.triangles.size());
    EXPECT_EQ(piece.faceInterior.size() * 3, piece.triangles.size());
    EXPECT_EQ(piece.cornerUvw.size(), piece.triangles.size());
  }
  const double expected = test::MeshVolume(scene_.mesh.positions, scene_.mesh.triangles);
  EXPECT_NEAR(volume, expected, 1e-4 * expected) << scene_.name;
  EXPECT_NEAR(frameVolume, expected, 1e-4 * expected) << scene_.name;
}

TEST_P(StandardMeshes, PiecesLieInTheirMassFrames) {
  for (const Piece& piece : result_.pieces) {
    // The centroid of the local vertices' solid is the origin.
    double sum[3] = {0, 0, 0};
    double volume = 0;
    for (std::size_t t = 0; t < piece.triangles.size(); t += 3) {
      const V3& a = piece.vertices[static_cast<std::size_t>(piece.triangles[t])];
      const V3& b = piece.vertices[static_cast<std::size_t>(piece.triangles[t + 1])];
      const V3& c = piece.vertices[static_cast<std::size_t>(piece.triangles[t + 2])];
      // Signed volume of the tetrahedron from the origin to the triangle. Parts outside the solid
      // cancel, so this works wherever the origin lies. The tetrahedron's centroid is (a + b + c +
      // 0) / 4, hence the division by 4 below.
      const double k = static_cast<double>(V3::Dot(a, V3::Cross(b, c))) / 6.0;
      volume += k;
      for (int i = 0; i < 3; ++i) sum[i] += k * (a[i] + b[i] + c[i]) / 4.0;
    }
    // The edge of a cube of equal volume serves as the length scale: a piece of volume 8 may have
    // its centroid 0.002 from the origin.
    const double size = std::cbrt(volume);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(sum[i] / volume, 0.0, 1e-3 * size);
    EXPECT_GT(piece.inertia.x, 0.0f);
    // The box is given in the piece's own frame, so the local vertices are compared without moving
    // them.
    for (const V3& v : piece.vertices) {
      EXPECT_GE(v.x, piece.boxMin.x);
      EXPECT_LE(v.z, piece.boxMax.z);
    }
  }
}

TEST_P(StandardMeshes, BondsAreUniqueAndSeenAlikeFromBothSides) {
  ASSERT_FALSE(result_.bonds.empty());
  std::set<std::pair<int, int>> pairs;
  const float eps = prepared_.diagonal * 2e-6f;
  for (const PieceBond& bond : result_.bonds) {
    EXPECT_LT(bond.a, bond.b);
    EXPECT_TRUE(pairs.insert({bond.a, bond.b}).second) << "bond twice";
    EXPECT_FLOAT_EQ(bond.strength, 1.0f);
    // The shared area from b's side: b's cut faces towards a's seed.
    const Piece& a = result_.pieces[static_cast<std::size_t>(bond.a)];
    const Piece& b = result_.pieces[static_cast<std::size_t>(bond.b)];
    // Adds up the areas of the faces that name the given piece as neighbour. Neighbours are piece
    // indices here, not seed indices, so bond.a and bond.b can be passed directly.
    auto areaTowards = [](const Piece& piece, std::int32_t neighbour) {
      const std::vector<V3> world = test::WorldVertices(piece);
      double area = 0;
      for (std::size_t f = 0; f < piece.faceNeighbour.size(); ++f) {
        if (piece.faceNeighbour[f] != neighbour) continue;
        const V3& p = world[static_cast<std::size_t>(piece.triangles[3 * f])];
        const V3& q = world[static_cast<std::size_t>(piece.triangles[3 * f + 1])];
        const V3& r = world[static_cast<std::size_t>(piece.triangles[3 * f + 2])];
        area += 0.5 * V3::Length(V3::Cross(q - p, r - p));
      }
      return area;
    };
    const double fromA = areaTowards(a, bond.b);
    const double fromB = areaTowards(b, bond.a);
    EXPECT_NEAR(fromA, bond.area, 1e-3 * bond.area + 1e-9);
    // The two sides are cut separately and may differ by slivers. The term in eps squared keeps
    // very small contacts from failing on the relative tolerance alone.
    EXPECT_NEAR(fromB, fromA, 1e-3 * fromA + 100 * eps * eps) << scene_.name;
    // The centroid lies on the bisector plane of the two seeds.
    const V3& sa = result_.seeds[static_cast<std::size_t>(a.seedIndex)];
    const V3& sb = result_.seeds[static_cast<std::size_t>(b.seedIndex)];
    const V3 n = V3::Normalized(sb - sa);
    // The midpoint of the seeds lies on the bisector and n is its normal, so the dot product is
    // the centroid's distance from that plane.
    EXPECT_NEAR(V3::Dot(n, bond.centroid - (sa + sb) * 0.5f), 0.0f, 50 * eps) << scene_.name;
  }
}

// Tests the defining property of a Voronoi cell by brute force, without using the cutter's own
// planes. Vertices on a shared face are equally far from both seeds, so the slack of 20 eps is
// needed there. ASSERT stops at the first bad vertex instead of reporting thousands.
TEST_P(StandardMeshes, EveryPieceVertexIsNearestToItsOwnSeed) {
  const float eps = prepared_.diagonal * 2e-6f;
  for (const Piece& piece : result_.pieces) {
    const V3& own = result_.seeds[static_cast<std::size_t>(piece.seedIndex)];
    for (const V3& v : test::WorldVertices(piece)) {
      const float mine = V3::Length(v - own);
      for (const V3& other : result_.seeds) {
        ASSERT_LE(mine, V3::Length(v - other) + 20 * eps) << scene_.name;
      }
    }
  }
}

// Smoothing group 0 keeps cut faces from being shaded together with the original surface.
TEST_P(StandardMeshes, InteriorFacesCarryTheCutsMaterial) {
  for (const Piece& piece : result_.pieces) {
    for (std::size_t f = 0; f < piece.faceInterior.size(); ++f) {
      if (piece.faceInterior[f] == 1) {
        EXPECT_EQ(piece.faceMaterial[f], 1);
        EXPECT_EQ(piece.faceSmoothing[f], 0);
      }
    }
  }
}

// The values must stay within the list in StandardScenes: a new scene needs its index added here,
// and an index past the end would read outside the vector.
INSTANTIATE_TEST_SUITE_P(Cut, StandardMeshes, ::testing::Values(0, 1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // The scene name becomes part of the test name, so it must be unique
                           // and made of letters, digits or underscores.
                           return std::string(
                               StandardScenes()[static_cast<std::size_t>(info.param)].name);
                         });

// On a convex object each cell makes one piece, so the piece across a cut face sees this one
// across a face of its own.
TEST(FractureObject, FaceNeighboursAreReciprocalOnConvexObjects) {
  for (const Scene& scene : StandardScenes()) {
    if (!scene.convex) continue;
    FractureSettings settings;
    settings.pieceCount = scene.pieces;
    const FractureResult result = Cut(scene.mesh, settings);
    for (std::size_t i = 0; i < result.pieces.size(); ++i) {
      const Piece& piece = result.pieces[i];
      for (std::size_t f = 0; f < piece.faceNeighbour.size(); ++f) {
        // Faces of the original surface have nothing behind them and must say -1; each remaining
        // face must name a real piece.
        if (piece.faceInterior[f] == 0) {
          EXPECT_EQ(piece.faceNeighbour[f], -1);
          continue;
        }
        const std::int32_t other = piece.faceNeighbour[f];
        ASSERT_GE(other, 0) << scene.name;
        const Piece& back = result.pieces[static_cast<std::size_t>(other)];
        bool found = false;
        for (std::int32_t n : back.faceNeighbour) {
          found = found || n == static_cast<std::int32_t>(i);
        }
        EXPECT_TRUE(found) << scene.name << ": " << i << " -> " << other;
      }
    }
  }
}

// Bitwise comparison of two results.
bool SameResult(const FractureResult& a, const FractureResult& b) {
  // Sizes are compared first so that memcmp never reads past the shorter array, and empty arrays
  // are skipped because their data pointer may be null. Comparing bytes is stricter than ==: 0.0
  // and -0.0 count as different.
  auto same = [](const auto& x, const auto& y) {
    return x.size() == y.size() &&
           (x.empty() || std::memcmp(x.data(), y.data(), sizeof(x[0]) * x.size()) == 0);
  };
  if (a.pieces.size() != b.pieces.size() || !same(a.seeds, b.seeds)) return false;
  if (a.bonds.size() != b.bonds.size()) return false;
  for (std::size_t i = 0; i < a.bonds.size(); ++i) {
    if (std::memcmp(&a.bonds[i], &b.bonds[i], sizeof(PieceBond)) != 0) return false;
  }
  // Pieces are compared index by index, so the same pieces in another order count as different. A
  // field added to Piece takes part only once it is listed here.
  for (std::size_t i = 0; i < a.pieces.size(); ++i) {
    const Piece& p = a.pieces[i];
    const Piece& q = b.pieces[i];
    if (std::memcmp(&p.position, &q.position, sizeof(V3)) != 0 ||
        std::memcmp(p.rotation, q.rotation, sizeof(p.rotation)) != 0 || p.volume != q.volume ||
        std::memcmp(&p.inertia, &q.inertia, sizeof(V3)) != 0 || p.seedIndex != q.seedIndex ||
        p.group != q.group || !same(p.vertices, q.vertices) || !same(p.triangles, q.triangles) ||
        !same(p.faceMaterial, q.faceMaterial) || !same(p.faceSmoothing, q.faceSmoothing) ||
        !same(p.cornerUvw, q.cornerUvw) || !same(p.faceInterior, q.faceInterior) ||
        !same(p.faceNeighbour, q.faceNeighbour)) {
      return false;
    }
  }
  return true;
}

TEST(FractureObject, OutputIsTheSameOnAnyThreadCount) {
  for (const Scene& scene : StandardScenes()) {
    FractureSettings settings;
    settings.pieceCount = scene.pieces;
    settings.seed = 11;
    // Grouping is switched on so that the group numbers are covered by the comparison too.
    settings.groupMode = 1;
    settings.groupRadius = 1.5f;
    settings.threads = 1;
    const FractureResult one = Cut(scene.mesh, settings);
    for (int threads : {4, 15}) {
      settings.threads = threads;
      EXPECT_TRUE(SameResult(one, Cut(scene.mesh, settings))) << scene.name << " on " << threads;
    }
    // A second run on one thread would reveal state carried over from the cuts in between. The
    // other seed then shows that the comparison can fail at all.
    settings.threads = 1;
    EXPECT_TRUE(SameResult(one, Cut(scene.mesh, settings))) << scene.name << " again";
    settings.seed = 12;
    EXPECT_FALSE(SameResult(one, Cut(scene.mesh, settings))) << scene.name << " other seed";
  }
}

}  // namespace
}  // namespace shc
