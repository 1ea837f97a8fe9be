// Every cutting road over a table of meshes a user would bring, judged by one validator.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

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
    const std::int32_t a = mesh.triangles[t] % n, b = mesh.triangles[t + 1], c = mesh.triangles[t + 2];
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
  meshes.push_back({"1000:1 slab", test::BoxMesh(V3(0, 0, 0), V3(1, 1, 0.001f)), true});
  meshes.push_back({"1000:1 bar", test::BoxMesh(V3(0, 0, 0), V3(1000, 1, 1)), true});
  meshes.push_back({"1000:1 plate", test::BoxMesh(V3(0, 0, 0), V3(1000, 1000, 1)), true});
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
  slicing.pieceCount = 30;
  roads.push_back({"Blast slicing", slicing, true, false});
  FractureSettings slicingMax = slicing;
  slicingMax.roughness = 1.0f;
  roads.push_back({"Blast slicing, full amplitude", slicingMax, true, false});
  return roads;
}

TEST(FractureValidator, Survey) {
  blast::test::Reset();
  unsetenv("SHC_BLASTAMP");
  for (const MeshCase& m : Meshes()) {
    for (const RoadCase& r : Roads()) {
      FractureSettings settings = r.settings;
      if (r.walls) {
        // Walls of a size and thickness of the object's own, so that each wall gets a few pieces.
        V3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
        for (const V3& p : m.mesh.positions) {
          lo = V3::Min(lo, p);
          hi = V3::Max(hi, p);
        }
        const V3 e = hi - lo;
        settings.wallPieceSize = 0.4f * std::fmax(e.x, std::fmax(e.y, e.z));
        settings.wallThickness = 0.05f * std::fmin(e.x, std::fmin(e.y, e.z));
      }
      FractureResult result;
      std::string error;
      const auto t0 = std::chrono::steady_clock::now();
      const bool ok = FractureObject(m.mesh, settings, result, error);
      std::string line = std::string(m.name) + " / " + r.name + ": ";
      if (!ok) {
        line += "refused: " + error;
      } else {
        line += test::ValidatePieces(m.mesh, result).Describe() +
                " openReported " + std::to_string(result.openPieces);
      }
      std::printf("%s (%.0f ms)\n", line.c_str(),
                  std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
  }
}

}  // namespace
}  // namespace shc
