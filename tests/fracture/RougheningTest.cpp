/*
 * These tests cut a cube into four pieces, let RoughenPieces change them in place, and compare the
 * outcome with copies taken before the call. They check that each piece stays closed, that
 * vertices on the object's surface keep their place, and that neighbouring pieces move their
 * common vertices alike. Two tests cover the limits: roughness that changes nothing or is capped,
 * and per-face lists whose length doesn't fit the triangles. The last one calls the edge classes
 * and the noise directly on small hand-made data.
 */
#include "fracture/Roughening.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fracture/FractureObject.h"
#include "tests/fracture/TestMeshes.h"

namespace shc {
namespace {

// A cube of 10 units cut around four seeds: every piece has flat cut faces to roughen.
FractureResult CutCube() {
  const FractureMesh mesh = test::BoxMesh(V3(0.0f, 0.0f, 0.0f), V3(10.0f, 10.0f, 10.0f));
  FractureSettings settings;
  settings.seedPoints = {V3(2.5f, 2.5f, 3.0f), V3(7.5f, 2.0f, 6.0f), V3(3.0f, 7.5f, 7.0f),
                         V3(7.0f, 8.0f, 2.0f)};
  settings.pieceCount = 4;
  settings.threads = 1;
  FractureResult result;
  std::string error;
  // EXPECT and not ASSERT: gtest's fatal assertions need a function that returns void.
  EXPECT_TRUE(FractureObject(mesh, settings, result, error)) << error;
  return result;
}

// No tolerance: callers use this to show that vertices were left alone or came out identical. The
// sizes are compared first, which keeps the indexing of b in range.
bool Same(const std::vector<V3>& a, const std::vector<V3>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z) return false;
  }
  return true;
}

bool Near(const V3& a, const V3& b, float tolerance) {
  return V3::Length(a - b) <= tolerance;
}

TEST(Roughening, PiecesStayClosedAndKeepTheirOutline) {
  FractureResult result = CutCube();
  // Fatal, because the loop below indexes both results piece by piece.
  ASSERT_EQ(result.pieces.size(), 4u);
  const FractureResult before = result;
  RoughenPieces(result, 1.0f, 977 + 13);

  int moved = 0;
  for (std::size_t i = 0; i < result.pieces.size(); ++i) {
    const Piece& was = before.pieces[i];
    const Piece& piece = result.pieces[i];
    const std::size_t faces = piece.triangles.size() / 3;
    EXPECT_TRUE(test::MeshClosed(piece.triangles)) << "piece " << i;
    EXPECT_GT(faces, was.triangles.size() / 3);
    EXPECT_EQ(piece.faceInterior.size(), faces);
    EXPECT_EQ(piece.faceMaterial.size(), faces);
    EXPECT_EQ(piece.faceSmoothing.size(), faces);
    EXPECT_EQ(piece.faceNeighbour.size(), faces);
    // One entry per triangle corner, where the lists above hold one per face.
    EXPECT_EQ(piece.cornerUvw.size(), 3 * faces);
    // Holds the vertices as they were before refinement as well, so its length is the old count,
    // not the new one.
    EXPECT_TRUE(Same(piece.verticesBeforeRoughening, was.vertices));
    // The first vertices are the old ones; those of the object's surface never move.
    std::vector<std::uint8_t> onSurface(piece.vertices.size(), 0);
    for (std::size_t f = 0; f < faces; ++f) {
      // A single face with faceInterior 0 marks all three of its corners, so a vertex on the rim
      // between surface and cut counts as surface.
      if (piece.faceInterior[f] != 0) continue;
      for (int k = 0; k < 3; ++k)
        onSurface[static_cast<std::size_t>(piece.triangles[3 * f + k])] = 1;
    }
    for (std::size_t v = 0; v < piece.vertices.size(); ++v) {
      if (v < was.vertices.size() && onSurface[v] != 0) {
        EXPECT_EQ(piece.vertices[v].x, was.vertices[v].x);
        EXPECT_EQ(piece.vertices[v].y, was.vertices[v].y);
        EXPECT_EQ(piece.vertices[v].z, was.vertices[v].z);
      }
      if (onSurface[v] != 0) {
        // A surface vertex, new or old, stays on the cube's faces.
        const V3 w = V3::Rotate(piece.rotation, piece.vertices[v]) + piece.position;
        // Distance to the nearest of the cube's six planes, negative outside. For w = (10, 4, 7)
        // the axes give 0, 4 and 3, so the result is 0.
        const float toFace =
            std::fmin(std::fmin(std::fmin(w.x, 10.0f - w.x), std::fmin(w.y, 10.0f - w.y)),
                      std::fmin(w.z, 10.0f - w.z));
        EXPECT_NEAR(toFace, 0.0f, 1e-3f);
      }
    }
    for (std::size_t v = was.vertices.size(); v < piece.vertices.size(); ++v) {
      // Counts vertices added by refinement that no surface face uses; above zero means the
      // refinement reached into the cut faces.
      if (onSurface[v] == 0) ++moved;
    }
  }
  EXPECT_GT(moved, 0);

  // The volume changes little: the noise pushes both ways.
  double total = 0.0;
  // Each piece can be measured in its own frame, since turning and shifting a closed mesh leaves
  // its volume unchanged.
  for (const Piece& piece : result.pieces) {
    total += test::MeshVolume(piece.vertices, piece.triangles);
  }
  // The whole cube holds 10 x 10 x 10 = 1000, so this allows three per cent.
  EXPECT_NEAR(total, 1000.0, 30.0);
}

