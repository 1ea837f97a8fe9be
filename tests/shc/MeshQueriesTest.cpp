#include "shc/MeshQueries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "shc/ColliderSdf.h"
#include "shc/SolverMath.h"
#include "tests/shc/ShcScenes.h"

namespace shc {
namespace {

// A tetrahedron (convex, not axis-aligned) and a box, with outward winding.
Piece Tetra() {
  Piece p;
  p.vertices = {V3(0, 0, 0), V3(1.3f, 0.1f, 0), V3(0.2f, 1.1f, 0.05f), V3(0.3f, 0.4f, 1.2f)};
  p.triangles = {0, 2, 1, 0, 1, 3, 1, 2, 3, 0, 3, 2};
  return p;
}

// Brute force: the nearest of a dense barycentric sampling of the triangle.
float BruteDistanceToTriangle(const V3& p, const V3& a, const V3& b, const V3& c) {
  const int N = 80;
  float best = 1e30f;
  for (int i = 0; i <= N; ++i) {
    for (int j = 0; i + j <= N; ++j) {
      const float u = static_cast<float>(i) / N, v = static_cast<float>(j) / N;
      best = std::fmin(best, V3::Length(p - (a + (b - a) * u + (c - a) * v)));
    }
  }
  return best;
}

// Brute force for a convex mesh: inside every face plane.
bool BruteInsideConvex(const Piece& m, const V3& p) {
  for (size_t t = 0; t < m.triangles.size(); t += 3) {
    const V3 a = m.vertices[m.triangles[t]], b = m.vertices[m.triangles[t + 1]],
             c = m.vertices[m.triangles[t + 2]];
    if (V3::Dot(V3::Cross(b - a, c - a), p - a) > 0) return false;
  }
  return true;
}

TEST(MeshQueries, ClosestPointMatchesBruteForce) {
  const Piece t = Tetra();
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-1.0f, 2.0f);
  for (int k = 0; k < 300; ++k) {
    const V3 p(u(rng), u(rng), u(rng));
    const V3 a = t.vertices[0], b = t.vertices[1], c = t.vertices[3];
    const V3 q = ClosestPointOnTriangle(p, a, b, c);
    const float brute = BruteDistanceToTriangle(p, a, b, c);
    // The exact answer is never farther than the sampled one, and the sampling is fine.
    EXPECT_LE(V3::Length(p - q), brute + 1e-5f);
    EXPECT_NEAR(V3::Length(p - q), brute, 0.015f);
  }
}

TEST(MeshQueries, PointInMeshAndDistanceMatchBruteForce) {
  for (const Piece& m : {Tetra(), test::BoxPiece(V3(), V3(0.5f, 0.7f, 0.3f))}) {
    V3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
    for (const V3& v : m.vertices) {
      lo = V3::Min(lo, v - V3(0.1f, 0.1f, 0.1f));
      hi = V3::Max(hi, v + V3(0.1f, 0.1f, 0.1f));
    }
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    int inside = 0;
    for (int k = 0; k < 150; ++k) {
      const V3 p(lo.x + (hi.x - lo.x) * u(rng), lo.y + (hi.y - lo.y) * u(rng),
                 lo.z + (hi.z - lo.z) * u(rng));
      const bool expected = BruteInsideConvex(m, p);
      inside += expected;
      EXPECT_EQ(PointInMesh(m.vertices, m.triangles, p), expected)
          << p.x << " " << p.y << " " << p.z;
      float brute = 1e30f;
      for (size_t t = 0; t < m.triangles.size(); t += 3) {
        brute = std::fmin(brute, BruteDistanceToTriangle(p, m.vertices[m.triangles[t]],
                                                         m.vertices[m.triangles[t + 1]],
                                                         m.vertices[m.triangles[t + 2]]));
      }
      EXPECT_NEAR(DistanceToMesh(m.vertices, m.triangles, p), brute, 0.015f);
    }
    EXPECT_GT(inside, 5);
  }
}

TEST(MeshQueries, MeshesWithoutUsableTrianglesAreEmpty) {
  const std::vector<V3> v = {V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0)};
  EXPECT_FALSE(PointInMesh(v, {}, V3()));
  EXPECT_EQ(DistanceToMesh(v, {}, V3()), 1e30f);
  EXPECT_EQ(DistanceToMesh(v, {0, 1}, V3()), 1e30f);
  // Indices outside the vertex list are ignored, never read.
  EXPECT_EQ(DistanceToMesh(v, {0, 1, 7, -1, 0, 1}, V3()), 1e30f);
  EXPECT_FALSE(PointInMesh(v, {0, 1, 7}, V3(0.2f, 0.2f, 0)));
}

TEST(ColliderSdf, ResolutionIsClampedAndSignsAreRight) {
  // A long thin bar keeps even the finest grid small.
  ColliderMesh mesh;
  const Piece bar = test::BoxPiece(V3(), V3(1, 0.01f, 0.01f));
  mesh.vertices = bar.vertices;
  mesh.triangles = bar.triangles;
  struct Case {
    int resolution;
    float cell;
  } cases[] = {{0, 2.0f / 8}, {1000, 2.0f / 256}, {16, 2.0f / 16}};
  for (const Case& c : cases) {
    mesh.resolution = c.resolution;
    const ColliderSdf g = BuildColliderSdf(mesh);
    EXPECT_FLOAT_EQ(g.cell, c.cell);
    EXPECT_EQ(g.nx, static_cast<int>(std::ceil((2 + 6 * g.cell) / g.cell)) + 1);
    EXPECT_EQ(g.samples.size(), static_cast<size_t>(g.nx) * g.ny * g.nz);
  }
  const Piece box = test::BoxPiece(V3(), V3(1, 1, 1));
  mesh.vertices = box.vertices;
  mesh.triangles = box.triangles;
  mesh.resolution = 16;
  const ColliderSdf g = BuildColliderSdf(mesh);
  CollC c{};
  c.sdfOrigin = g.origin;
  c.sdfCell = g.cell;
  c.nx = g.nx;
  c.ny = g.ny;
  c.nz = g.nz;
  V3 grad;
  // Near the surface: the true signed distance and an outward gradient.
  EXPECT_NEAR(SdfSample(g.samples.data(), c, V3(1.1f, 0.1f, 0.0f), &grad), 0.1f, 0.02f);
  EXPECT_GT(grad.x, 0.5f);
  EXPECT_NEAR(SdfSample(g.samples.data(), c, V3(0.9f, 0.0f, 0.2f), &grad), -0.1f, 0.02f);
  // Deep inside and far outside hold -(band + cell) and +(band + cell).
  EXPECT_FLOAT_EQ(SdfSample(g.samples.data(), c, V3(0, 0, 0), &grad), -3.5f * g.cell);
  EXPECT_FLOAT_EQ(SdfSample(g.samples.data(), c, g.origin, &grad), 3.5f * g.cell);
  // Just beyond the grid.
  const V3 beyond = g.origin + V3((g.nx + 0.5f) * g.cell, 0, 0);
  EXPECT_EQ(SdfSample(g.samples.data(), c, beyond, &grad), 1e30f);
  EXPECT_EQ(V3::Length(grad), 0.0f);
}

}  // namespace
}  // namespace shc
