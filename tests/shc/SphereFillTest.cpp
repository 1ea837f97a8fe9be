#include "shc/SphereFill.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/shc/ShcScenes.h"

namespace shc {
namespace {

TEST(PieceSpheres, UnitCubeGetsALatticeAndCornerSpheres) {
  const Piece cube = test::BoxPiece(V3(), V3(0.5f, 0.5f, 0.5f));
  std::vector<PieceSphere> spheres;
  int lattice = 0;
  FillPieceSpheres(cube, 8, &spheres, &lattice);
  ASSERT_EQ(lattice, 8);
  ASSERT_EQ(spheres.size(), 16u);
  for (int i = 0; i < 8; ++i) {
    // x outer, z fastest.
    const V3 expected((i & 4) ? 0.25f : -0.25f, (i & 2) ? 0.25f : -0.25f, (i & 1) ? 0.25f : -0.25f);
    EXPECT_NEAR(V3::Length(spheres[i].centre - expected), 0.0f, 1e-6f);
    EXPECT_NEAR(spheres[i].radius, 0.25f, 1e-6f);
  }
  for (int i = 8; i < 16; ++i) {
    // Radius 0.03 touching a corner from inside.
    EXPECT_NEAR(spheres[i].radius, 0.03f, 1e-6f);
    const V3 c = spheres[i].centre;
    const float toCorner = V3::Length(
        c - V3(std::copysign(0.5f, c.x), std::copysign(0.5f, c.y), std::copysign(0.5f, c.z)));
    EXPECT_NEAR(toCorner, 0.03f, 1e-5f);
  }
}

TEST(PieceSpheres, ThinSlabStillGetsSpheresAlongItsLength) {
  const Piece slab = test::BoxPiece(V3(), V3(2.0f, 0.5f, 0.01f));
  std::vector<PieceSphere> spheres;
  int lattice = 0;
  FillPieceSpheres(slab, 8, &spheres, &lattice);
  EXPECT_GE(lattice, 2);
  float xmin = 1e9f, xmax = -1e9f;
  for (int i = 0; i < lattice; ++i) {
    EXPECT_NEAR(spheres[i].radius, 0.01f, 1e-4f);
    xmin = std::fmin(xmin, spheres[i].centre.x);
    xmax = std::fmax(xmax, spheres[i].centre.x);
  }
  EXPECT_GT(xmax - xmin, 1.0f);
}

TEST(PieceSpheres, NoLatticeCentreInsideGivesOneSphereAtTheOrigin) {
  // A box whose mesh is far from its declared box: no lattice centre is inside the mesh.
  Piece odd = test::BoxPiece(V3(), V3(0.1f, 0.1f, 0.1f));
  for (V3& v : odd.vertices) v = v + V3(5, 0, 0);
  std::vector<PieceSphere> spheres;
  int lattice = 0;
  FillPieceSpheres(odd, 8, &spheres, &lattice);
  ASSERT_EQ(lattice, 1);
  EXPECT_EQ(spheres[0].centre.x, 0.0f);
  EXPECT_FLOAT_EQ(spheres[0].radius, 0.1f);  // half the smallest extent; the origin is outside
  // A piece without any mesh: the fallback only.
  Piece bare;
  bare.boxMin = V3(-1, -1, -1);
  bare.boxMax = V3(1, 1, 1);
  FillPieceSpheres(bare, 1000000, &spheres, &lattice);
  EXPECT_EQ(spheres.size(), 1u);
  EXPECT_FLOAT_EQ(spheres[0].radius, 1.0f);
}

TEST(PieceSpheres, SurfacePassIsCapped) {
  // A sphere-like mesh with many vertices would add one small sphere at each: at most 64.
  Piece ball;
  const int rings = 30, segments = 30;
  for (int i = 0; i <= rings; ++i) {
    for (int j = 0; j < segments; ++j) {
      const float th = 3.14159265f * i / rings, ph = 6.2831853f * j / segments;
      ball.vertices.push_back(
          V3(std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th)));
    }
  }
  for (int i = 0; i < rings; ++i) {
    for (int j = 0; j < segments; ++j) {
      const int a = i * segments + j, b = i * segments + (j + 1) % segments;
      const int c = a + segments, d = b + segments;
      ball.triangles.insert(ball.triangles.end(), {a, c, b, b, c, d});
    }
  }
  ball.boxMin = V3(-1, -1, -1);
  ball.boxMax = V3(1, 1, 1);
  std::vector<PieceSphere> spheres;
  int lattice = 0;
  FillPieceSpheres(ball, 8, &spheres, &lattice);
  EXPECT_LE(static_cast<int>(spheres.size()) - lattice, 64);
  EXPECT_GT(static_cast<int>(spheres.size()) - lattice, 8);
}

}  // namespace
}  // namespace shc