TEST(Roughening, SharedVerticesMoveIdentically) {
  // A roughness far too small to move anything gives the same refinement undisplaced.
  FractureResult flat = CutCube();
  FractureResult rough = flat;
  // Both calls need the same seed and equal input; only then does vertex v of a flat piece
  // correspond to vertex v of the rough one.
  RoughenPieces(flat, 1e-30f, 12345);
  RoughenPieces(rough, 0.8f, 12345);
  struct Point {
    V3 flat;
    V3 rough;
    std::size_t piece;
  };
  std::vector<Point> points;
  for (std::size_t i = 0; i < rough.pieces.size(); ++i) {
    const std::vector<V3> a = test::WorldVertices(flat.pieces[i]);
    const std::vector<V3> b = test::WorldVertices(rough.pieces[i]);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t v = 0; v < a.size(); ++v) points.push_back({a[v], b[v], i});
  }
  int shared = 0;
  int movedShared = 0;
  for (std::size_t a = 0; a < points.size(); ++a) {
    for (std::size_t b = a + 1; b < points.size(); ++b) {
      // Each piece numbers its own vertices, so partners are found by their undisplaced world
      // positions, and only between different pieces.
      if (points[a].piece == points[b].piece || !Near(points[a].flat, points[b].flat, 1e-4f)) {
        continue;
      }
      ++shared;
      if (!Near(points[a].flat, points[a].rough, 1e-3f)) ++movedShared;
      // If the two copies moved differently, the cut would show a gap or an overlap here.
      EXPECT_TRUE(Near(points[a].rough, points[b].rough, 1e-3f));
    }
  }
  EXPECT_GT(shared, 0);
  // Without this the test would also pass if no shared vertex had moved.
  EXPECT_GT(movedShared, 0);
}

TEST(Roughening, NothingHappensWithoutRoughnessAndAmplitudeSaturates) {
  FractureResult result = CutCube();
  const FractureResult before = result;
  RoughenPieces(result, 0.0f, 1);
  RoughenPieces(result, -2.0f, 1);
  for (std::size_t i = 0; i < result.pieces.size(); ++i) {
    EXPECT_TRUE(Same(result.pieces[i].vertices, before.pieces[i].vertices));
    EXPECT_TRUE(result.pieces[i].verticesBeforeRoughening.empty());
  }
  FractureResult empty;
  RoughenPieces(empty, 1.0f, 1);
  EXPECT_TRUE(empty.pieces.empty());

  FractureResult one = before;
  FractureResult five = before;
  RoughenPieces(one, 1.0f, 7);
  RoughenPieces(five, 5.0f, 7);
  for (std::size_t i = 0; i < one.pieces.size(); ++i) {
    // Equal vertices at 1 and 5 under one seed mean that the amplitude has stopped growing by a
    // roughness of 1.
    EXPECT_TRUE(Same(one.pieces[i].vertices, five.pieces[i].vertices));
  }
}

