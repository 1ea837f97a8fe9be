// Every cutting road over a table of meshes a user would bring, judged by one validator.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "fracture/FractureObject.h"
#include "fracture/blast/TestHooks.h"
#include "tests/fracture/PieceValidator.h"
#include "tests/fracture/TestMeshes.h"

namespace shc {
namespace {

struct MeshCase {
  const char* name;
  FractureMesh mesh;
  bool closed;  ///< a closed volume once welded
};

FractureMesh Translated(FractureMesh mesh, const V3& by) {
  for (V3& p : mesh.positions) p = p + by;
  return mesh;
}

// A closed cube with degenerate faces mixed in: a duplicate of every vertex, a face whose
// corners are one point, a face with two equal corners, and a zero-area sliver along an edge
// whose neighbour is split at the sliver's middle corner, so the mesh stays closed.
FractureMesh DegenerateCube() {
  FractureMesh mesh = test::BoxMesh(V3(0, 0, 0), V3(1, 1, 1));
  const std::int32_t n = static_cast<std::int32_t>(mesh.positions.size());
  for (std::int32_t i = 0; i < n; ++i) mesh.positions.push_back(mesh.positions[i]);
  for (std::size_t t = 0; t < mesh.triangles.size(); t += 6) mesh.triangles[t] += n;
  // The face (0, 1, 5) of the y = 0 side becomes two faces meeting at the middle of edge 0-1.
  mesh.positions.push_back(V3(0.5f, 0.0f, 0.0f));
  const std::int32_t mid = static_cast<std::int32_t>(mesh.positions.size()) - 1;
  for (std::size_t t = 0; t < mesh.triangles.size(); t += 3) {
    const std::int32_t a = mesh.triangles[t] % n, b = mesh.triangles[t + 1],
                       c = mesh.triangles[t + 2];
    if (a == 0 && b == 1 && c == 5) {
      mesh.triangles[t + 1] = mid;
      mesh.triangles.insert(mesh.triangles.end(), {mid, 1, 5});
      break;
    }
  }
  mesh.triangles.insert(mesh.triangles.end(), {1, mid, 0, 2, 2, 3, 5, 5 + n, 5});
  return mesh;
}

std::vector<MeshCase> Meshes() {
  std::vector<MeshCase> meshes;
  meshes.push_back({"unit cube", test::BoxMesh(V3(0, 0, 0), V3(1, 1, 1)), true});
  meshes.push_back({"1000:1 slab", test::BoxMesh(V3(0, 0, 0), V3(1000, 1000, 1)), true});
  meshes.push_back({"1000:1 bar", test::BoxMesh(V3(0, 0, 0), V3(1, 0.001f, 0.001f)), true});
  meshes.push_back({"torus", test::TorusMesh(1.0f, 0.4f, 20, 10), true});
  meshes.push_back({"far from origin",
                    Translated(test::BoxMesh(V3(0, 0, 0), V3(1, 1, 1)), V3(1000, -1500, 800)),
                    true});
  meshes.push_back({"mesh with a hole", test::OpenBoxMesh(), false});
  meshes.push_back(
      {"inward-wound cube", test::InwardWound(test::BoxMesh(V3(0, 0, 0), V3(1, 1, 1))), true});
  meshes.push_back({"degenerate triangles", DegenerateCube(), true});
  return meshes;
}

struct RoadCase {
  const char* name;
  FractureSettings settings;
  bool needsClosed;  ///< refuses an open mesh
  bool walls;
};

std::vector<RoadCase> Roads() {
  std::vector<RoadCase> roads;
  FractureSettings own;
  own.pieceCount = 24;
  own.threads = 2;
  roads.push_back({"own Voronoi", own, false, false});
  FractureSettings ownExtreme = own;
  ownExtreme.pieceCount = 120;
  ownExtreme.mode = 3;
  roads.push_back({"own Voronoi, rings of 120", ownExtreme, false, false});
  FractureSettings walls;
  walls.mode = 5;
  walls.threads = 2;
  roads.push_back({"walls", walls, false, true});
  FractureSettings impact = own;
  impact.impactSpeed = 40.0f;
  impact.impactParticles = 600;
  impact.focusPoint = V3(0, 0, 0);
  roads.push_back({"impact cracking", impact, false, false});
  FractureSettings blastVoronoi;
  blastVoronoi.cutter = 3;
  blastVoronoi.pieceCount = 24;
  roads.push_back({"Blast Voronoi", blastVoronoi, true, false});
  FractureSettings slicing;
  slicing.cutter = 2;
  slicing.pieceCount = 12;
  roads.push_back({"Blast slicing", slicing, true, false});
  FractureSettings slicingMax = slicing;
  slicingMax.roughness = 1.0f;
  roads.push_back({"Blast slicing, full amplitude", slicingMax, true, false});
  return roads;
}

struct Box {
  V3 lo, hi;
  float Largest() const { return std::fmax(hi.x - lo.x, std::fmax(hi.y - lo.y, hi.z - lo.z)); }
  float Smallest() const { return std::fmin(hi.x - lo.x, std::fmin(hi.y - lo.y, hi.z - lo.z)); }
  float Diagonal() const { return V3::Length(hi - lo); }
};

Box BoxOf(const FractureMesh& mesh) {
  Box box{V3(1e30f, 1e30f, 1e30f), V3(-1e30f, -1e30f, -1e30f)};
  for (const V3& p : mesh.positions) {
    box.lo = V3::Min(box.lo, p);
    box.hi = V3::Max(box.hi, p);
  }
  return box;
}

// Length of the edges where the surface bends (the walls' edges) and the surface's area.
void Creases(const FractureMesh& mesh, double& outLength, double& outArea) {
  std::map<std::pair<std::int32_t, std::int32_t>, V3> normalOf;
  outLength = 0.0;
  outArea = 0.0;
  for (std::size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
    const V3& a = mesh.positions[static_cast<std::size_t>(mesh.triangles[t])];
    const V3& b = mesh.positions[static_cast<std::size_t>(mesh.triangles[t + 1])];
    const V3& c = mesh.positions[static_cast<std::size_t>(mesh.triangles[t + 2])];
    const V3 n = V3::Cross(b - a, c - a);
    outArea += 0.5 * V3::Length(n);
    for (int k = 0; k < 3; ++k) {
      const std::int32_t p = mesh.triangles[t + k];
      const std::int32_t q = mesh.triangles[t + (k + 1) % 3];
      const auto other = normalOf.find({q, p});
      if (other == normalOf.end()) {
        normalOf[{p, q}] = V3::Normalized(n);
      } else if (V3::Dot(other->second, V3::Normalized(n)) < 0.995f) {
        outLength += V3::Length(mesh.positions[static_cast<std::size_t>(p)] -
                                mesh.positions[static_cast<std::size_t>(q)]);
      }
    }
  }
}

// Walls of a size and thickness of the object's own, so that each wall gets a few pieces.
FractureSettings ForObject(const RoadCase& road, const Box& box) {
  FractureSettings settings = road.settings;
  if (road.walls) {
    settings.wallPieceSize = 0.4f * box.Largest();
    settings.wallThickness = 0.05f * box.Smallest();
  }
  return settings;
}

class FractureValidator : public ::testing::TestWithParam<std::size_t> {
 protected:
  void SetUp() override {
    blast::test::Reset();
    unsetenv("SHC_BLASTAMP");
  }
};

TEST_P(FractureValidator, RoadGivesSoundPiecesOfEveryMesh) {
  const RoadCase road = Roads()[GetParam()];
  for (const MeshCase& m : Meshes()) {
    const Box box = BoxOf(m.mesh);
    {
      SCOPED_TRACE(std::string(m.name) + " / " + road.name);
      const FractureSettings settings = ForObject(road, box);
      FractureResult result;
      std::string error;
      const bool ok = FractureObject(m.mesh, settings, result, error);
      if (!m.closed && road.needsClosed) {
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, "Blast: the mesh is not closed (it needs a watertight object).");
        continue;
      }
      ASSERT_TRUE(ok) << error;
      ASSERT_FALSE(result.pieces.empty());
      test::ValidatorOptions options;
      if (road.walls) {
        const float v = std::fmax(settings.wallPieceSize, 0.001f * box.Diagonal());
        const float J = std::fmax(0.08f * v, 1.5f * settings.wallThickness);
        options.bondReach = J / box.Diagonal();
      }
      const test::ValidatorReport report = test::ValidatePieces(m.mesh, result, options);
      SCOPED_TRACE(report.Describe());
      EXPECT_EQ(report.inwardPieces, 0);
      EXPECT_EQ(report.bondsApart, 0);
      EXPECT_EQ(result.openPieces, report.openPieces) << "open pieces are reported as they are";
      EXPECT_EQ(result.turnedOutward, std::string(m.name) == "inward-wound cube");
      if (!m.closed && !road.walls) {
        // The own road cuts an open surface into open shells, and says so.
        EXPECT_FALSE(result.closed);
        EXPECT_EQ(report.openPieces, report.pieces);
        continue;
      }
      EXPECT_EQ(report.openPieces, 0);
      if (road.walls) {
        // Each wall becomes a slab of its own thickness w behind it; slabs of walls meeting at
        // an edge overlap there, by at most w x w along the edge, and nowhere else.
        double creases = 0.0;
        double area = 0.0;
        Creases(m.mesh, creases, area);
        const double w = settings.wallThickness;
        const double boxVolume = static_cast<double>(box.hi.x - box.lo.x) * (box.hi.y - box.lo.y) *
                                 (box.hi.z - box.lo.z);
        const double overlap = boxVolume * static_cast<double>(report.overlaps.size()) /
                               static_cast<double>(options.samples);
        EXPECT_LE(overlap, 1.5 * creases * w * w + 3.0 * boxVolume / options.samples);
        for (const test::OverlapSample& o : report.overlaps) EXPECT_LE(o.surfaceDistance, w);
        if (std::string(m.name) != "torus") {
          EXPECT_NEAR(report.volumeSum, area * w, 1e-4 * area * w) << "flat walls make prisms";
        }
        continue;
      }
      EXPECT_LE(report.volumeError, kVolumeTolerance);
      EXPECT_EQ(report.crossingPairs, 0);
      EXPECT_TRUE(report.overlaps.empty());
      EXPECT_TRUE(result.closed);
    }
  }
}

// Roughening moves the inner vertices of the cut faces along their normals by up to its
// amplitude A, and near the object's surface that may carry them outside it: never farther than
// A. Each side of a cut refines its own triangulation, so the two noisy surfaces of a cut
// differ and the pieces overlap between them, by at most A over the cut faces' area.
TEST(FractureRoughening, StaysWithinItsAmplitude) {
  const FractureMesh cube = test::BoxMesh(V3(0, 0, 0), V3(1, 1, 1));
  for (std::int32_t cutter : {0, 1}) {
    SCOPED_TRACE(cutter == 0 ? "own road" : "Blast Voronoi");
    FractureSettings settings;
    settings.cutter = cutter;
    settings.pieceCount = 8;
    settings.roughness = 1.0f;
    FractureResult result;
    std::string error;
    ASSERT_TRUE(FractureObject(cube, settings, result, error)) << error;
    double volume = 0.0;
    double cutArea = 0.0;
    for (const Piece& piece : result.pieces) {
      volume += piece.volume;
      for (std::size_t f = 0; f < piece.faceInterior.size(); ++f) {
        if (piece.faceInterior[f] == 0) continue;
        const V3& a = piece.vertices[static_cast<std::size_t>(piece.triangles[3 * f])];
        const V3& b = piece.vertices[static_cast<std::size_t>(piece.triangles[3 * f + 1])];
        const V3& c = piece.vertices[static_cast<std::size_t>(piece.triangles[3 * f + 2])];
        cutArea += 0.25 * V3::Length(V3::Cross(b - a, c - a));  // each cut has two sides
      }
    }
    const double amplitude = 0.12 * std::cbrt(volume / static_cast<double>(result.pieces.size()));
    test::ValidatorOptions options;
    options.measureOutside = true;
    options.samples = 1000;
    const test::ValidatorReport report = test::ValidatePieces(cube, result, options);
    SCOPED_TRACE(report.Describe());
    EXPECT_EQ(report.openPieces, 0);
    EXPECT_EQ(report.inwardPieces, 0);
    EXPECT_EQ(report.bondsApart, 0);
    EXPECT_GT(report.farthestOutside, 0.0);
    EXPECT_LE(report.farthestOutside, amplitude);
    const double overlap = static_cast<double>(report.overlaps.size()) / options.samples;
    EXPECT_LE(overlap, amplitude * cutArea);
    EXPECT_LE(report.volumeError, amplitude * cutArea);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, FractureValidator,
                         ::testing::Range<std::size_t>(0, Roads().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           std::string name = Roads()[info.param].name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace shc
