/*
 * Runs ComputeMassFrame on pieces whose volume, centroid and principal moments can be worked out
 * by hand, then checks JacobiEigen3 and QuatFromMatrix directly. Pieces start in mesh coordinates;
 * the call fills in volume, position, rotation, inertia and the local box, and moves the vertices
 * into the local frame. Expected moments use a density of one, so mass equals volume. The second
 * argument acts as a thickness for a piece that encloses no volume.
 */
#include "fracture/MassFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/fracture/TestMeshes.h"

namespace shc {
namespace {

// Copies geometry only; the mass fields keep their defaults until ComputeMassFrame fills them.
Piece FromMesh(const FractureMesh& mesh) {
  Piece piece;
  piece.vertices = mesh.positions;
  piece.triangles = mesh.triangles;
  return piece;
}

// Sorting lets a test compare principal moments without fixing which local axis carries which one.
std::vector<float> SortedMoments(const Piece& piece) {
  std::vector<float> m = {piece.inertia.x, piece.inertia.y, piece.inertia.z};
  std::sort(m.begin(), m.end());
  return m;
}

TEST(MassFrame, BoxTwoByOneByOne) {
  Piece piece = FromMesh(test::BoxMesh(V3(4, -0.5f, -0.5f), V3(6, 0.5f, 0.5f)));
  ComputeMassFrame(piece, 0.01f);
  EXPECT_NEAR(piece.position.x, 5.0f, 1e-5f);
  EXPECT_NEAR(piece.position.y, 0.0f, 1e-5f);
  EXPECT_NEAR(piece.position.z, 0.0f, 1e-5f);
  EXPECT_NEAR(piece.volume, 2.0f, 1e-5f);
  // A quaternion and its negative give the same rotation, so a scalar part of 1 or -1 both mean
  // that the axes were left alone.
  EXPECT_NEAR(std::fabs(piece.rotation[0]), 1.0f, 1e-5f);
  // Mass is 2, so the moment about x is 2 * (1 + 1) / 12 = 1/3, and about y or z it is 2 * (4 + 1)
  // / 12 = 5/6.
  EXPECT_NEAR(piece.inertia.x, 1.0f / 3.0f, 1e-5f);
  EXPECT_NEAR(piece.inertia.y, 5.0f / 6.0f, 1e-5f);
  EXPECT_NEAR(piece.inertia.z, 5.0f / 6.0f, 1e-5f);
  // The box is measured from the centroid: the low x face at 4 lies at 4 - 5 = -1.
  EXPECT_NEAR(piece.boxMin.x, -1.0f, 1e-5f);
  EXPECT_NEAR(piece.boxMax.y, 0.5f, 1e-5f);
}

// A box turned off the axes: its frame recovers the box, and local points map back onto the
// mesh through position and rotation.
TEST(MassFrame, RotatedBoxFindsItsAxes) {
  FractureMesh mesh = test::BoxMesh(V3(-1.5f, -1, -0.25f), V3(1.5f, 1, 0.25f));
  const float turn[4] = {0.8535534f, 0.1464466f, 0.3535534f, 0.3535534f};  // unit
  const V3 offset(10, -3, 2);
  // The box is centred on the origin before the turn, so its centroid afterwards is exactly the
  // offset.
  for (V3& p : mesh.positions) p = V3::Rotate(turn, p) + offset;
  Piece piece = FromMesh(mesh);
  ComputeMassFrame(piece, 0.01f);
  EXPECT_NEAR(piece.volume, 3.0f, 1e-4f);
  EXPECT_NEAR(V3::Length(piece.position - offset), 0.0f, 1e-4f);
  const std::vector<float> m = SortedMoments(piece);
  const float mass = 3.0f;
  // The sides are 3, 2 and 0.5. The smallest moment is about the longest side, 3 * (4 + 0.25) / 12
  // = 1.0625, and the largest about the shortest, 3.25.
  EXPECT_NEAR(m[0], mass * (4.0f + 0.25f) / 12.0f, 1e-4f);
  EXPECT_NEAR(m[1], mass * (9.0f + 0.25f) / 12.0f, 1e-4f);
  EXPECT_NEAR(m[2], mass * (9.0f + 4.0f) / 12.0f, 1e-4f);
  // Vertices are compared index by index, so the frame change must keep their order as well as
  // their places.
  const std::vector<V3> world = test::WorldVertices(piece);
  for (std::size_t i = 0; i < world.size(); ++i) {
    EXPECT_NEAR(V3::Length(world[i] - mesh.positions[i]), 0.0f, 1e-4f);
  }
  // The local box is the box itself, up to the order of the axes.
  const V3 extent = piece.boxMax - piece.boxMin;
  std::vector<float> e = {extent.x, extent.y, extent.z};
  std::sort(e.begin(), e.end());
  EXPECT_NEAR(e[0], 0.5f, 1e-4f);
  EXPECT_NEAR(e[1], 2.0f, 1e-4f);
  EXPECT_NEAR(e[2], 3.0f, 1e-4f);
  const float q = piece.rotation[0] * piece.rotation[0] + piece.rotation[1] * piece.rotation[1] +
                  piece.rotation[2] * piece.rotation[2] + piece.rotation[3] * piece.rotation[3];
  EXPECT_NEAR(q, 1.0f, 1e-5f);
}

// The tetrahedron (0,0,0), (1,0,0), (0,1,0), (0,0,1): volume 1/6, centroid (1/4, 1/4, 1/4).
TEST(MassFrame, UnitTetrahedron) {
  Piece piece;
  piece.vertices = {V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1)};
  // Faces are wound outward: {0, 2, 1} has the normal (0, 1, 0) x (1, 0, 0) = (0, 0, -1), away
  // from the solid.
  piece.triangles = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
  ComputeMassFrame(piece, 0.01f);
  EXPECT_NEAR(piece.volume, 1.0f / 6.0f, 1e-6f);
  EXPECT_NEAR(piece.position.x, 0.25f, 1e-6f);
  EXPECT_NEAR(piece.position.y, 0.25f, 1e-6f);
  EXPECT_NEAR(piece.position.z, 0.25f, 1e-6f);
  // About the centroid the inertia tensor has 1/80 on its diagonal and 1/480 off it: principal
  // values 1/60 along (1, 1, 1) and 1/96 twice across it.
  const std::vector<float> m = SortedMoments(piece);
  // 1/96 is 1/80 - 1/480. Because this value occurs twice, the axes across (1, 1, 1) are not
  // unique and only the moments are checked.
  EXPECT_NEAR(m[0], 1.0f / 96.0f, 1e-6f);
  EXPECT_NEAR(m[1], 1.0f / 96.0f, 1e-6f);
  EXPECT_NEAR(m[2], 1.0f / 60.0f, 1e-6f);
}

// Swapping two corners of each triangle negates the signed volume, yet the frame must match. The
// sides 3, 1 and 2 give the distinct moments 2.5, 6.5 and 5, so they can be compared axis by axis
// without a tie.
TEST(MassFrame, InsideOutPieceGetsTheSameFrame) {
  Piece outward = FromMesh(test::BoxMesh(V3(0, 0, 0), V3(3, 1, 2)));
  Piece inward = outward;
  for (std::size_t t = 0; t < inward.triangles.size(); t += 3) {
    std::swap(inward.triangles[t + 1], inward.triangles[t + 2]);
  }
  ComputeMassFrame(outward, 0.01f);
  ComputeMassFrame(inward, 0.01f);
  EXPECT_NEAR(inward.volume, outward.volume, 1e-5f);
  EXPECT_NEAR(V3::Length(inward.position - outward.position), 0.0f, 1e-5f);
  EXPECT_NEAR(V3::Length(inward.inertia - outward.inertia), 0.0f, 1e-5f);
}

TEST(MassFrame, FlatPiecesAreShellsAndEmptyOnesStayFinite) {
  Piece triangle;
  triangle.vertices = {V3(0, 0, 0), V3(3, 0, 0), V3(0, 3, 0)};
  triangle.triangles = {0, 1, 2};
  ComputeMassFrame(triangle, 0.1f);
  // The area is 3 * 3 / 2 = 4.5, and the thickness 0.1 turns it into a volume of 0.45.
  EXPECT_NEAR(triangle.volume, 0.1f * 4.5f, 1e-5f);
  EXPECT_NEAR(triangle.position.x, 1.0f, 1e-5f);
  EXPECT_NEAR(triangle.position.y, 1.0f, 1e-5f);
  for (float m : {triangle.inertia.x, triangle.inertia.y, triangle.inertia.z}) {
    // The comparison is relative because an absolute tolerance would also accept zero, and the
    // moments must stay above it.
    EXPECT_FLOAT_EQ(m, 1e-34f);
  }

  Piece empty;
  ComputeMassFrame(empty, 0.5f);
  EXPECT_TRUE(std::isfinite(empty.volume));
  EXPECT_EQ(empty.position.x, 0.0f);
  EXPECT_EQ(empty.rotation[0], 1.0f);
}

TEST(MassFrame, JacobiDiagonalisesAndQuatFromMatrixRoundTrips) {
  double a[3][3] = {{4, 1, 0.5}, {1, 3, 0.25}, {0.5, 0.25, 2}};
  const double original[3][3] = {{4, 1, 0.5}, {1, 3, 0.25}, {0.5, 0.25, 2}};
  double e[3][3];
  // The matrix is diagonalised in place, which is why the products below use the untouched copy.
  JacobiEigen3(a, e);
  for (int i = 0; i < 3; ++i) {
    // A e_i = lambda_i e_i
    for (int r = 0; r < 3; ++r) {
      double sum = 0;
      // Eigenvector i is column i of e, matching the eigenvalue left at a[i][i].
      for (int c = 0; c < 3; ++c) sum += original[r][c] * e[c][i];
      EXPECT_NEAR(sum, a[i][i] * e[r][i], 1e-9);
    }
  }
  const double turn[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};  // a quarter turn about z
  float q[4];
  QuatFromMatrix(turn, q);
  // The turn takes x to +y. Reading the matrix transposed would give -y, so this also fixes the
  // row and column order.
  const V3 r = V3::Rotate(q, V3(1, 0, 0));
  EXPECT_NEAR(r.y, 1.0f, 1e-6f);
}

}  // namespace
}  // namespace shc