TEST(Roughening, PerFaceListsOfTheWrongLengthAreDropped) {
  FractureResult result = CutCube();
  // A reference into result.pieces, as other is below, so the checks after the call see the
  // roughened state. Only otherBefore is a copy.
  Piece& piece = result.pieces[0];
  // The three lists are spoiled in different ways: one entry short, empty, and one entry too long.
  piece.cornerUvw.pop_back();
  piece.faceNeighbour.clear();
  piece.faceMaterial.push_back(9);
  Piece& other = result.pieces[1];
  other.faceInterior.pop_back();  // unusable: left exactly as it was
  const Piece otherBefore = other;
  RoughenPieces(result, 1.0f, 3);
  EXPECT_TRUE(piece.cornerUvw.empty());
  EXPECT_TRUE(piece.faceNeighbour.empty());
  EXPECT_TRUE(piece.faceMaterial.empty());
  // The list that had the right length is carried over to the refined faces.
  EXPECT_EQ(piece.faceSmoothing.size(), piece.triangles.size() / 3);
  EXPECT_TRUE(test::MeshClosed(piece.triangles));
  EXPECT_EQ(other.triangles, otherBefore.triangles);
  EXPECT_TRUE(other.verticesBeforeRoughening.empty());
}

TEST(Roughening, EdgeClassesAndNoise) {
  // Two coplanar cut faces sharing an edge, one surface face beside them, one folded cut face.
  const std::vector<std::int32_t> triangles = {0, 1, 2, 2, 1, 3, 1, 0, 4, 2, 3, 5};
  // One entry per triangle, as in normals. Edge 1-2 joins triangles 0 and 1, both cut faces with
  // normal z; edge 2-3 joins triangle 1 to triangle 3, whose normal is x; edge 1-3 belongs to
  // triangle 1 alone.
  const std::vector<std::uint8_t> interior = {1, 1, 0, 1};
  const std::vector<V3> normals = {V3(0, 0, 1), V3(0, 0, 1), V3(0, 1, 0), V3(1, 0, 0)};
  const auto classes = ClassifyRoughEdges(triangles, interior, normals);
  EXPECT_EQ(classes.at(RoughEdgeKey(1, 2)), 0);  // flat inside the cut
  EXPECT_EQ(classes.at(RoughEdgeKey(0, 1)), 2);  // beside the surface
  EXPECT_EQ(classes.at(RoughEdgeKey(2, 3)), 2);  // a crease
  EXPECT_EQ(classes.at(RoughEdgeKey(1, 3)), 1);  // a cut edge with no partner

  for (float x : {-3.7f, 0.0f, 0.25f, 12.5f}) {
    const float n = RoughNoise(V3(x, x * 0.5f, -x), 17u);
    EXPECT_GE(n, -1.0f);
    EXPECT_LE(n, 1.0f);
  }
  // On a lattice corner the noise is that corner's hash value.
  std::uint32_t h = 5u * 2654435761u;
  // At the origin only the seed feeds the hash. The product above wraps modulo 2^32, from
  // 13272178805 to 387276917, before this mixing.
  h ^= h >> 13;
  h *= 1540483477u;
  h ^= h >> 15;
  // The low 24 bits are divided by their largest value and stretched to -1..1: 0 gives -1 and
  // 16777215 gives 1.
  EXPECT_FLOAT_EQ(RoughNoise(V3(0.0f, 0.0f, 0.0f), 5u),
                  2.0f * static_cast<float>(h & 0xFFFFFFu) / 16777215.0f - 1.0f);
  EXPECT_EQ(RoughNoise(V3(2.3f, 4.1f, 5.9f), 9u), RoughNoise(V3(2.3f, 4.1f, 5.9f), 9u));
  EXPECT_NE(RoughNoise(V3(2.3f, 4.1f, 5.9f), 9u), RoughNoise(V3(2.3f, 4.1f, 5.9f), 10u));
}

}  // namespace
}  // namespace shc
